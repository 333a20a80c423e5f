// Signature help (full set): the called function's signature above the cursor, its current parameter
// marked. Built from text nodes only, never from markup in the server's strings.
import { Prec, StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { EditorView, keymap, showTooltip, ViewPlugin, type Tooltip, type ViewUpdate } from "@codemirror/view";
import { toLspPosition } from "./positions";
import type { LspMarkupContent, LspParameterInformation, LspSignatureHelp, LspTransport } from "./types";

const TAG = "[LSP Signature Help] ";
const TRIGGER_CHARACTERS = ["(", ",", ";"];
const TRIGGER_DELAY_MS = 100;
const TYPING_DELAY_MS = 500;

export interface CallContext {
  /** Offset of the call's opening parenthesis. */
  openParen: number;
  parameterIndex: number;
}

/** The call the position is in: the innermost unclosed "(" before it and the commas at its depth. */
export function findCallContext(text: string, pos: number): CallContext | null {
  let depth = 0;
  let parameterIndex = 0;
  for (let i = Math.min(pos, text.length) - 1; i >= 0; i--) {
    const ch = text[i];
    if (ch === ")") depth++;
    else if (ch === "(") {
      if (depth === 0) return { openParen: i, parameterIndex };
      depth--;
    } else if (ch === "," && depth === 0) parameterIndex++;
  }
  return null;
}

const callContextAt = (state: EditorState, pos: number) => findCallContext(state.doc.sliceString(0, pos), pos);

interface ShownHelp {
  help: LspSignatureHelp;
  pos: number;
}

const setSignatureHelp = StateEffect.define<ShownHelp | null>();

const signatureHelpField = StateField.define<ShownHelp | null>({
  create: () => null,
  update(shown, tr) {
    for (const effect of tr.effects) if (effect.is(setSignatureHelp)) shown = effect.value;
    if (shown && tr.docChanged) {
      const pos = tr.changes.mapPos(shown.pos);
      if (pos !== shown.pos) shown = { ...shown, pos };
    }
    if (shown && tr.selection && !callContextAt(tr.state, tr.state.selection.main.head)) shown = null;
    return shown;
  },
  provide: (field) => showTooltip.from(field, (shown): Tooltip | null => (shown ? signatureTooltip(shown) : null)),
});

function signatureTooltip(shown: ShownHelp): Tooltip {
  return {
    pos: shown.pos,
    above: true,
    strictSide: true,
    arrow: false,
    create: () => ({ dom: renderSignatureHelp(shown.help) }),
  };
}

const docText = (doc: string | LspMarkupContent | undefined) =>
  doc === undefined || doc === null ? "" : typeof doc === "string" ? doc : String(doc.value ?? "");

function element(tag: string, className: string | null, text?: string): HTMLElement {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

// Where the parameter sits in the label: an offset pair, or the first whole-word occurrence of its text.
function parameterRange(label: string, parameter: LspParameterInformation): [number, number] | null {
  const p = parameter.label;
  if (Array.isArray(p)) {
    const [start, end] = p;
    return Number.isInteger(start) && Number.isInteger(end) && 0 <= start && start <= end && end <= label.length
      ? [start, end]
      : null;
  }
  if (typeof p !== "string" || p === "") return null;
  const escaped = p.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const match = new RegExp(`(?<![A-Za-z0-9_])${escaped}(?![A-Za-z0-9_])`).exec(label);
  return match ? [match.index, match.index + p.length] : null;
}

/** The tooltip's content for a signature help result. */
export function renderSignatureHelp(help: LspSignatureHelp): HTMLElement {
  const dom = element("div", "cm-lsp-signature-help");
  const signatures = Array.isArray(help.signatures) ? help.signatures : [];
  const activeSignature = help.activeSignature ?? 0;
  const signature = signatures[activeSignature];
  if (!signature) return dom;

  const label = String(signature.label ?? "");
  const index = help.activeParameter ?? signature.activeParameter ?? 0;
  const parameter = Array.isArray(signature.parameters) ? signature.parameters[index] : undefined;
  const labelLine = element("div", "cm-signature-label");
  const range = parameter ? parameterRange(label, parameter) : null;
  if (range) {
    labelLine.append(
      label.slice(0, range[0]),
      element("span", "active-param", label.slice(range[0], range[1])),
      label.slice(range[1]),
    );
  } else {
    labelLine.textContent = label;
  }
  dom.appendChild(labelLine);

  const signatureDoc = docText(signature.documentation);
  if (signatureDoc) dom.appendChild(element("div", "cm-signature-documentation", signatureDoc));

  const parameterDoc = parameter ? docText(parameter.documentation) : "";
  if (parameter && parameterDoc) {
    const name = range ? label.slice(range[0], range[1]) : String(parameter.label);
    const line = element("div", "cm-parameter-documentation");
    line.append(element("b", null, name), ": " + parameterDoc);
    dom.appendChild(line);
  }

  if (signatures.length > 1) {
    dom.appendChild(element("div", "cm-signature-overload", `${activeSignature + 1} of ${signatures.length}`));
  }
  return dom;
}

// Only an explicit trigger installs the field; a late answer for a removed extension shows nothing.
function show(view: EditorView, shown: ShownHelp | null, install: boolean): void {
  const current = view.state.field(signatureHelpField, false);
  if (current === undefined) {
    if (install && shown) view.dispatch({ effects: [StateEffect.appendConfig.of(signatureHelpField), setSignatureHelp.of(shown)] });
    return;
  }
  if (!shown && !current) return;
  view.dispatch({ effects: setSignatureHelp.of(shown) });
}

async function requestSignatureHelp(
  view: EditorView,
  transport: LspTransport,
  documentUri: string,
  triggerKind: 1 | 2,
  triggerCharacter: string | undefined,
  install: boolean,
): Promise<void> {
  if (!transport.isConnected()) return;
  const state = view.state;
  const pos = state.selection.main.head;
  try {
    const result = await transport.request<LspSignatureHelp | null>("textDocument/signatureHelp", {
      textDocument: { uri: documentUri },
      position: toLspPosition(state.doc, pos),
      context: { triggerKind, ...(triggerCharacter ? { triggerCharacter } : {}), isRetrigger: false },
    });
    // The text has changed since: that change has asked again.
    if (view.state.doc !== state.doc) return;
    if (!result || !Array.isArray(result.signatures) || result.signatures.length === 0) {
      show(view, null, install);
      return;
    }
    const context = callContextAt(state, pos);
    const help = context ? { ...result, activeParameter: context.parameterIndex } : result;
    show(view, { help, pos }, install);
  } catch (e) {
    console.error(TAG + "Signature help failed:", e);
    show(view, null, install);
  }
}

class SignatureHelpTimer {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly view: EditorView,
    private readonly transport: LspTransport,
    private readonly documentUri: string,
  ) {}

  update(update: ViewUpdate): void {
    if (!update.docChanged) return;
    this.cancel();
    let inserted = "";
    update.changes.iterChanges((_fromA, _toA, _fromB, _toB, text) => {
      inserted = text.toString();
    });
    if (inserted.length === 1 && TRIGGER_CHARACTERS.includes(inserted)) this.schedule(TRIGGER_DELAY_MS, 2, inserted);
    else this.schedule(TYPING_DELAY_MS, 1);
  }

  private schedule(delay: number, kind: 1 | 2, character?: string): void {
    this.timer = setTimeout(() => {
      this.timer = null;
      void requestSignatureHelp(this.view, this.transport, this.documentUri, kind, character, false);
    }, delay);
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  destroy(): void {
    this.cancel();
  }
}

/** Asks for signature help at the cursor now, and shows the answer. */
export function triggerSignatureHelp(view: EditorView, transport: LspTransport, documentUri: string): Promise<void> {
  return requestSignatureHelp(view, transport, documentUri, 1, undefined, true);
}

export function createLspSignatureHelpExtension(transport: LspTransport, documentUri: string): Extension {
  return [
    signatureHelpField,
    ViewPlugin.define((view) => new SignatureHelpTimer(view, transport, documentUri)),
    Prec.high(
      keymap.of([
        {
          key: "Escape",
          run: (view) => {
            if (!view.state.field(signatureHelpField, false)) return false;
            view.dispatch({ effects: setSignatureHelp.of(null) });
            return true;
          },
        },
      ]),
    ),
    signatureTheme,
  ];
}

const signatureTheme = EditorView.theme({
  ".cm-lsp-signature-help": {
    minWidth: "300px",
    maxWidth: "600px",
    padding: "8px 12px",
    backgroundColor: "#252526",
    color: "#cccccc",
    border: "1px solid #454545",
    borderRadius: "4px",
    fontFamily: "monospace",
    fontSize: "13px",
  },
  ".cm-signature-label": { fontWeight: "bold", color: "#dcdcaa" },
  ".cm-signature-label .active-param": {
    fontWeight: "bold",
    backgroundColor: "rgba(0,122,204,0.3)",
    color: "#4fc1ff",
  },
  ".cm-signature-documentation": { fontSize: "12px", fontStyle: "italic", color: "#9cdcfe" },
  ".cm-parameter-documentation": { fontSize: "12px", color: "#c586c0", borderTop: "1px solid #404040" },
  ".cm-signature-overload": { fontSize: "11px", color: "#808080", textAlign: "right", borderTop: "1px solid #404040" },
});
