// The page's end of the link to the language servers: one WebSocket per editor language to the native
// proxy, which starts the language's server and routes by the top-level "language" field of every frame.
// The proxy finishes the LSP handshake itself ("initialized") and holds our later messages until the server
// is ready, so this side only sends start_server and initialize and then plain JSON-RPC.
import { invoke } from "../../platform/native";
import { documentUriFor } from "./documentUri";
import { getProxyReadyPromise, textOf, type ProxyStatus } from "./proxyDiscovery";
import type { LspDocumentTransport, LspId, LspMessage, NotificationCallback } from "./types";

export { getProxyReadyPromise } from "./proxyDiscovery";

const TAG = "[WebSocketLspTransport] ";
const MANAGER_TAG = "[WebSocketLspTransportManager] ";

const CONNECT_TIMEOUT_MS = 10_000;
const START_TIMEOUT_MS = 5_000;
const REQUEST_TIMEOUT_MS = 30_000;
const MAX_RECONNECT_DELAY_MS = 10_000;

// WebSocket.readyState values, spelled out so a substitute WebSocket class needs no static constants.
const CONNECTING = 0;
const OPEN = 1;

interface StartServerResult {
  language?: string;
  status?: string;
  workspaceUri?: string | null;
}

interface PendingRequest {
  resolve: (result: unknown) => void;
  reject: (error: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

function errorMessageOf(error: unknown): string | undefined {
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return undefined;
}

// --- one transport per language ---

export class WebSocketLspTransport implements LspDocumentTransport {
  readonly language: string;

  private websocket: WebSocket | null = null;
  private isActive = false;
  private proxyUrl = "";
  private requestId = 1;
  private documentVersion = 1;
  private readonly pendingRequests = new Map<LspId, PendingRequest>();
  private notificationCallbacks: NotificationCallback[] = [];
  private reconnectAttempts = 0;
  private readonly maxReconnectAttempts = 5;
  private readonly reconnectDelay = 1000;
  private connectPromise: Promise<void> | null = null;
  private workspaceUri: string | null = null;
  // At most one reconnection waits at a time: a failed attempt's close and its failure both ask for one.
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  // Bumped by close(), so an attempt still waiting for the proxy's address opens no socket afterwards.
  private generation = 0;

  constructor(language: string) {
    // Used as given: the proxy's launch table and workspaces are keyed by the editor's identifiers.
    this.language = language;
  }

  isConnected(): boolean {
    return this.isActive && this.websocket !== null && this.websocket.readyState === OPEN;
  }

  getWorkspaceUri(): string | null {
    return this.workspaceUri;
  }

  getDocumentUri(): string {
    return documentUriFor(this.language, this.workspaceUri);
  }

  async ensureConnected(): Promise<void> {
    if (this.isConnected()) return;
    if (this.connectPromise) return this.connectPromise;
    const attempt = this.connect();
    this.connectPromise = attempt;
    try {
      await attempt;
    } finally {
      if (this.connectPromise === attempt) this.connectPromise = null;
    }
  }

  async request<T = unknown>(method: string, params?: unknown): Promise<T> {
    await this.ensureConnected();
    const id = this.requestId++;
    return this.sendRequest<T>(id, method, params, REQUEST_TIMEOUT_MS, `Request timeout for ${method}`);
  }

  async notify(method: string, params?: unknown): Promise<void> {
    await this.ensureConnected();
    this.send({ jsonrpc: "2.0", method, params, language: this.language });
  }

  async requestCompletion(uri: string, line: number, character: number): Promise<string> {
    const result = await this.request("textDocument/completion", {
      textDocument: { uri },
      position: { line, character },
    });
    return JSON.stringify(result ?? { items: [], isIncomplete: false });
  }

  async updateDocument(uri: string, content: string): Promise<void> {
    const version = this.documentVersion++;
    await this.notify("textDocument/didChange", {
      textDocument: { uri, version },
      contentChanges: [{ text: content }],
    });
  }

  onNotification(callback: NotificationCallback): () => void {
    this.notificationCallbacks.push(callback);
    return () => {
      const i = this.notificationCallbacks.indexOf(callback);
      if (i >= 0) this.notificationCallbacks.splice(i, 1);
    };
  }

  async close(): Promise<void> {
    console.log(TAG + `🛑 Closing transport for ${this.language}`);
    this.generation++;
    this.reconnectAttempts = this.maxReconnectAttempts;
    if (this.reconnectTimer !== null) {
      clearTimeout(this.reconnectTimer);
      this.reconnectTimer = null;
    }
    this.dropSocket("Transport closed");
    this.notificationCallbacks = [];
  }

  // --- connecting ---

  private async connect(): Promise<void> {
    const generation = this.generation;
    if (!this.proxyUrl) {
      const url = await this.resolveProxyUrl();
      if (generation !== this.generation) throw new Error("Transport closed");
      this.proxyUrl = url;
    }
    console.log(TAG + `🚀 Connecting ${this.language} to ${this.proxyUrl}`);
    const ws = new WebSocket(this.proxyUrl);
    this.websocket = ws;

    await new Promise<void>((resolve, reject) => {
      let settled = false;
      let opened = false;
      const settle = (error?: Error) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        if (error) reject(error);
        else resolve();
      };

      const timer = setTimeout(() => {
        if (settled) return;
        console.error(TAG + `❌ Connection timeout for ${this.language}`);
        settle(new Error("WebSocket connection timeout (10s)"));
        // Its caller was told it failed: a late open must not make this transport connected.
        if (this.websocket === ws) this.dropSocket("WebSocket connection timeout (10s)");
      }, CONNECT_TIMEOUT_MS);

      ws.onopen = () => {
        if (settled || this.websocket !== ws) return;
        clearTimeout(timer);
        opened = true;
        this.isActive = true;
        console.log(TAG + `✅ Connected for ${this.language}`);
        this.sendLanguageServerStartMessage().then(
          () => {
            this.reconnectAttempts = 0;
            settle();
          },
          (e: unknown) => {
            console.error(TAG + `❌ Starting the ${this.language} server failed: ${textOf(e)}`);
            // Without an initialized server the socket is no use; the next use connects afresh.
            if (this.websocket === ws) this.dropSocket("WebSocket disconnected");
            settle(e instanceof Error ? e : new Error(textOf(e)));
          },
        );
      };

      ws.onerror = () => {
        clearTimeout(timer);
        console.error(TAG + `❌ WebSocket error for ${this.language}`);
      };

      ws.onmessage = (event: MessageEvent) => {
        if (this.websocket === ws) this.handleMessage(String(event.data));
      };

      ws.onclose = (event: CloseEvent) => {
        clearTimeout(timer);
        if (!opened) {
          settle(new Error(`WebSocket connection closed before opening: ${event.reason || "Unknown reason"}`));
        }
        if (this.websocket === ws) this.handleDisconnection(event);
      };
    });
  }

  private async resolveProxyUrl(): Promise<string> {
    try {
      return await getProxyReadyPromise();
    } catch (e) {
      console.warn(TAG + `⚠️ Proxy discovery failed (${textOf(e)}); asking the proxy's status once`);
      const status = await invoke<ProxyStatus>("get_lsp_websocket_status");
      const url = status?.data?.url;
      if (status?.success === true && typeof url === "string" && url !== "") return url;
      throw new Error("WebSocket proxy not available");
    }
  }

  private async sendLanguageServerStartMessage(): Promise<void> {
    if (!this.websocket || this.websocket.readyState !== OPEN) {
      throw new Error(`WebSocket not open when trying to start ${this.language} server`);
    }
    const id = `start_${this.language}_${Date.now()}`;
    const started = await this.sendRequest<StartServerResult | null>(
      id,
      "start_server",
      { language: this.language },
      START_TIMEOUT_MS,
      `Start server timeout for ${this.language}`,
    );
    if (started && typeof started.workspaceUri === "string" && started.workspaceUri !== "") {
      this.workspaceUri = started.workspaceUri;
    }
    console.log(TAG + `🚀 ${this.language} server started; workspace ${this.workspaceUri ?? "none"}`);
    await this.request("initialize", this.initializeParams());
    console.log(TAG + `✅ ${this.language} server initialized`);
  }

  private initializeParams(): object {
    const ws = this.workspaceUri;
    return {
      processId: null,
      capabilities: {
        textDocument: {
          completion: {
            completionItem: {
              snippetSupport: true,
              documentationFormat: ["markdown", "plaintext"],
              resolveSupport: { properties: ["documentation", "detail"] },
            },
            completionItemKind: { valueSet: Array.from({ length: 25 }, (_, i) => i + 1) },
          },
          hover: { contentFormat: ["markdown", "plaintext"] },
          synchronization: { didSave: true, dynamicRegistration: false },
          publishDiagnostics: { relatedInformation: true },
        },
        workspace: { workspaceFolders: false },
      },
      rootUri: ws,
      workspaceFolders: ws ? [{ uri: ws, name: this.language }] : null,
    };
  }

  // --- sending ---

  private send(message: object): void {
    const ws = this.websocket;
    if (!ws || ws.readyState !== OPEN) throw new Error("WebSocket not connected");
    ws.send(JSON.stringify(message));
  }

  private sendRequest<T>(id: LspId, method: string, params: unknown, timeoutMs: number, timeoutText: string) {
    return new Promise<T>((resolve, reject) => {
      const pending: PendingRequest = {
        resolve: resolve as (result: unknown) => void,
        reject,
        timer: setTimeout(() => {
          if (this.pendingRequests.get(id) === pending) this.pendingRequests.delete(id);
          reject(new Error(timeoutText));
        }, timeoutMs),
      };
      this.pendingRequests.set(id, pending);
      try {
        this.send({ jsonrpc: "2.0", id, method, params, language: this.language });
      } catch (e) {
        clearTimeout(pending.timer);
        if (this.pendingRequests.get(id) === pending) this.pendingRequests.delete(id);
        reject(e instanceof Error ? e : new Error(textOf(e)));
      }
    });
  }

  // --- receiving ---

  private handleMessage(text: string): void {
    let message: LspMessage;
    try {
      message = JSON.parse(text);
    } catch (e) {
      console.error(TAG + `❌ Unparsable message for ${this.language}: ${textOf(e)}`);
      return;
    }
    if (!message || typeof message !== "object" || Array.isArray(message)) {
      console.warn(TAG + `⚠️ Dropped a message that is not an object for ${this.language}`);
      return;
    }

    const errorText = errorMessageOf(message.error);
    if (errorText !== undefined && errorText.includes("Broken pipe")) {
      this.handleServerCrash(message);
      return;
    }
    if ("id" in message) {
      if (typeof message.method === "string") this.answerServerRequest(message);
      else this.handleResponse(message);
      return;
    }
    if (typeof message.method === "string") {
      this.handleNotification(message.method, message.params);
    } else if (message.error !== undefined) {
      // The proxy's error replies carry no id: the request they concern ends by its own time-out.
      console.error(TAG + `❌ Proxy error for ${this.language}: ${errorText ?? JSON.stringify(message.error)}`);
    } else {
      console.warn(TAG + `⚠️ Dropped a message without id or method for ${this.language}`);
    }
  }

  private handleServerCrash(message: LspMessage): void {
    console.warn(TAG + `⚠️ The ${this.language} language server has died; starting it again`);
    this.sendLanguageServerStartMessage().then(
      () => {
        const id = message.id;
        if (id === undefined || id === null) return;
        const pending = this.pendingRequests.get(id);
        if (!pending) return;
        this.pendingRequests.delete(id);
        clearTimeout(pending.timer);
        pending.reject(new Error("Language server crashed - restarting"));
      },
      (e: unknown) => console.error(TAG + `❌ Restarting the ${this.language} server failed: ${textOf(e)}`),
    );
  }

  private handleResponse(message: LspMessage): void {
    const id = message.id;
    const pending = id === undefined || id === null ? undefined : this.pendingRequests.get(id);
    if (!pending) {
      console.warn(TAG + `Received response for unknown request: ${id}`);
      return;
    }
    this.pendingRequests.delete(id as LspId);
    clearTimeout(pending.timer);
    if (message.error !== undefined && message.error !== null) {
      pending.reject(new Error(errorMessageOf(message.error) || "LSP error"));
    } else {
      pending.resolve(message.result);
    }
  }

  // A server's request goes unanswered nowhere else: the proxy passes it on and waits for nobody.
  private answerServerRequest(message: LspMessage): void {
    let answer: object;
    switch (message.method) {
      case "workspace/configuration": {
        const items = (message.params as { items?: unknown } | undefined)?.items;
        answer = { result: Array.isArray(items) ? items.map(() => null) : [] };
        break;
      }
      case "client/registerCapability":
      case "window/workDoneProgress/create":
        answer = { result: null };
        break;
      default:
        answer = { error: { code: -32601, message: `Method not found: ${message.method}` } };
    }
    try {
      this.send({ jsonrpc: "2.0", id: message.id, ...answer, language: this.language });
    } catch (e) {
      console.warn(TAG + `⚠️ Could not answer ${message.method} for ${this.language}: ${textOf(e)}`);
    }
  }

  private handleNotification(method: string, params: unknown): void {
    for (const callback of [...this.notificationCallbacks]) {
      try {
        callback(method, params);
      } catch (e) {
        console.error(TAG + `❌ Notification subscriber failed on ${method} for ${this.language}:`, e);
      }
    }
  }

  // --- losing the connection ---

  // Detaches the current socket at once (its later events are ignored) and closes it.
  private dropSocket(pendingError: string): void {
    const ws = this.websocket;
    this.isActive = false;
    this.websocket = null;
    this.failPending(pendingError);
    if (ws && (ws.readyState === CONNECTING || ws.readyState === OPEN)) ws.close(1000, "Client closing");
  }

  private failPending(text: string): void {
    const pending = [...this.pendingRequests.values()];
    this.pendingRequests.clear();
    for (const p of pending) {
      clearTimeout(p.timer);
      p.reject(new Error(text));
    }
  }

  private handleDisconnection(event: CloseEvent): void {
    console.warn(TAG + `⚠️ Disconnected for ${this.language} (code ${event.code})`);
    this.isActive = false;
    this.websocket = null;
    this.failPending("WebSocket disconnected");
    if (!event.wasClean && this.reconnectAttempts < this.maxReconnectAttempts) this.scheduleReconnect();
  }

  private scheduleReconnect(): void {
    if (this.reconnectTimer !== null) return;
    if (this.reconnectAttempts >= this.maxReconnectAttempts) return;
    this.reconnectAttempts++;
    const delay = Math.min(this.reconnectDelay * 2 ** (this.reconnectAttempts - 1), MAX_RECONNECT_DELAY_MS);
    console.log(TAG + `Reconnecting ${this.language} in ${delay} ms (attempt ${this.reconnectAttempts})`);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.proxyUrl = "";
      // Joins an attempt a caller has started meanwhile instead of opening a second socket.
      this.ensureConnected().then(
        () => console.log(TAG + `✅ Reconnected ${this.language}`),
        (e: unknown) => {
          console.warn(TAG + `⚠️ Reconnection of ${this.language} failed: ${textOf(e)}`);
          if (this.reconnectAttempts < this.maxReconnectAttempts) this.scheduleReconnect();
          else console.error(TAG + `❌ Max reconnection attempts reached for ${this.language}`);
        },
      );
    }, delay);
  }
}

// --- the page's transports ---

export class WebSocketLspTransportManager {
  private readonly transports = new Map<string, WebSocketLspTransport>();

  /** The language's transport, connected; made on first use. A failure leaves it stored for the next try. */
  async getTransport(language: string): Promise<WebSocketLspTransport> {
    let transport = this.transports.get(language);
    if (!transport) {
      console.log(MANAGER_TAG + `Creating transport for ${language}`);
      transport = new WebSocketLspTransport(language);
      this.transports.set(language, transport);
    }
    await transport.ensureConnected();
    return transport;
  }

  async closeAll(): Promise<void> {
    const entries = [...this.transports];
    await Promise.all(entries.map(([, t]) => t.close()));
    for (const [language, t] of entries) if (this.transports.get(language) === t) this.transports.delete(language);
  }

  async closeTransport(language: string): Promise<void> {
    const transport = this.transports.get(language);
    if (!transport) return;
    this.transports.delete(language);
    await transport.close();
  }

  getStatus(): Record<string, boolean> {
    const status: Record<string, boolean> = {};
    for (const [language, t] of this.transports) status[language] = t.isConnected();
    return status;
  }

  getTransportSync(language: string): WebSocketLspTransport | undefined {
    return this.transports.get(language);
  }

  hasTransport(language: string): boolean {
    return this.transports.has(language);
  }

  getActiveLanguages(): string[] {
    return [...this.transports].filter(([, t]) => t.isConnected()).map(([language]) => language);
  }
}

export const webSocketLspTransportManager = new WebSocketLspTransportManager();
