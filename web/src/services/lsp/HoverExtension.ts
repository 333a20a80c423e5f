// Rich hover documentation (full set): Markdown when the server says so, plain text otherwise.
import type { Extension } from "@codemirror/state";
import { EditorView, hoverTooltip, type Tooltip } from "@codemirror/view";
import { renderMarkdownInto } from "./markdown";
import { lspPositionToOffset, toLspPosition } from "./positions";
import type { LspHoverContents, LspHoverResult, LspTransport } from "./types";

const TAG = "[LSP Hover] ";

/** The hover's text, and whether it is Markdown. */
export function richHoverContent(contents: LspHoverContents): { text: string; markdown: boolean } {
  const valueOf = (entry: unknown) =>
    typeof entry === "string" ? entry : String((entry as { value?: unknown } | null)?.value ?? "");
  const isMarkdown = (entry: unknown) =>
    !!entry && typeof entry === "object" && (entry as { kind?: unknown }).kind === "markdown";
  if (Array.isArray(contents)) {
    return { text: contents.map(valueOf).join("\n\n"), markdown: contents.some(isMarkdown) };
  }
  return { text: valueOf(contents), markdown: isMarkdown(contents) };
}

export function lspHoverSource(transport: LspTransport, documentUri: string) {
  return async (view: EditorView, pos: number): Promise<Tooltip | null> => {
    if (!transport.isConnected()) return null;
    try {
      const doc = view.state.doc;
      const result = await transport.request<LspHoverResult | null>("textDocument/hover", {
        textDocument: { uri: documentUri },
        position: toLspPosition(doc, pos),
      });
      if (!result || result.contents === undefined || result.contents === null) return null;
      const { text, markdown } = richHoverContent(result.contents);
      if (text.trim() === "") return null;
      let from = pos;
      let to: number | undefined;
      if (result.range) {
        const a = lspPositionToOffset(doc, result.range.start);
        const b = lspPositionToOffset(doc, result.range.end);
        [from, to] = [Math.min(a, b), Math.max(a, b)];
      }
      return {
        pos: from,
        end: to,
        above: true,
        strictSide: true,
        arrow: true,
        create: () => {
          const dom = document.createElement("div");
          dom.className = "cm-lsp-hover-tooltip";
          if (markdown) renderMarkdownInto(dom, text, "rich");
          else dom.textContent = text;
          return { dom };
        },
      };
    } catch (e) {
      console.error(TAG + "Hover failed:", e);
      return null;
    }
  };
}

export function createLspHoverExtension(transport: LspTransport, documentUri: string): Extension {
  return [hoverTooltip(lspHoverSource(transport, documentUri), { hoverTime: 500, hideOnChange: true }), hoverTheme];
}

const hoverTheme = EditorView.theme({
  ".cm-lsp-hover-tooltip": {
    maxWidth: "500px",
    maxHeight: "300px",
    overflow: "auto",
    padding: "8px 12px",
    backgroundColor: "#1e1e1e",
    color: "#d4d4d4",
    border: "1px solid #454545",
    borderRadius: "4px",
    fontFamily: 'Monaco, Menlo, "Ubuntu Mono", monospace',
    fontSize: "13px",
    lineHeight: "1.4",
    boxShadow: "0 4px 12px rgba(0,0,0,0.3)",
  },
  ".cm-lsp-hover-tooltip h1": { color: "#569cd6", fontSize: "16px" },
  ".cm-lsp-hover-tooltip h2": { color: "#569cd6", fontSize: "14px" },
  ".cm-lsp-hover-tooltip h3": { color: "#569cd6", fontSize: "13px" },
  ".cm-lsp-hover-tooltip strong": { color: "#4fc1ff" },
  ".cm-lsp-hover-tooltip em": { color: "#c586c0" },
  ".cm-lsp-hover-tooltip a": { color: "#4fc1ff", textDecoration: "underline" },
  ".cm-lsp-hover-tooltip blockquote": { borderLeft: "3px solid #454545", opacity: "0.8", margin: "0", paddingLeft: "8px" },
  ".cm-lsp-hover-tooltip.cm-light": { backgroundColor: "#ffffff", color: "#333333", borderColor: "#d4d4d4" },
  ".cm-lsp-hover-tooltip.cm-light h1, .cm-lsp-hover-tooltip.cm-light h2, .cm-lsp-hover-tooltip.cm-light h3": {
    color: "#0066cc",
  },
  ".cm-lsp-hover-tooltip.cm-light strong, .cm-lsp-hover-tooltip.cm-light a": { color: "#0066cc" },
  ".cm-lsp-hover-tooltip.cm-light em": { color: "#aa3731" },
});
