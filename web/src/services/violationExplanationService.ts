// Pending explanations of violations, kept in local storage for ten minutes each, and their submission to the
// interview service's infraction explanation endpoint.
import {
  EXPLANATION_DEADLINE,
  EXPLANATION_MAX_LENGTH,
  type PendingExplanation,
} from "../types/toastTypes";
import { configService } from "./configService";

export const PENDING_EXPLANATIONS_KEY = "talvoro_pending_explanations";
export const MAX_ATTEMPTS = 3;
export const ATTEMPT_TIMEOUT_MS = 10000;

export interface ExplanationResult {
  success: boolean;
  error?: string;
}

export interface ExplanationServiceOptions {
  now?: () => number;
  fetch?: typeof fetch;
  sleep?: (ms: number) => Promise<void>;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
  baseUrl?: () => string;
}

/** A 4xx answer: shown to the candidate at once, never retried. */
class ClientError extends Error {}
/** A 5xx answer: retried by its status, whatever its body's `error` says. */
class ServerError extends Error {}

// DOMException is not an Error in every engine
const messageOf = (e: unknown) => {
  const message = (e as { message?: unknown } | null)?.message;
  return typeof message === "string" && message ? message : undefined;
};

// WebKit rejects a refused connection or an answer without CORS headers with "TypeError: Load failed", and
// an abort with an "AbortError": both are network failures here, besides the texts other engines use.
function isRetryable(e: unknown): boolean {
  if (e instanceof ClientError) return false;
  if (e instanceof TypeError || e instanceof ServerError) return true;
  if ((e as { name?: unknown } | null)?.name === "AbortError") return true;
  const message = messageOf(e) ?? "";
  return ["Failed to fetch", "Network request failed", "HTTP 5"].some((text) => message.includes(text));
}

export class ViolationExplanationService {
  private interviewUuid: string | null = null;
  private sessionToken: string | null = null;
  private readonly now: () => number;
  private readonly fetchFn: () => typeof fetch;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly setTimer: (fn: () => void, ms: number) => unknown;
  private readonly clearTimer: (handle: unknown) => void;
  private readonly baseUrl: () => string;

  constructor(options: ExplanationServiceOptions = {}) {
    this.now = options.now ?? (() => Date.now());
    this.fetchFn = () => options.fetch ?? globalThis.fetch.bind(globalThis);
    this.setTimer = options.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = options.clearTimeout ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
    this.sleep = options.sleep ?? ((ms) => new Promise((resolve) => this.setTimer(() => resolve(), ms)));
    this.baseUrl = options.baseUrl ?? (() => configService.getApiConfig().url);
  }

  initialize(interviewUuid: string, token: string | null): void {
    this.interviewUuid = interviewUuid;
    this.sessionToken = token;
    const now = this.now();
    const entries = this.read();
    const kept = entries.filter((e) => now <= e.deadline);
    if (kept.length !== entries.length) this.write(kept);
  }

  createPendingExplanation(violationId: string, violationType: string): PendingExplanation {
    const now = this.now();
    const entry: PendingExplanation = {
      violationId,
      violationType,
      violationTimestamp: now,
      deadline: now + EXPLANATION_DEADLINE,
      submitted: false,
    };
    this.write([...this.read().filter((e) => e.violationId !== violationId), entry]);
    return entry;
  }

  updateExplanation(violationId: string, explanation: string): boolean {
    const entries = this.read();
    const entry = entries.find((e) => e.violationId === violationId);
    if (!entry) {
      console.warn("No pending explanation found for violation:", violationId);
      return false;
    }
    if (this.now() > entry.deadline) {
      console.warn("Explanation deadline expired for violation:", violationId);
      return false;
    }
    entry.explanation = explanation.slice(0, EXPLANATION_MAX_LENGTH);
    this.write(entries);
    return true;
  }

  async submitExplanation(violationId: string): Promise<ExplanationResult> {
    if (!this.interviewUuid) return { success: false, error: "Service not initialized with interview context" };
    const entry = this.getPendingExplanation(violationId);
    if (!entry || !entry.explanation) return { success: false, error: "No explanation found" };
    if (this.now() > entry.deadline) return { success: false, error: "Explanation deadline expired" };
    if (entry.submitted) return { success: false, error: "Explanation already submitted" };
    return this.send(entry, this.interviewUuid);
  }

  getPendingExplanation(violationId: string): PendingExplanation | undefined {
    return this.read().find((e) => e.violationId === violationId);
  }

  isExplanationAvailable(violationId: string): boolean {
    const entry = this.getPendingExplanation(violationId);
    return !!entry && this.now() <= entry.deadline && !entry.submitted;
  }

  getTimeRemaining(violationId: string): number {
    const entry = this.getPendingExplanation(violationId);
    return entry ? Math.max(0, entry.deadline - this.now()) : 0;
  }

  getTimeRemainingFormatted(violationId: string): string {
    const remaining = this.getTimeRemaining(violationId);
    if (remaining <= 0) return "Expired";
    const minutes = Math.ceil(remaining / 60000);
    return `${minutes} minute${minutes === 1 ? "" : "s"}`;
  }

  clearAll(): void {
    try {
      localStorage.removeItem(PENDING_EXPLANATIONS_KEY);
    } catch {
      // storage unavailable: nothing to clear
    }
    console.log("Cleared all pending explanations");
  }

  // ---- submission -----------------------------------------------------------------------------------------

  private async send(entry: PendingExplanation, interviewUuid: string): Promise<ExplanationResult> {
    const url = `${this.baseUrl().replace(/\/$/, "")}/infractions/${encodeURIComponent(entry.violationId)}/explanation`;
    const headers = {
      "Content-Type": "application/json",
      Authorization: `Bearer ${this.sessionToken ?? ""}`,
      // one value for every attempt of this submission
      "X-Correlation-ID": `client-${this.now()}-${Math.random().toString(36).substring(2, 11)}`,
    };
    const body = JSON.stringify({
      explanation: entry.explanation,
      timestamp: entry.violationTimestamp,
      interview_uuid: interviewUuid,
    });
    let lastError: unknown;
    let attempts = 0;
    for (let attempt = 1; attempt <= MAX_ATTEMPTS; attempt++) {
      attempts = attempt;
      try {
        await this.attempt(url, headers, body);
        this.markSubmitted(entry.violationId);
        console.log("Explanation submitted successfully for violation:", entry.violationId);
        return { success: true };
      } catch (e) {
        lastError = e;
        console.error(`Failed to submit explanation (attempt ${attempt}/${MAX_ATTEMPTS}):`, messageOf(e) ?? e);
        if (e instanceof ClientError) return { success: false, error: e.message };
        if (attempt >= MAX_ATTEMPTS || !isRetryable(e) || this.now() >= entry.deadline) break;
        const delay = 1000 * 2 ** (attempt - 1);
        console.log(`Retrying explanation submission in ${delay}ms...`);
        await this.sleep(delay);
        // the deadline may have passed during the wait
        if (this.now() >= entry.deadline) break;
      }
    }
    const message = messageOf(lastError) ?? "Network error";
    return { success: false, error: attempts >= MAX_ATTEMPTS ? `Failed after ${MAX_ATTEMPTS} attempts: ${message}` : message };
  }

  private async attempt(url: string, headers: Record<string, string>, body: string): Promise<void> {
    const controller = new AbortController();
    const timer = this.setTimer(() => controller.abort(), ATTEMPT_TIMEOUT_MS);
    try {
      const response = await this.fetchFn()(url, { method: "PUT", headers, body, signal: controller.signal });
      if (response.ok) return;
      let message = `HTTP ${response.status}: ${response.statusText}`;
      try {
        const data = await response.json();
        if (data && typeof data.error === "string" && data.error) message = data.error;
      } catch {
        // not JSON: keep the status line
      }
      if (response.status >= 400 && response.status < 500) throw new ClientError(message);
      if (response.status >= 500) throw new ServerError(message);
      throw new Error(message);
    } finally {
      this.clearTimer(timer);
    }
  }

  // The list as stored now: entries made while the submission ran survive.
  private markSubmitted(violationId: string): void {
    const entries = this.read();
    const entry = entries.find((e) => e.violationId === violationId);
    if (!entry) return;
    entry.submitted = true;
    this.write(entries);
  }

  // ---- storage ------------------------------------------------------------------------------------------

  private read(): PendingExplanation[] {
    try {
      const raw = localStorage.getItem(PENDING_EXPLANATIONS_KEY);
      if (!raw) return [];
      const parsed: unknown = JSON.parse(raw);
      return Array.isArray(parsed)
        ? parsed.filter((e): e is PendingExplanation => !!e && typeof e === "object" && typeof e.violationId === "string")
        : [];
    } catch (e) {
      console.error("Failed to parse pending explanations from localStorage:", messageOf(e) ?? e);
      return [];
    }
  }

  private write(entries: PendingExplanation[]): void {
    try {
      localStorage.setItem(PENDING_EXPLANATIONS_KEY, JSON.stringify(entries));
    } catch (e) {
      console.error("Failed to store pending explanations to localStorage:", messageOf(e) ?? e);
    }
  }
}

export const violationExplanationService = new ViolationExplanationService();
