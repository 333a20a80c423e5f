// The language features' looks, in the editor's dark palette.
import { EditorView } from "@codemirror/view";

const ICONS: Record<string, string> = {
  method: "📘",
  function: "⚡",
  variable: "📄",
  class: "🏛️",
  interface: "🔧",
  module: "📦",
  property: "🔑",
  keyword: "🗝️",
  snippet: "✂️",
};

const iconRules = Object.fromEntries(
  Object.entries(ICONS).map(([type, glyph]) => [`.cm-completionIcon-${type}:after`, { content: `"${glyph}"` }]),
);

/** The completion list and its icons (both sets). */
export const completionListTheme = EditorView.theme({
  ".cm-tooltip.cm-tooltip-autocomplete": {
    backgroundColor: "#252526",
    border: "1px solid #454545",
    borderRadius: "3px",
    color: "#cccccc",
  },
  ...iconRules,
});

/** Detail and documentation in the completion panel (full set). */
export const completionInfoTheme = EditorView.theme({
  ".cm-completion-detail": { fontSize: "85%", opacity: "0.7", marginLeft: "0.5em" },
  ".cm-completion-documentation": { maxWidth: "400px", padding: "8px", fontSize: "90%", lineHeight: "1.4" },
  ".cm-completion-documentation code": {
    backgroundColor: "rgba(255,255,255,0.1)",
    padding: "1px 3px",
    borderRadius: "2px",
  },
});

/** The generic set's hover tooltip: the editor's hover box, and our section of class cm-tooltip-hover in it. */
export const genericHoverTheme = EditorView.theme({
  ".cm-tooltip.cm-tooltip-hover": {
    backgroundColor: "#252526",
    border: "1px solid #454545",
    borderRadius: "3px",
    color: "#cccccc",
  },
  ".cm-tooltip-section.cm-tooltip-hover": { padding: "8px", maxWidth: "400px" },
});
