// The JSON-RPC messages exchanged with the language servers through the local proxy, and the LSP records
// the editor features read from their replies. Every message the page sends carries one extra top-level
// field, "language", by which the proxy routes it.

export type LspId = string | number;

export interface LspMessage {
  jsonrpc: "2.0";
  id?: LspId | null;
  method?: string;
  params?: unknown;
  result?: unknown;
  error?: { code?: number; message?: string; data?: unknown } | unknown;
  language?: string;
}

export interface LspRequest extends LspMessage {
  id: LspId;
  method: string;
}

export interface LspResponse extends LspMessage {
  id: LspId | null;
}

export interface LspNotification extends LspMessage {
  method: string;
  id?: undefined;
}

export type NotificationCallback = (method: string, params: unknown) => void;

/** What a language feature needs of a transport. */
export interface LspTransport {
  /** The completion result as JSON text; an empty result gives an empty list. */
  requestCompletion(uri: string, line: number, character: number): Promise<string>;
  /** A full-text didChange with the transport's own version counter. */
  updateDocument(uri: string, content: string): Promise<void>;
  request<T = unknown>(method: string, params?: unknown): Promise<T>;
  notify(method: string, params?: unknown): Promise<void>;
  isConnected(): boolean;
  close(): Promise<void>;
  /** Adds a subscriber; answers the function that removes it. */
  onNotification(callback: NotificationCallback): () => void;
}

/** A transport that also knows the document the editor shares with its server. */
export interface LspDocumentTransport extends LspTransport {
  getDocumentUri(): string;
  getWorkspaceUri(): string | null;
}

// --- records read from server replies ---

export interface LspPosition {
  line: number;
  character: number;
}

export interface LspRange {
  start: LspPosition;
  end: LspPosition;
}

export interface LspMarkupContent {
  kind: string;
  value: string;
}

/** The older hover form: a code block tagged with its language. */
export interface LspMarkedString {
  language: string;
  value: string;
}

export interface LspCompletionItem {
  label: string;
  kind?: number;
  detail?: string;
  documentation?: string | LspMarkupContent;
  insertText?: string;
  insertTextFormat?: number;
  sortText?: string;
  preselect?: boolean;
  filterText?: string;
}

export interface LspCompletionList {
  items: LspCompletionItem[];
  isIncomplete?: boolean;
}

export type LspHoverContents =
  | string
  | LspMarkupContent
  | LspMarkedString
  | Array<string | LspMarkupContent | LspMarkedString>;

export interface LspHoverResult {
  contents?: LspHoverContents;
  range?: LspRange;
}

export interface LspParameterInformation {
  label: string | [number, number];
  documentation?: string | LspMarkupContent;
}

export interface LspSignatureInformation {
  label: string;
  documentation?: string | LspMarkupContent;
  parameters?: LspParameterInformation[];
  activeParameter?: number;
}

export interface LspSignatureHelp {
  signatures: LspSignatureInformation[];
  activeSignature?: number;
  activeParameter?: number;
}

export interface LspDiagnostic {
  range: LspRange;
  severity?: number;
  code?: string | number;
  source?: string;
  message: string;
}

export interface LspPublishDiagnosticsParams {
  uri: string;
  version?: number;
  diagnostics: LspDiagnostic[];
}
