// LSP completion items as CodeMirror completion options, the same for both extension sets.
import { snippet, type Completion, type CompletionContext } from "@codemirror/autocomplete";
import { renderMarkdownInto } from "./markdown";
import type { LspCompletionItem, LspMarkupContent } from "./types";

const KIND_TYPES: readonly string[] = [
  "text", // 0: none
  "text",
  "method",
  "function",
  "constructor",
  "field",
  "variable",
  "class",
  "interface",
  "module",
  "property",
  "unit",
  "value",
  "enum",
  "keyword",
  "snippet",
  "color",
  "file",
  "reference",
  "folder",
  "enummember",
  "constant",
  "struct",
  "event",
  "operator",
  "typeparameter",
];

/** The editor's option type for an LSP completion kind (1 to 25); anything else is "text". */
export function completionTypeOf(kind: unknown): string {
  return typeof kind === "number" && Number.isInteger(kind) && kind >= 1 && kind < KIND_TYPES.length
    ? KIND_TYPES[kind]
    : "text";
}

/** 99 for a preselected item, minus the leading digit of its sortText, else 0. */
export function completionBoost(item: Pick<LspCompletionItem, "preselect" | "sortText">): number {
  if (item.preselect) return 99;
  const digit = typeof item.sortText === "string" ? /^[0-9]/.exec(item.sortText) : null;
  return digit && digit[0] !== "0" ? -Number(digit[0]) : 0;
}

/**
 * A TextMate snippet in the editor's form: the final "$0" goes, "$N" and "${N:placeholder}" become "#{N}"
 * (placeholder texts are dropped, so arguments come out empty with the cursor in the first).
 */
export function convertSnippet(text: string): string {
  return text
    .replace(/\$0(?![0-9])/g, "")
    .replace(/\$([0-9]+)/g, "#{$1}")
    .replace(/\$\{([0-9]+):[^}]*\}/g, "#{$1}");
}

/** The word the options replace: the run of letters, digits, "_" and "$" before the cursor. */
export function completionStart(context: CompletionContext): number {
  return context.matchBefore(/[A-Za-z0-9_$]+/)?.from ?? context.pos;
}

function documentationPanel(item: LspCompletionItem): HTMLElement {
  const panel = document.createElement("div");
  panel.className = "cm-tooltip-completion-info";
  if (item.detail) {
    const detail = document.createElement("div");
    detail.className = "cm-completion-detail";
    detail.textContent = item.detail;
    panel.appendChild(detail);
  }
  const doc = item.documentation;
  if (doc) {
    const element = document.createElement("div");
    element.className = "cm-completion-documentation";
    if (typeof doc === "string") renderMarkdownInto(element, doc);
    else if ((doc as LspMarkupContent).kind === "markdown") renderMarkdownInto(element, String(doc.value ?? ""));
    else element.textContent = String(doc.value ?? "");
    panel.appendChild(element);
  }
  return panel;
}

export function isCompletionItem(item: unknown): item is LspCompletionItem {
  return !!item && typeof item === "object" && typeof (item as LspCompletionItem).label === "string";
}

// What the editor matches the typed word against: the item's filter text (else its label) without leading
// marks, the list still showing the label. The editor takes a one-letter word only at the start of a label,
// and clangd's labels begin with a blank or "•" (an include it would add): one letter after "std::" would
// list nothing.
function matchLabel(item: LspCompletionItem): string {
  const base = typeof item.filterText === "string" && item.filterText !== "" ? item.filterText : item.label;
  const bare = base.replace(/^[^A-Za-z0-9_$]+/, "");
  return bare !== "" ? bare : item.label;
}

export function lspItemToCompletion(item: LspCompletionItem): Completion {
  const text = typeof item.insertText === "string" && item.insertText !== "" ? item.insertText : item.label;
  const label = matchLabel(item);
  const option: Completion = {
    label,
    type: completionTypeOf(item.kind),
    boost: completionBoost(item),
  };
  if (label !== item.label) option.displayLabel = item.label;
  if (typeof item.detail === "string" && item.detail) option.detail = item.detail;
  if (item.insertTextFormat === 2) option.apply = snippet(convertSnippet(text));
  else if (text !== label) option.apply = text;
  if (item.detail || item.documentation) option.info = () => documentationPanel(item);
  return option;
}

/** The items of a completion result: a list's items, or a bare array of items (LSP allows both). */
export function completionItemsOf(result: unknown): LspCompletionItem[] | null {
  const items = Array.isArray(result) ? result : (result as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? items.filter(isCompletionItem) : null;
}
