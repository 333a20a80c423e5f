// The full set of language features, for TypeScript and JavaScript: document sync through the transport's
// own version counter, completion in the server's order, and, once the connection is up, diagnostics,
// rich hover and signature help. The editor attaches it only for the languages on its full-set list.
import { autocompletion, type CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import { StateEffect, type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { completionItemsOf, completionStart, lspItemToCompletion } from "./completionItems";
import { createLspDiagnosticsExtension, requestDiagnostics } from "./DiagnosticsExtension";
import { LSP_COMPLETION_SETTINGS } from "./GenericLspExtension";
import { createLspHoverExtension } from "./HoverExtension";
import { completionInfoTheme, completionListTheme } from "./lspThemes";
import { toLspPosition } from "./positions";
import { createLspSignatureHelpExtension } from "./SignatureHelpExtension";
import type { LspTransport } from "./types";
import { webSocketLspTransportManager } from "./WebSocketLspTransport";

const COMPLETION_TAG = "[LSP Completion] ";
const SYNC_TAG = "[LSP Sync] ";
const EXTENSION_TAG = "[LSP Extension] ";

const FULL_SET_LANGUAGES = ["typescript", "javascript"];
const CONNECT_CHECKS = 50;
const CONNECT_CHECK_INTERVAL_MS = 100;

const EXTENSIONS: Record<string, string> = {
  javascript: "js",
  typescript: "ts",
  python: "py",
  java: "java",
  go: "go",
  rust: "rs",
  cpp: "cpp",
  csharp: "cs",
  ruby: "rb",
  php: "php",
  swift: "swift",
  sql: "sql",
};

export function defaultLspDocumentUri(language: string): string {
  return `file:///tmp/lsp-workspace-${language}/main.${EXTENSIONS[language] ?? "txt"}`;
}

const servesFullSet = (language: string) => FULL_SET_LANGUAGES.includes(language);

export function lspCompletionSource(language: string, documentUri = defaultLspDocumentUri(language)) {
  return async (context: CompletionContext): Promise<CompletionResult | null> => {
    if (!servesFullSet(language)) return null;
    try {
      const transport = await webSocketLspTransportManager.getTransport(language);
      if (!transport.isConnected()) return null;
      const { line, character } = toLspPosition(context.state.doc, context.pos);
      const items = completionItemsOf(JSON.parse(await transport.requestCompletion(documentUri, line, character)));
      if (!items || items.length === 0) return null;
      // The server's order stands: the editor neither filters nor re-ranks.
      return { from: completionStart(context), options: items.map(lspItemToCompletion), filter: false };
    } catch (e) {
      console.error(COMPLETION_TAG + `Completion failed for ${language}:`, e);
      return null;
    }
  };
}

class FullDocumentSync {
  private transport: LspTransport | null = null;
  private destroyed = false;

  constructor(
    view: EditorView,
    private readonly language: string,
    private readonly documentUri: string,
  ) {
    if (servesFullSet(language)) void this.start(view);
  }

  private async start(view: EditorView): Promise<void> {
    try {
      const transport = await webSocketLspTransportManager.getTransport(this.language);
      if (this.destroyed) return;
      this.transport = transport;
      await transport.updateDocument(this.documentUri, view.state.doc.toString());
    } catch (e) {
      console.error(SYNC_TAG + `Document sync failed for ${this.language}:`, e);
    }
  }

  update(update: ViewUpdate): void {
    if (!update.docChanged || !this.transport || this.destroyed) return;
    this.transport
      .updateDocument(this.documentUri, update.state.doc.toString())
      .catch((e: unknown) => console.error(SYNC_TAG + `Document sync failed for ${this.language}:`, e));
  }

  destroy(): void {
    this.destroyed = true;
  }
}

export function lspDocumentSync(language: string, documentUri = defaultLspDocumentUri(language)): Extension {
  return ViewPlugin.define((view) => new FullDocumentSync(view, language, documentUri));
}

// Adds diagnostics, rich hover and signature help to the running editor once the transport is connected
// (at most once per set), and asks for fresh diagnostics on every change.
function extraFeaturesLoader(language: string, documentUri: string): Extension {
  let loaded = false;
  return ViewPlugin.define((view) => {
    let transport: LspTransport | null = null;
    let destroyed = false;

    const load = async () => {
      try {
        transport = await webSocketLspTransportManager.getTransport(language);
      } catch (e) {
        console.error(EXTENSION_TAG + `No transport for ${language}; extra features stay off:`, e);
        return;
      }
      for (let check = 0; check < CONNECT_CHECKS && !destroyed; check++) {
        if (transport.isConnected()) {
          if (loaded) return;
          loaded = true;
          view.dispatch({
            effects: StateEffect.appendConfig.of([
              createLspDiagnosticsExtension(transport, documentUri),
              createLspHoverExtension(transport, documentUri),
              createLspSignatureHelpExtension(transport, documentUri),
            ]),
          });
          return;
        }
        await new Promise((resolve) => setTimeout(resolve, CONNECT_CHECK_INTERVAL_MS));
      }
      if (!destroyed) console.warn(EXTENSION_TAG + `${language} did not connect within 5 s; extra features stay off`);
    };
    if (servesFullSet(language)) void load();

    return {
      update(update: ViewUpdate) {
        if (!update.docChanged || !transport || !transport.isConnected()) return;
        requestDiagnostics(transport, documentUri, update.state.doc.toString()).catch((e: unknown) =>
          console.error(EXTENSION_TAG + "Diagnostics request failed:", e),
        );
      },
      destroy() {
        destroyed = true;
      },
    };
  });
}

export function createLspExtension(language: string, documentUri = defaultLspDocumentUri(language)): Extension[] {
  return [
    lspDocumentSync(language, documentUri),
    autocompletion({ ...LSP_COMPLETION_SETTINGS, override: [lspCompletionSource(language, documentUri)] }),
    extraFeaturesLoader(language, documentUri),
    [completionListTheme, completionInfoTheme],
  ];
}

export const lspExtension = createLspExtension;
