import { closeBrackets } from "@codemirror/autocomplete";
import { EditorSelection, EditorState, StateEffect } from "@codemirror/state";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeLspTransport } from "../../test/fakeLspTransport";
import "../../test/jsdomLayout";
import {
  createLspSignatureHelpExtension,
  findCallContext,
  renderSignatureHelp,
  triggerSignatureHelp,
} from "./SignatureHelpExtension";
import type { LspSignatureHelp } from "./types";

const URI = "file:///tmp/lsp-workspace-typescript/main.ts";

describe("call context", () => {
  it.each([
    ["f(", { openParen: 1, parameterIndex: 0 }],
    ["f(a, b", { openParen: 1, parameterIndex: 1 }],
    ["f(a, g(x, y), ", { openParen: 1, parameterIndex: 2 }],
    ["f(a, g(x, ", { openParen: 6, parameterIndex: 1 }],
    ["f(a)", null],
    ["a, b", null],
    ["", null],
    // Quotes and other brackets are not looked at.
    ['f(",", ', { openParen: 1, parameterIndex: 2 }],
    ["f([1, 2], ", { openParen: 1, parameterIndex: 2 }],
  ])("in %j", (text, context) => {
    expect(findCallContext(text, text.length)).toEqual(context);
  });
});

const OVERLOADS: LspSignatureHelp = {
  activeSignature: 1,
  activeParameter: 1,
  signatures: [
    { label: "max(a: number): number" },
    {
      label: "max(a: number, b: number): number",
      documentation: "The larger of a and b.",
      parameters: [{ label: "a: number" }, { label: [15, 24], documentation: { kind: "markdown", value: "the other" } }],
    },
    { label: "max(...values: number[]): number" },
  ],
};

describe("rendering", () => {
  it("marks the active parameter and counts the overloads", () => {
    const dom = renderSignatureHelp(OVERLOADS);
    expect(dom.className).toBe("cm-lsp-signature-help");
    expect(dom.querySelector(".cm-signature-label")!.textContent).toBe("max(a: number, b: number): number");
    expect(dom.querySelector(".active-param")!.textContent).toBe("b: number");
    expect(dom.querySelector(".cm-signature-documentation")!.textContent).toBe("The larger of a and b.");
    expect(dom.querySelector(".cm-parameter-documentation")!.textContent).toBe("b: number: the other");
    expect(dom.querySelector(".cm-parameter-documentation b")!.textContent).toBe("b: number");
    expect(dom.querySelector(".cm-signature-overload")!.textContent).toBe("2 of 3");
  });

  it.each([
    ["a text label as a whole word", { label: "f(x, xs)", parameters: [{ label: "xs" }] }, "xs"],
    ["the first whole-word occurrence", { label: "f(n, m: n)", parameters: [{ label: "n" }] }, "n"],
    ["an index past the parameters", { label: "f(a)", parameters: [{ label: "a" }], activeParameter: 3 }, null],
    ["a label not in the signature", { label: "f(a)", parameters: [{ label: "zz" }] }, null],
    ["offsets out of range", { label: "f(a)", parameters: [{ label: [2, 9] }] }, null],
  ])("%s", (_name, signature, marked) => {
    const dom = renderSignatureHelp({ signatures: [signature as never] });
    expect(dom.querySelector(".active-param")?.textContent ?? null).toBe(marked);
    expect(dom.querySelector(".cm-signature-label")!.textContent).toBe(signature.label);
    expect(dom.querySelector(".cm-signature-overload")).toBeNull();
  });

  it("takes the server's strings as text, never as markup", () => {
    const dom = renderSignatureHelp({
      signatures: [{ label: "f(<img src=x onerror=alert(1)>)", documentation: "<script>alert(1)</script>" }],
    });
    expect(dom.querySelector("img, script")).toBeNull();
    expect(dom.textContent).toContain("<script>alert(1)</script>");
  });

  it("is empty without a signature to show", () => {
    expect(renderSignatureHelp({ signatures: [], activeSignature: 0 }).childNodes).toHaveLength(0);
    expect(renderSignatureHelp({ signatures: [{ label: "f()" }], activeSignature: 2 }).childNodes).toHaveLength(0);
  });
});

describe("in the editor", () => {
  let transport: FakeLspTransport;
  let view: EditorView;

  beforeEach(() => {
    vi.useFakeTimers();
    transport = new FakeLspTransport(URI).answer("textDocument/signatureHelp", OVERLOADS);
    view = new EditorView({
      state: EditorState.create({
        doc: "max",
        selection: { anchor: 3 },
        extensions: [closeBrackets(), createLspSignatureHelpExtension(transport, URI)],
      }),
      parent: document.body,
    });
  });

  afterEach(() => {
    view.destroy();
    vi.useRealTimers();
  });

  // Types as the user does, so that input handlers such as bracket closing run.
  function typeChar(ch: string) {
    const pos = view.state.selection.main.head;
    const handled = view.state.facet(EditorView.inputHandler).some((h) => h(view, pos, pos, ch, () => view.state.update({})));
    if (!handled) view.dispatch({ changes: { from: pos, insert: ch }, selection: { anchor: pos + 1 } });
  }

  const requests = () => transport.sentOf("textDocument/signatureHelp").map((m) => m.params);
  const shown = () => view.dom.querySelector(".cm-lsp-signature-help");

  it("asks 500 ms after a bracket pair, 100 ms after a comma, at the cursor", async () => {
    typeChar("(");
    expect(view.state.doc.toString()).toBe("max()");
    await vi.advanceTimersByTimeAsync(499);
    expect(requests()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(requests()).toEqual([
      { textDocument: { uri: URI }, position: { line: 0, character: 4 }, context: { triggerKind: 1, isRetrigger: false } },
    ]);
    expect(shown()!.querySelector(".cm-signature-overload")!.textContent).toBe("2 of 3");

    typeChar("1");
    typeChar(",");
    await vi.advanceTimersByTimeAsync(100);
    // The timer for "1" was cancelled by the comma.
    expect(requests()).toHaveLength(2);
    expect(requests()[1]).toEqual({
      textDocument: { uri: URI },
      position: { line: 0, character: 6 },
      context: { triggerKind: 2, triggerCharacter: ",", isRetrigger: false },
    });
    // The parameter comes from the text, whatever the server said.
    expect(shown()!.querySelector(".active-param")!.textContent).toBe("b: number");
  });

  it("hides when the cursor leaves the call, and on Escape, which is consumed only then", async () => {
    typeChar("(");
    await vi.advanceTimersByTimeAsync(500);
    expect(shown()).not.toBeNull();
    view.dispatch({ selection: EditorSelection.cursor(2) });
    expect(shown()).toBeNull();

    view.dispatch({ selection: EditorSelection.cursor(4) });
    await triggerSignatureHelp(view, transport, URI);
    expect(shown()).not.toBeNull();
    const escape = () => runScopeHandlers(view, new KeyboardEvent("keydown", { key: "Escape" }), "editor");
    expect(escape()).toBe(true);
    expect(shown()).toBeNull();
    expect(escape()).toBe(false);
  });

  it("hides on an empty answer or a failure, and a removed extension leaves nothing pending", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    typeChar("(");
    await vi.advanceTimersByTimeAsync(500);
    expect(shown()).not.toBeNull();
    transport.answer("textDocument/signatureHelp", { signatures: [] });
    typeChar("a");
    await vi.advanceTimersByTimeAsync(500);
    expect(shown()).toBeNull();

    transport.answer("textDocument/signatureHelp", OVERLOADS);
    await triggerSignatureHelp(view, transport, URI);
    transport.answer("textDocument/signatureHelp", () => {
      throw new Error("Request timeout for textDocument/signatureHelp");
    });
    typeChar(",");
    await vi.advanceTimersByTimeAsync(100);
    expect(shown()).toBeNull();

    typeChar("b");
    view.dispatch({ effects: StateEffect.reconfigure.of([]) });
    const before = requests().length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(requests()).toHaveLength(before);
  });

  it("asks nothing while not connected", async () => {
    transport.connected = false;
    typeChar("(");
    await vi.advanceTimersByTimeAsync(1000);
    expect(requests()).toEqual([]);
  });
});
