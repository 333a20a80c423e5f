// The editor's language features for every language with a language server: the server's copy of the
// document (didOpen, then a full-text didChange on every change), completion and hover.
//
// In a React CodeMirror editor, pass basicSetup with autocompletion off and add createGenericLspExtension
// (language) as the language's only completion configuration; build it once per language (memoized): each
// new set opens the document again with version 1.
import { autocompletion, type CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import type { Extension } from "@codemirror/state";
import { EditorView, hoverTooltip, ViewPlugin, type Tooltip, type ViewUpdate } from "@codemirror/view";
import { completionItemsOf, completionStart, lspItemToCompletion } from "./completionItems";
import { getSupportedInterviewLanguages } from "./InterviewConfigurations";
import { completionListTheme, genericHoverTheme } from "./lspThemes";
import { renderMarkdownInto } from "./markdown";
import { toLspPosition } from "./positions";
import type { LspDocumentTransport, LspHoverContents, LspHoverResult } from "./types";
import { webSocketLspTransportManager } from "./WebSocketLspTransport";

const TAG = "[GenericLspExtension] ";

/** The completion settings of both extension sets. */
export const LSP_COMPLETION_SETTINGS = {
  activateOnTyping: true,
  selectOnOpen: false,
  closeOnBlur: true,
  maxRenderedOptions: 20,
} as const;

function isSupported(language: string): boolean {
  return getSupportedInterviewLanguages().includes(language);
}

async function connectedTransport(language: string): Promise<LspDocumentTransport | null> {
  const transport = await webSocketLspTransportManager.getTransport(language);
  return transport.isConnected() ? transport : null;
}

// --- document sync ---

class GenericDocumentSync {
  private transport: LspDocumentTransport | null = null;
  private uri = "";
  private opened = false;
  private version = 1;
  private destroyed = false;

  constructor(
    private readonly view: EditorView,
    private readonly language: string,
  ) {
    if (!isSupported(language)) {
      console.log(TAG + `No language server for ${language}: document not shared`);
      return;
    }
    void this.open();
  }

  private async open(): Promise<void> {
    try {
      const transport = await webSocketLspTransportManager.getTransport(this.language);
      if (this.destroyed) return;
      this.transport = transport;
      this.uri = transport.getDocumentUri();
      await transport.notify("textDocument/didOpen", {
        textDocument: { uri: this.uri, languageId: this.language, version: 1, text: this.view.state.doc.toString() },
      });
      this.opened = true;
    } catch (e) {
      console.error(TAG + `didOpen failed for ${this.language}:`, e);
    }
  }

  update(update: ViewUpdate): void {
    if (!update.docChanged || !this.opened || !this.transport || this.destroyed) return;
    this.version += 1;
    this.transport
      .notify("textDocument/didChange", {
        textDocument: { uri: this.uri, version: this.version },
        contentChanges: [{ text: update.state.doc.toString() }],
      })
      .catch((e: unknown) => console.error(TAG + `didChange failed for ${this.language}:`, e));
  }

  destroy(): void {
    this.destroyed = true;
  }
}

export function createGenericLspDocumentSync(language: string): Extension {
  return ViewPlugin.define((view) => new GenericDocumentSync(view, language));
}

// --- completion ---

export function createGenericLspCompletionSource(language: string) {
  return async (context: CompletionContext): Promise<CompletionResult | null> => {
    if (!isSupported(language)) return null;
    try {
      const transport = await connectedTransport(language);
      if (!transport) return null;
      const result = await transport.request("textDocument/completion", {
        textDocument: { uri: transport.getDocumentUri() },
        position: toLspPosition(context.state.doc, context.pos),
      });
      const items = completionItemsOf(result);
      if (!items) return null;
      return { from: completionStart(context), options: items.map(lspItemToCompletion) };
    } catch (e) {
      console.error(TAG + `Completion failed for ${language}:`, e);
      return null;
    }
  };
}

// --- hover ---

/** Hover contents as one text: list entries joined by a blank line, objects by their value. */
export function hoverContentsToText(contents: LspHoverContents): string {
  const one = (entry: unknown) =>
    typeof entry === "string" ? entry : String((entry as { value?: unknown } | null)?.value ?? "");
  return Array.isArray(contents) ? contents.map(one).join("\n\n") : one(contents);
}

export function genericHoverSource(language: string) {
  return async (view: EditorView, pos: number): Promise<Tooltip | null> => {
    if (!isSupported(language)) return null;
    try {
      const transport = await connectedTransport(language);
      if (!transport) return null;
      const result = await transport.request<LspHoverResult | null>("textDocument/hover", {
        textDocument: { uri: transport.getDocumentUri() },
        position: toLspPosition(view.state.doc, pos),
      });
      if (!result || result.contents === undefined || result.contents === null) return null;
      const text = hoverContentsToText(result.contents);
      if (text.trim() === "") return null;
      return {
        pos,
        above: true,
        create: () => {
          const dom = document.createElement("div");
          dom.className = "cm-tooltip-hover";
          renderMarkdownInto(dom, text);
          return { dom };
        },
      };
    } catch (e) {
      console.error(TAG + `Hover failed for ${language}:`, e);
      return null;
    }
  };
}

export function createGenericLspHover(language: string): Extension {
  return hoverTooltip(genericHoverSource(language), { hoverTime: 300 });
}

// --- the set ---

/** Document sync, completion (the only source) and hover for one language, with their theme. */
export function createGenericLspExtension(language: string): Extension[] {
  return [
    createGenericLspDocumentSync(language),
    autocompletion({ ...LSP_COMPLETION_SETTINGS, override: [createGenericLspCompletionSource(language)] }),
    createGenericLspHover(language),
    [completionListTheme, genericHoverTheme],
  ];
}

export const genericLspExtension = createGenericLspExtension;
