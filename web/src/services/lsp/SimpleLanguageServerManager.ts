// The page's one language-server connection through the editor's language selection: the language last
// selected keeps its connection open, a switch closes the previous one. The status it shows is what the
// language status display renders.
//
// Starts for one language share a single run: the editor's effect and the page's language switch both start
// the same language, and two separate runs finishing in either order could leave "error" over a running
// server. A start that a later start for another language has superseded gives false, leaves the current
// language and the status alone, and closes its own connection.
import { getSupportedInterviewLanguages } from "./InterviewConfigurations";
import { webSocketLspTransportManager } from "./WebSocketLspTransport";

const TAG = "[Simple LSP Manager] ";
const START_WAIT_MS = 2000;

export type ServerState = "stopped" | "starting" | "running" | "error";

export interface ServerStatus {
  language: string;
  status: ServerState;
  error?: string;
  startTime?: number;
}

export type StatusListener = (status: ServerStatus | null) => void;

/** What the manager needs of the transport manager. */
export interface LanguageTransports {
  getTransport(language: string): Promise<{ isConnected(): boolean }>;
  closeTransport(language: string): Promise<void>;
}

export interface SimpleLanguageServerManagerOptions {
  transports?: LanguageTransports;
  supportedLanguages?: () => string[];
  startWaitMs?: number;
  now?: () => number;
}

function messageOf(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" && message !== "" ? message : "Unknown error";
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class SimpleLanguageServerManager {
  private currentLanguage: string | null = null;
  private serverStatus: ServerStatus | null = null;
  private statusListeners: StatusListener[] = [];
  private readonly starting = new Map<string, Promise<boolean>>();
  // The language of the latest start call; an earlier start for another language has been superseded.
  private latestStart: string | null = null;

  private readonly transports: LanguageTransports;
  private readonly supportedLanguages: () => string[];
  private readonly startWaitMs: number;
  private readonly now: () => number;

  constructor(options: SimpleLanguageServerManagerOptions = {}) {
    this.transports = options.transports ?? webSocketLspTransportManager;
    this.supportedLanguages = options.supportedLanguages ?? getSupportedInterviewLanguages;
    this.startWaitMs = options.startWaitMs ?? START_WAIT_MS;
    this.now = options.now ?? Date.now;
  }

  /** Connects the language's server and makes it current; false when it is not supported or not reachable. */
  startServer(language: string): Promise<boolean> {
    if (!this.supportedLanguages().includes(language)) {
      console.log(TAG + `No language server for ${language}; keeping the current one`);
      return Promise.resolve(false);
    }
    this.latestStart = language;
    const running = this.starting.get(language);
    if (running) return running;
    const start = this.runStart(language).finally(() => this.starting.delete(language));
    this.starting.set(language, start);
    return start;
  }

  private async runStart(language: string): Promise<boolean> {
    if (this.currentLanguage !== null && this.currentLanguage !== language) await this.stopCurrentServer();
    if (this.latestStart !== language) return this.abandon(language);

    console.log(TAG + `🚀 Starting ${language} server`);
    this.setStatus({ language, status: "starting", startTime: this.now() });
    let error: string;
    let cause: unknown;
    try {
      const transport = await this.transports.getTransport(language);
      await sleep(this.startWaitMs);
      if (this.latestStart !== language) return this.abandon(language);
      if (transport.isConnected()) {
        this.currentLanguage = language;
        this.setStatus({ language, status: "running", startTime: this.now() });
        console.log(TAG + `✅ ${language} server running`);
        return true;
      }
      error = `Failed to connect to ${language} language server - transport not connected after 2 seconds`;
    } catch (e) {
      if (this.latestStart !== language) return this.abandon(language);
      error = messageOf(e);
      cause = e;
    }
    // The log keeps the failure as it came (a native refusal is a plain text, which the status cannot name).
    if (cause === undefined) console.error(TAG + `❌ Failed to start ${language} server: ${error}`);
    else console.error(TAG + `❌ Failed to start ${language} server: ${error}`, cause);
    this.setStatus({ language, status: "error", error });
    return false;
  }

  // A later start for another language owns the status now; this one only gives back its connection.
  private async abandon(language: string): Promise<boolean> {
    console.log(TAG + `Start of ${language} superseded by ${this.latestStart}`);
    if (this.currentLanguage !== language) {
      try {
        await this.transports.closeTransport(language);
      } catch (e) {
        console.error(TAG + `Failed to close the ${language} connection:`, e);
      }
    }
    return false;
  }

  /** Closes the current language's connection (its server keeps running in the proxy) and clears the status. */
  async stopCurrentServer(): Promise<void> {
    const language = this.currentLanguage;
    if (language === null) return;
    try {
      await this.transports.closeTransport(language);
      console.log(TAG + `🛑 Stopped ${language} server connection`);
      if (this.currentLanguage === language) this.currentLanguage = null;
      this.setStatus(null);
    } catch (e) {
      console.error(TAG + `Failed to stop ${language} server:`, e);
    }
  }

  /** Starts the current language (or the language of the last status) again. */
  async restartServer(): Promise<boolean> {
    const language = this.currentLanguage ?? this.serverStatus?.language ?? null;
    if (language === null) return false;
    if (this.currentLanguage !== null) await this.stopCurrentServer();
    return this.startServer(language);
  }

  getStatus(): ServerStatus | null {
    return this.serverStatus;
  }

  getCurrentLanguage(): string | null {
    return this.currentLanguage;
  }

  isRunning(language: string): boolean {
    return this.currentLanguage === language && this.serverStatus?.status === "running";
  }

  onStatusChange(listener: StatusListener): () => void {
    this.statusListeners.push(listener);
    return () => {
      this.statusListeners = this.statusListeners.filter((l) => l !== listener);
    };
  }

  private setStatus(status: ServerStatus | null): void {
    this.serverStatus = status;
    for (const listener of [...this.statusListeners]) {
      try {
        listener(status);
      } catch (e) {
        console.error(TAG + "Status listener failed:", e);
      }
    }
  }
}

export const simpleLanguageServerManager = new SimpleLanguageServerManager();
