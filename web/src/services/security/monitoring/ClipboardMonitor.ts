// Reports clipboard text that changed since the last look and is longer than 20 characters. Reading from a
// timer needs the webview's clipboard access setting; without it (or without focus) a read is refused, which
// is the normal case and reports nothing.
import type { SecurityViolation } from "../types";

export interface ClipboardAnalysisResult {
  isSuspicious: boolean;
  reason: string;
  containsCode: boolean;
  contentLength: number;
  truncatedContent: string;
}

export interface ClipboardReader {
  readText?: () => Promise<string>;
}

export interface ClipboardMonitorOptions {
  /** The web clipboard interface, looked up at each read. */
  clipboard?: () => ClipboardReader | undefined;
  now?: () => number;
}

const REASON = "External clipboard access detected";
const MIN_LENGTH = 20;
const EVIDENCE_CHARS = 150;

function defaultClipboard(): ClipboardReader | undefined {
  return typeof navigator !== "undefined" ? (navigator.clipboard as ClipboardReader | undefined) : undefined;
}

function isFocusRefusal(e: unknown): boolean {
  const text = e instanceof Error ? `${e.name} ${e.message}` : String(e);
  return text.includes("Document is not focused") || text.includes("not focused") || text.includes("NotAllowedError");
}

export class ClipboardMonitor {
  private lastContent = "";
  private performanceMode: boolean;
  private readonly clipboard: () => ClipboardReader | undefined;
  private readonly now: () => number;

  constructor(performanceMode = false, options: ClipboardMonitorOptions = {}) {
    this.performanceMode = performanceMode;
    this.clipboard = options.clipboard ?? defaultClipboard;
    this.now = options.now ?? (() => Date.now());
  }

  /** Takes the current text as the baseline; empty when it cannot be read. */
  async initialize(): Promise<void> {
    try {
      const reader = this.clipboard();
      this.lastContent = reader?.readText ? await reader.readText() : "";
    } catch {
      this.lastContent = "";
    }
    if (typeof this.lastContent !== "string") this.lastContent = "";
  }

  async monitor(): Promise<SecurityViolation[]> {
    const reader = this.clipboard();
    if (!reader?.readText) return [];
    let text: string;
    try {
      text = await reader.readText();
    } catch (e) {
      if (!this.performanceMode) {
        if (isFocusRefusal(e)) console.debug("Clipboard monitoring: Document not focused (expected when switching windows)");
        else console.warn("Clipboard monitoring error (unexpected):", e);
      }
      return [];
    }
    if (typeof text !== "string" || text === this.lastContent || text.length <= MIN_LENGTH) return [];
    this.lastContent = text;
    const analysis = this.analyze(text);
    // The text itself stays out of the log: it may be anything the candidate copied.
    console.log("[ClipboardMonitor] External clipboard access detected:", {
      contentLength: analysis.contentLength,
      reason: analysis.reason,
    });
    return [
      {
        type: "clipboard_access",
        timestamp: this.now(),
        description: REASON,
        evidence: {
          content: text.slice(0, EVIDENCE_CHARS),
          contentLength: text.length,
          source: "external_process",
          reason: analysis.reason,
        },
        blocked: false,
      },
    ];
  }

  getLastClipboardContent(): string {
    return this.lastContent;
  }

  reset(): void {
    this.lastContent = "";
  }

  setPerformanceMode(enabled: boolean): void {
    this.performanceMode = enabled;
  }

  getStats() {
    return { lastContentLength: this.lastContent.length, performanceMode: this.performanceMode };
  }

  private analyze(text: string): ClipboardAnalysisResult {
    return {
      isSuspicious: true,
      reason: REASON,
      containsCode: false,
      contentLength: text.length,
      truncatedContent: text.slice(0, 1000),
    };
  }
}
