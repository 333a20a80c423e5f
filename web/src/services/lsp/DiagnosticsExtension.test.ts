import { diagnosticCount, forEachDiagnostic, type Diagnostic } from "@codemirror/lint";
import { EditorState, StateEffect, Text } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeLspTransport } from "../../test/fakeLspTransport";
import {
  clearDiagnostics,
  convertLspDiagnostic,
  createLspDiagnosticsExtension,
  requestDiagnostics,
} from "./DiagnosticsExtension";

const URI = "file:///tmp/lsp-workspace-typescript/main.ts";
const doc = Text.of(["let a = b;", "foo();", ""]);
const range = (l1: number, c1: number, l2: number, c2: number) => ({
  start: { line: l1, character: c1 },
  end: { line: l2, character: c2 },
});

let view: EditorView | null = null;
afterEach(() => {
  vi.useRealTimers();
  view?.destroy();
  view = null;
});

describe("diagnostics conversion", () => {
  it.each([
    ["a range", { range: range(0, 8, 0, 9), severity: 1, message: "m" }, { from: 8, to: 9, severity: "error" }],
    ["an empty range still marks one character", { range: range(1, 0, 1, 0), severity: 2, message: "m" }, { from: 11, to: 12, severity: "warning" }],
    ["no severity is an error", { range: range(0, 0, 0, 3), message: "m" }, { severity: "error" }],
    ["information", { range: range(0, 0, 0, 1), severity: 3, message: "m" }, { severity: "info" }],
    ["a hint", { range: range(0, 0, 0, 1), severity: 4, message: "m" }, { severity: "info" }],
    ["an unknown severity", { range: range(0, 0, 0, 1), severity: 7, message: "m" }, { severity: "error" }],
    ["a numeric code", { range: range(0, 8, 0, 9), message: "Cannot find name 'b'.", code: 2304 }, { message: "Cannot find name 'b'. (2304)" }],
    ["a text code", { range: range(0, 8, 0, 9), message: "m", code: "E1" }, { message: "m (E1)" }],
    ["an empty code", { range: range(0, 8, 0, 9), message: "m", code: "" }, { message: "m" }],
    ["a source", { range: range(0, 0, 0, 1), message: "m", source: "ts" }, { source: "ts" }],
    ["no source", { range: range(0, 0, 0, 1), message: "m" }, { source: "LSP" }],
    ["a character past the line's end", { range: range(0, 4, 0, 99), message: "m" }, { from: 4, to: 10 }],
    ["a line past the end", { range: range(9, 0, 9, 5), message: "m" }, { from: 18, to: 18 }],
    ["an end past the end", { range: range(1, 0, 40, 0), message: "m" }, { from: 11, to: 18 }],
  ])("%s", (_name, diagnostic, expected) => {
    expect(convertLspDiagnostic(doc, diagnostic)).toMatchObject(expected);
  });
});

function diagnosticsOf(v: EditorView): Array<[number, number, string]> {
  const found: Array<[number, number, string]> = [];
  forEachDiagnostic(v.state, (d: Diagnostic, from: number, to: number) => found.push([from, to, d.message]));
  return found;
}

describe("published diagnostics", () => {
  it("shows the server's diagnostics for its document, skipping ones that cannot be converted", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.useFakeTimers();
    const transport = new FakeLspTransport(URI);
    view = new EditorView({
      state: EditorState.create({ doc: "let a = b;", extensions: createLspDiagnosticsExtension(transport, URI) }),
      parent: document.body,
    });
    expect(transport.subscriberCount()).toBe(1);
    transport.publish("textDocument/publishDiagnostics", {
      uri: "file:///elsewhere/main.ts",
      diagnostics: [{ range: range(0, 0, 0, 3), message: "not ours" }],
    });
    transport.publish("textDocument/publishDiagnostics", {
      uri: URI,
      diagnostics: [{ range: range(0, 8, 0, 9), message: "Cannot find name 'b'.", code: 2304 }, { message: "no range" }],
    });
    // Shown at once, and still there after the lint pass that follows.
    expect(diagnosticsOf(view)).toEqual([[8, 9, "Cannot find name 'b'. (2304)"]]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(diagnosticsOf(view)).toEqual([[8, 9, "Cannot find name 'b'. (2304)"]]);

    clearDiagnostics(view);
    expect(diagnosticCount(view.state)).toBe(0);

    // Clearing the text does not end the subscription; dropping the extension does.
    view.dispatch({ changes: { from: 0, to: view.state.doc.length } });
    expect(transport.subscriberCount()).toBe(1);
    view.dispatch({ effects: StateEffect.reconfigure.of([]) });
    expect(transport.subscriberCount()).toBe(0);
  });

  it("asks for fresh diagnostics with a page-wide version above 1000", async () => {
    const transport = new FakeLspTransport(URI);
    await requestDiagnostics(transport, URI, "a");
    await requestDiagnostics(transport, URI, "ab");
    const versions = transport.sent.map((m) => m.params.textDocument.version);
    expect(versions[0]).toBeGreaterThan(1000);
    expect(versions[1]).toBe(versions[0] + 1);
    expect(transport.sent[1].params).toEqual({
      textDocument: { uri: URI, version: versions[1] },
      contentChanges: [{ text: "ab" }],
    });
  });
});
