// A stand-in for the browser's WebSocket that records every frame the page sends and lets a test play the
// server: open, send a frame, drop or close the connection. Install it with
//   vi.stubGlobal("WebSocket", FakeWebSocket)
// and find the sockets the code made in FakeWebSocket.instances. Like a browser, close() on a socket that has
// not opened yet fails it (close code 1006, not clean), and the close event always arrives asynchronously.

export interface FakeCloseEvent {
  code: number;
  reason: string;
  wasClean: boolean;
}

export class FakeWebSocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;

  /** Every socket made since the last reset, in order. */
  static instances: FakeWebSocket[] = [];
  /** Called for each new socket, e.g. to script a server that answers by itself. */
  static onCreate: ((ws: FakeWebSocket) => void) | null = null;

  static reset(): void {
    FakeWebSocket.instances = [];
    FakeWebSocket.onCreate = null;
  }

  static last(): FakeWebSocket {
    const ws = FakeWebSocket.instances[FakeWebSocket.instances.length - 1];
    if (!ws) throw new Error("no WebSocket has been made");
    return ws;
  }

  /** Sockets that are neither closed nor closing. */
  static live(): FakeWebSocket[] {
    return FakeWebSocket.instances.filter((ws) => ws.readyState <= FakeWebSocket.OPEN);
  }

  readonly url: string;
  readyState = FakeWebSocket.CONNECTING;
  /** The text frames the page sent, in order. */
  readonly sent: string[] = [];
  /** The page's close() calls. */
  readonly closeCalls: Array<{ code?: number; reason?: string }> = [];
  /** Called with each parsed frame the page sends (after it is recorded). */
  onSend: ((message: any, ws: FakeWebSocket) => void) | null = null;

  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: string }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  onclose: ((event: FakeCloseEvent) => void) | null = null;

  constructor(url: string) {
    this.url = url;
    FakeWebSocket.instances.push(this);
    FakeWebSocket.onCreate?.(this);
  }

  send(data: string): void {
    if (this.readyState !== FakeWebSocket.OPEN) throw new Error("InvalidStateError: the socket is not open");
    this.sent.push(data);
    this.onSend?.(JSON.parse(data), this);
  }

  close(code?: number, reason?: string): void {
    this.closeCalls.push({ code, reason });
    if (this.readyState >= FakeWebSocket.CLOSING) return;
    const wasOpen = this.readyState === FakeWebSocket.OPEN;
    this.readyState = FakeWebSocket.CLOSING;
    void Promise.resolve().then(() =>
      this.finish(wasOpen ? { code: code ?? 1005, reason: reason ?? "", wasClean: true } : { code: 1006, reason: "", wasClean: false }),
    );
  }

  // --- the server's side ---

  /** The frames the page sent, parsed. */
  frames(): any[] {
    return this.sent.map((s) => JSON.parse(s));
  }

  /** The handshake completes. */
  open(): void {
    if (this.readyState !== FakeWebSocket.CONNECTING) throw new Error("only a connecting socket can open");
    this.readyState = FakeWebSocket.OPEN;
    this.onopen?.({ type: "open" });
  }

  /** The server sends one text frame: an object (sent as JSON) or raw text. */
  receive(message: unknown): void {
    if (this.readyState !== FakeWebSocket.OPEN) throw new Error("only an open socket receives");
    this.onmessage?.({ data: typeof message === "string" ? message : JSON.stringify(message) });
  }

  /** The connection is lost without a closing handshake (or never came up). */
  drop(code = 1006, reason = ""): void {
    if (this.readyState === FakeWebSocket.CLOSED) return;
    this.onerror?.({ type: "error" });
    this.finish({ code, reason, wasClean: false });
  }

  /** The server closes cleanly. */
  serverClose(code = 1000, reason = ""): void {
    if (this.readyState === FakeWebSocket.CLOSED) return;
    this.finish({ code, reason, wasClean: true });
  }

  private finish(event: FakeCloseEvent): void {
    if (this.readyState === FakeWebSocket.CLOSED) return;
    this.readyState = FakeWebSocket.CLOSED;
    this.onclose?.(event);
  }
}
