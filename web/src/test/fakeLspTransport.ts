// A language-server transport that records what the language features send and answers from a script,
// for tests of the editor features without a socket. Put it behind the real manager with
//   vi.spyOn(webSocketLspTransportManager, "getTransport").mockImplementation(async () => fake as never)
import type { LspDocumentTransport, NotificationCallback } from "../services/lsp/types";

export interface SentMessage {
  kind: "request" | "notify";
  method: string;
  params: any;
}

type Answer = (params: any) => unknown;

export class FakeLspTransport implements LspDocumentTransport {
  connected = true;
  documentUri: string;
  readonly sent: SentMessage[] = [];
  private readonly answers = new Map<string, Answer>();
  private callbacks: NotificationCallback[] = [];

  constructor(documentUri = "file:///tmp/lsp-workspace-python/main.py") {
    this.documentUri = documentUri;
  }

  /** Answers every request of `method` with the value, or with what the function gives (a throw fails it). */
  answer(method: string, answer: unknown): this {
    this.answers.set(method, typeof answer === "function" ? (answer as Answer) : () => answer);
    return this;
  }

  /** The messages of one method, in order. */
  sentOf(method: string): SentMessage[] {
    return this.sent.filter((m) => m.method === method);
  }

  /** The server publishes a notification. */
  publish(method: string, params: unknown): void {
    for (const cb of [...this.callbacks]) cb(method, params);
  }

  subscriberCount(): number {
    return this.callbacks.length;
  }

  async request<T = unknown>(method: string, params?: unknown): Promise<T> {
    this.sent.push({ kind: "request", method, params });
    if (!this.connected) throw new Error("WebSocket not connected");
    const answer = this.answers.get(method);
    return (answer ? await answer(params) : null) as T;
  }

  async notify(method: string, params?: unknown): Promise<void> {
    if (!this.connected) throw new Error("WebSocket not connected");
    this.sent.push({ kind: "notify", method, params });
  }

  async requestCompletion(uri: string, line: number, character: number): Promise<string> {
    const result = await this.request("textDocument/completion", { textDocument: { uri }, position: { line, character } });
    return JSON.stringify(result ?? { items: [], isIncomplete: false });
  }

  private version = 1;
  async updateDocument(uri: string, content: string): Promise<void> {
    const version = this.version++;
    await this.notify("textDocument/didChange", { textDocument: { uri, version }, contentChanges: [{ text: content }] });
  }

  isConnected(): boolean {
    return this.connected;
  }

  async close(): Promise<void> {
    this.connected = false;
    this.callbacks = [];
  }

  onNotification(callback: NotificationCallback): () => void {
    this.callbacks.push(callback);
    return () => {
      this.callbacks = this.callbacks.filter((c) => c !== callback);
    };
  }

  getDocumentUri(): string {
    return this.documentUri;
  }

  getWorkspaceUri(): string | null {
    return null;
  }
}
