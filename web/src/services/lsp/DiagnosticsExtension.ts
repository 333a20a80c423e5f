// The server's published diagnostics as the editor's lint markers (full set).
import { lintGutter, linter, setDiagnostics, type Diagnostic } from "@codemirror/lint";
import type { Extension, Text } from "@codemirror/state";
import { EditorView, ViewPlugin } from "@codemirror/view";
import { lspPositionToOffset } from "./positions";
import type { LspDiagnostic, LspPublishDiagnosticsParams, LspTransport } from "./types";

const TAG = "[LSP Diagnostics] ";

/** One LSP diagnostic on the document: never empty where the document allows, never past its end. */
export function convertLspDiagnostic(doc: Text, diagnostic: LspDiagnostic): Diagnostic {
  const from = Math.min(lspPositionToOffset(doc, diagnostic.range.start), doc.length);
  const to = Math.min(Math.max(lspPositionToOffset(doc, diagnostic.range.end), from + 1), doc.length);
  const severity = diagnostic.severity === 2 ? "warning" : diagnostic.severity === 3 || diagnostic.severity === 4 ? "info" : "error";
  const code = diagnostic.code;
  const suffix = code !== undefined && code !== null && String(code) !== "" ? ` (${code})` : "";
  return {
    from,
    to,
    severity,
    source: diagnostic.source || "LSP",
    message: String(diagnostic.message ?? "") + suffix,
  };
}

// Page-wide, and far above the document sync's own counter, so the server always takes it as newer.
let diagnosticsVersion = 1000;

/** Sends the whole text as a change so that the server publishes fresh diagnostics. */
export async function requestDiagnostics(transport: LspTransport, documentUri: string, content: string): Promise<void> {
  diagnosticsVersion += 1;
  await transport.notify("textDocument/didChange", {
    textDocument: { uri: documentUri, version: diagnosticsVersion },
    contentChanges: [{ text: content }],
  });
}

interface DiagnosticsStore {
  clear(): void;
}
const stores = new WeakMap<EditorView, DiagnosticsStore>();

/** Forgets the diagnostics last published for this editor and takes them off the screen. */
export function clearDiagnostics(view: EditorView): void {
  stores.get(view)?.clear();
  view.dispatch(setDiagnostics(view.state, []));
}

export function createLspDiagnosticsExtension(transport: LspTransport, documentUri: string): Extension {
  let stored: Diagnostic[] = [];
  let view: EditorView | null = null;
  const store: DiagnosticsStore = { clear: () => (stored = []) };

  let unsubscribe: (() => void) | null = transport.onNotification((method, params) => {
    if (method !== "textDocument/publishDiagnostics") return;
    const published = params as LspPublishDiagnosticsParams | null;
    if (!published || published.uri !== documentUri || !view) return;
    const converted: Diagnostic[] = [];
    for (const diagnostic of Array.isArray(published.diagnostics) ? published.diagnostics : []) {
      try {
        converted.push(convertLspDiagnostic(view.state.doc, diagnostic));
      } catch (e) {
        console.error(TAG + "Skipped a diagnostic that could not be converted:", e);
      }
    }
    stored = converted;
    // Shown now rather than at the next edit's lint pass.
    view.dispatch(setDiagnostics(view.state, stored));
  });

  return [
    linter((v) => {
      // Published against an earlier text: keep them inside the current one.
      const end = v.state.doc.length;
      return stored.map((d) => ({ ...d, from: Math.min(d.from, end), to: Math.min(d.to, end) }));
    }),
    lintGutter(),
    // Knows the editor from the start, so a publication that comes before the first lint pass is kept.
    ViewPlugin.define((v) => {
      view = v;
      stores.set(v, store);
      return {
        destroy() {
          unsubscribe?.();
          unsubscribe = null;
        },
      };
    }),
    diagnosticsTheme,
  ];
}

const diagnosticsTheme = EditorView.theme({
  ".cm-lintRange-error": {
    backgroundImage: "none",
    textDecoration: "underline wavy #ff6b6b 2px",
    backgroundColor: "rgba(255,107,107,0.1)",
  },
  ".cm-lintRange-warning": {
    backgroundImage: "none",
    textDecoration: "underline wavy #ffa726 2px",
    backgroundColor: "rgba(255,167,38,0.1)",
  },
  ".cm-lintRange-info": {
    backgroundImage: "none",
    textDecoration: "underline wavy #42a5f5 2px",
    backgroundColor: "rgba(66,165,245,0.1)",
  },
  ".cm-gutter-lint": { width: "16px" },
  ".cm-gutter-lint .cm-gutterElement": { width: "16px", padding: "0" },
  ".cm-lintPoint-error:after": { borderBottom: "2px solid #ff6b6b" },
  ".cm-lintPoint-warning:after": { borderBottom: "2px solid #ffa726" },
  ".cm-lintPoint-info:after": { borderBottom: "2px solid #42a5f5" },
});
