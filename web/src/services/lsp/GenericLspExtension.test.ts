import {
  acceptCompletion,
  completionStatus,
  currentCompletions,
  CompletionContext,
  moveCompletionSelection,
  startCompletion,
} from "@codemirror/autocomplete";
import { EditorState, StateEffect } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { FakeLspTransport } from "../../test/fakeLspTransport";
import {
  createGenericLspCompletionSource,
  createGenericLspExtension,
  genericHoverSource,
  hoverContentsToText,
} from "./GenericLspExtension";
import { webSocketLspTransportManager } from "./WebSocketLspTransport";

let transports: Record<string, FakeLspTransport>;
let getTransport: MockInstance<typeof webSocketLspTransportManager.getTransport>;
let view: EditorView | null = null;

beforeEach(() => {
  transports = {
    python: new FakeLspTransport("file:///tmp/lsp-workspace-python/main.py"),
    go: new FakeLspTransport("file:///tmp/lsp-workspace-go/main.go"),
  };
  getTransport = vi
    .spyOn(webSocketLspTransportManager, "getTransport")
    .mockImplementation(async (language: string) => transports[language] as never);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  view?.destroy();
  view = null;
});

function editor(doc: string, language: string): EditorView {
  view = new EditorView({
    state: EditorState.create({ doc, selection: { anchor: doc.length }, extensions: createGenericLspExtension(language) }),
    parent: document.body,
  });
  return view;
}

const type = (v: EditorView, text: string) =>
  v.dispatch({ changes: { from: v.state.doc.length, insert: text }, selection: { anchor: v.state.doc.length + text.length } });

const syncMessages = (t: FakeLspTransport) =>
  t.sent
    .filter((m) => m.method === "textDocument/didOpen" || m.method === "textDocument/didChange")
    .map((m) => [m.method.slice(13), m.params.textDocument.version, m.params.textDocument.text ?? m.params.contentChanges[0].text]);

describe("document sync", () => {
  it("opens the document with version 1, then sends the whole text on every change", async () => {
    const v = editor("x = 1", "python");
    await vi.waitFor(() => expect(transports.python.sentOf("textDocument/didOpen")).toHaveLength(1));
    expect(transports.python.sent[0].params).toEqual({
      textDocument: { uri: "file:///tmp/lsp-workspace-python/main.py", languageId: "python", version: 1, text: "x = 1" },
    });
    type(v, "\n");
    type(v, "y");
    await vi.waitFor(() => expect(syncMessages(transports.python)).toHaveLength(3));
    expect(syncMessages(transports.python)).toEqual([
      ["didOpen", 1, "x = 1"],
      ["didChange", 2, "x = 1\n"],
      ["didChange", 3, "x = 1\ny"],
    ]);
  });

  it("a change before the document is open is carried by the next one", async () => {
    let connect!: () => void;
    getTransport.mockImplementationOnce(
      (language: string) => new Promise((resolve) => (connect = () => resolve(transports[language] as never))),
    );
    const v = editor("a", "python");
    type(v, "b");
    connect();
    await vi.waitFor(() => expect(syncMessages(transports.python)).toHaveLength(1));
    type(v, "c");
    await vi.waitFor(() => expect(syncMessages(transports.python)).toHaveLength(2));
    expect(syncMessages(transports.python)).toEqual([
      ["didOpen", 1, "ab"],
      ["didChange", 2, "abc"],
    ]);
  });

  it("a new set after a language switch starts again at version 1", async () => {
    const v = editor("print(1)", "python");
    await vi.waitFor(() => expect(syncMessages(transports.python)).toHaveLength(1));
    type(v, "\n");
    v.dispatch({ effects: StateEffect.reconfigure.of(createGenericLspExtension("go")) });
    await vi.waitFor(() => expect(syncMessages(transports.go)).toHaveLength(1));
    v.dispatch({ effects: StateEffect.reconfigure.of(createGenericLspExtension("python")) });
    await vi.waitFor(() => expect(syncMessages(transports.python)).toHaveLength(3));
    type(v, "x");
    await vi.waitFor(() => expect(syncMessages(transports.python)).toHaveLength(4));
    expect(syncMessages(transports.python).map(([kind, version]) => [kind, version])).toEqual([
      ["didOpen", 1],
      ["didChange", 2],
      ["didOpen", 1],
      ["didChange", 2],
    ]);
    // The replaced set no longer sends anything for go.
    expect(syncMessages(transports.go)).toEqual([["didOpen", 1, "print(1)\n"]]);
  });

  it("a language without a server is left alone", async () => {
    editor("SELECT 1", "kotlin");
    await new Promise((r) => setTimeout(r, 10));
    expect(getTransport).not.toHaveBeenCalled();
  });
});

describe("completion", () => {
  const context = (doc: string, explicit = false) =>
    new CompletionContext(EditorState.create({ doc }), doc.length, explicit);

  it("asks at the cursor and offers the options from the start of the word", async () => {
    transports.python.answer("textDocument/completion", { items: [{ label: "append", kind: 2 }], isIncomplete: false });
    const result = await createGenericLspCompletionSource("python")(context("xs = []\nxs.app"));
    expect(transports.python.sentOf("textDocument/completion")[0].params).toEqual({
      textDocument: { uri: "file:///tmp/lsp-workspace-python/main.py" },
      position: { line: 1, character: 6 },
    });
    expect(result).toEqual({ from: 11, options: [{ label: "append", type: "method", boost: 0 }] });
  });

  it.each([
    ["a bare array of items", [{ label: "print" }], ["print"]],
    ["an empty list", { items: [] }, []],
    ["null", null, null],
    ["a list without items", { isIncomplete: true }, null],
  ])("a result that is %s", async (_name, answer, labels) => {
    transports.python.answer("textDocument/completion", answer);
    const result = await createGenericLspCompletionSource("python")(context("pr"));
    expect(result ? result.options.map((o) => o.label) : null).toEqual(labels);
  });

  it("gives nothing without a connection, for a language without a server, or when the request fails", async () => {
    transports.python.connected = false;
    expect(await createGenericLspCompletionSource("python")(context("pr"))).toBeNull();
    expect(transports.python.sent).toEqual([]);
    expect(await createGenericLspCompletionSource("kotlin")(context("pr"))).toBeNull();
    transports.go.answer("textDocument/completion", () => {
      throw new Error("Request timeout for textDocument/completion");
    });
    expect(await createGenericLspCompletionSource("go")(context("fm"))).toBeNull();
    getTransport.mockRejectedValueOnce(new Error("WebSocket proxy not available"));
    expect(await createGenericLspCompletionSource("go")(context("fm"))).toBeNull();
  });

  it("typing con and choosing console leaves console", async () => {
    transports.python.answer("textDocument/completion", {
      items: [
        { label: "const", kind: 14, sortText: "2" },
        { label: "console", kind: 6, preselect: true },
        { label: "print", kind: 3 },
      ],
    });
    const v = editor("con", "python");
    startCompletion(v);
    await vi.waitFor(() => expect(completionStatus(v.state)).toBe("active"));
    // The editor filters by the typed prefix and ranks the preselected item first; nothing is selected yet.
    expect(currentCompletions(v.state).map((o) => o.label)).toEqual(["console", "const"]);
    expect(acceptCompletion(v)).toBe(false);
    // The editor ignores keys for a moment after the list opens.
    await new Promise((r) => setTimeout(r, 100));
    expect(moveCompletionSelection(true)(v)).toBe(true);
    expect(acceptCompletion(v)).toBe(true);
    expect(v.state.doc.toString()).toBe("console");
  });
});

describe("hover", () => {
  it.each([
    ["a text", "**bold**", "**bold**"],
    ["a markup object", { kind: "markdown", value: "`x`" }, "`x`"],
    ["a code block and a text", [{ language: "cpp", value: "int x" }, "The x."], "int x\n\nThe x."],
    ["markup entries", [{ kind: "markdown", value: "a" }, { kind: "plaintext", value: "b" }], "a\n\nb"],
  ])("contents as %s become one text", (_name, contents, text) => {
    expect(hoverContentsToText(contents as never)).toBe(text);
  });

  it("asks at the position and shows the rendered, sanitized contents above it", async () => {
    transports.python.answer("textDocument/hover", {
      contents: ["```python\ndef f()\n```", "Does *f* things.<img src=x onerror=alert(1)>"],
    });
    const v = editor("f()\nf", "python");
    const tooltip = await genericHoverSource("python")(v, 5);
    expect(transports.python.sentOf("textDocument/hover")[0].params).toEqual({
      textDocument: { uri: "file:///tmp/lsp-workspace-python/main.py" },
      position: { line: 1, character: 1 },
    });
    expect(tooltip).toMatchObject({ pos: 5, above: true });
    const dom = tooltip!.create(v).dom;
    expect(dom.className).toBe("cm-tooltip-hover");
    expect(dom.querySelector("pre code")!.textContent).toBe("def f()\n");
    expect(dom.querySelector("em")!.textContent).toBe("f");
    expect(dom.querySelector("img")).toBeNull();
  });

  it.each([
    ["no result", null],
    ["no contents", { range: { start: { line: 0, character: 0 }, end: { line: 0, character: 1 } } }],
    ["blank contents", { contents: [] }],
  ])("shows nothing for %s", async (_name, answer) => {
    transports.python.answer("textDocument/hover", answer);
    expect(await genericHoverSource("python")(editor("f", "python"), 0)).toBeNull();
  });
});
