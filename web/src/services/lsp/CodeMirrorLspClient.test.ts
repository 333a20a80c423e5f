import {
  acceptCompletion,
  CompletionContext,
  completionStatus,
  currentCompletions,
  moveCompletionSelection,
  startCompletion,
} from "@codemirror/autocomplete";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeLspTransport } from "../../test/fakeLspTransport";
import "../../test/jsdomLayout";
import { createLspExtension, defaultLspDocumentUri, lspCompletionSource } from "./CodeMirrorLspClient";
import { webSocketLspTransportManager } from "./WebSocketLspTransport";

const URI = "file:///tmp/lsp-workspace-typescript/main.ts";
let transport: FakeLspTransport;
let view: EditorView | null = null;

beforeEach(() => {
  transport = new FakeLspTransport(URI);
  vi.spyOn(webSocketLspTransportManager, "getTransport").mockImplementation(async () => transport as never);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  view?.destroy();
  view = null;
  vi.useRealTimers();
});

function editor(doc: string, language = "typescript"): EditorView {
  view = new EditorView({
    state: EditorState.create({ doc, selection: { anchor: doc.length }, extensions: createLspExtension(language) }),
    parent: document.body,
  });
  return view;
}

const type = (v: EditorView, text: string) =>
  v.dispatch({ changes: { from: v.state.doc.length, insert: text }, selection: { anchor: v.state.doc.length + text.length } });

describe("the full set", () => {
  it.each([
    ["typescript", "file:///tmp/lsp-workspace-typescript/main.ts"],
    ["csharp", "file:///tmp/lsp-workspace-csharp/main.cs"],
    ["kotlin", "file:///tmp/lsp-workspace-kotlin/main.txt"],
  ])("documents of %s default to %s", (language, uri) => {
    expect(defaultLspDocumentUri(language)).toBe(uri);
  });

  it("keeps the server's order and offers nothing for an empty list or another language", async () => {
    const context = (doc: string) => new CompletionContext(EditorState.create({ doc }), doc.length, true);
    transport.answer("textDocument/completion", { items: [{ label: "zeta", sortText: "9" }, { label: "alpha", preselect: true }] });
    const result = await lspCompletionSource("typescript")(context("x.a"));
    expect(result).toMatchObject({ from: 2, filter: false });
    expect(result!.options.map((o) => o.label)).toEqual(["zeta", "alpha"]);
    expect(transport.sent[0].params).toEqual({ textDocument: { uri: URI }, position: { line: 0, character: 3 } });

    for (const answer of [null, { items: [] }, []]) {
      transport.answer("textDocument/completion", answer);
      expect(await lspCompletionSource("typescript")(context("x.a"))).toBeNull();
    }
    expect(await lspCompletionSource("python")(context("x.a"))).toBeNull();
  });

  it("typing con and choosing console leaves console", async () => {
    transport.answer("textDocument/completion", [{ label: "console", kind: 6 }, { label: "const", kind: 14 }]);
    const v = editor("con");
    startCompletion(v);
    await vi.waitFor(() => expect(completionStatus(v.state)).toBe("active"));
    expect(currentCompletions(v.state).map((o) => o.label)).toEqual(["console", "const"]);
    await new Promise((r) => setTimeout(r, 100));
    moveCompletionSelection(true)(v);
    expect(acceptCompletion(v)).toBe(true);
    expect(v.state.doc.toString()).toBe("console");
  });

  it("syncs through the transport's own versions and loads diagnostics, hover and signature help once connected", async () => {
    vi.useFakeTimers();
    const v = editor("let a = 1;");
    await vi.advanceTimersByTimeAsync(0);
    expect(transport.subscriberCount()).toBe(1);
    type(v, "\n");
    await vi.advanceTimersByTimeAsync(0);
    const changes = transport
      .sentOf("textDocument/didChange")
      .map((m) => [m.params.textDocument.version, m.params.contentChanges[0].text]);
    // The whole text at start and on the change, then the loader's request for fresh diagnostics.
    expect(changes.slice(0, 2)).toEqual([
      [1, "let a = 1;"],
      [2, "let a = 1;\n"],
    ]);
    expect(changes[2][0]).toBeGreaterThan(1000);
    expect(transport.sentOf("textDocument/didOpen")).toEqual([]);
    // Signature help came with the extra features.
    await vi.advanceTimersByTimeAsync(500);
    expect(transport.sentOf("textDocument/signatureHelp")).toHaveLength(1);
    expect(transport.subscriberCount()).toBe(1);
  });

  it("leaves the extra features off when the transport does not connect within 5 s", async () => {
    vi.useFakeTimers();
    transport.connected = false;
    editor("x");
    await vi.advanceTimersByTimeAsync(5000);
    transport.connected = true;
    await vi.advanceTimersByTimeAsync(1000);
    expect(transport.subscriberCount()).toBe(0);
  });
});
