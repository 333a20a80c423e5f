// The resilient HTTP client for calls to the interview service: a base address, a default time-out, 2xx only
// as success, and repeats with exponential back-off for network faults and 5xx answers. 4xx answers are
// business errors and are never repeated. Callers get the library's error and read its response themselves.
import axios, { type AxiosRequestConfig, type AxiosResponse } from "axios";

export interface HttpOptions extends AxiosRequestConfig {
  /** Time-out of each attempt in ms (default 15000). */
  timeout?: number;
  /** The total number of attempts, not of repeats (default 3). */
  retries?: number;
}

export interface RetryableError {
  isRetryable: boolean;
  reason: string;
}

type Method = "get" | "post" | "put" | "delete";

const NETWORK_PATTERNS = [
  "network error",
  "timeout",
  "connection",
  "econnreset",
  "econnrefused",
  "etimedout",
  "enotfound",
  "socket hang up",
];

// An error object's message; a plain string (a native refusal) has none.
function messageOf(error: unknown): string {
  const message = (error as { message?: unknown } | null | undefined)?.message;
  return typeof message === "string" ? message : "";
}

function matchesNetworkPattern(error: unknown): boolean {
  const message = messageOf(error).toLowerCase();
  return NETWORK_PATTERNS.some((p) => message.includes(p));
}

const isSuccessStatus = (status: number) => status >= 200 && status <= 299;

export class HttpService {
  private baseURL = "";
  private readonly defaultTimeout = 15000;
  private readonly defaultRetries = 3;

  constructor(baseURL = "") {
    this.setBaseURL(baseURL);
  }

  setBaseURL(address: string): void {
    this.baseURL = address.endsWith("/") ? address.slice(0, -1) : address;
  }

  getBaseURL(): string {
    return this.baseURL;
  }

  /** An absolute http(s) address unchanged; anything else joined to the base with one "/". */
  buildURL(path: string): string {
    if (path.startsWith("http://") || path.startsWith("https://")) return path;
    return this.baseURL + (path.startsWith("/") ? path : "/" + path);
  }

  get<T = unknown>(path: string, options?: HttpOptions): Promise<AxiosResponse<T>> {
    return this.request<T>("get", path, undefined, options);
  }

  post<T = unknown>(path: string, body?: unknown, options?: HttpOptions): Promise<AxiosResponse<T>> {
    return this.request<T>("post", path, body, options);
  }

  put<T = unknown>(path: string, body?: unknown, options?: HttpOptions): Promise<AxiosResponse<T>> {
    return this.request<T>("put", path, body, options);
  }

  delete<T = unknown>(path: string, options?: HttpOptions): Promise<AxiosResponse<T>> {
    return this.request<T>("delete", path, undefined, options);
  }

  // Every attempt sends the same options, headers included (one correlation id per operation).
  private async request<T>(method: Method, path: string, body: unknown, options: HttpOptions = {}) {
    const { retries = this.defaultRetries, timeout = this.defaultTimeout, ...rest } = options;
    const url = this.buildURL(path);
    const config: AxiosRequestConfig = {
      ...rest,
      method,
      url,
      data: body,
      timeout,
      validateStatus: isSuccessStatus,
    };

    for (let attempt = 1; attempt <= retries; attempt++) {
      console.log(`[HttpService] ${method.toUpperCase()} ${url} (attempt ${attempt}/${retries})`);
      try {
        const response = await axios.request<T>(config);
        if (attempt > 1) console.log(`[HttpService] Request succeeded after ${attempt} attempts`);
        return response;
      } catch (error) {
        console.log(`[HttpService] Attempt ${attempt} failed:`, messageOf(error) || String(error));
        const verdict = this.isRetryableError(error, attempt, retries);
        if (!verdict.isRetryable) {
          console.log(`[HttpService] Not retrying: ${verdict.reason}`);
          throw error;
        }
        if (attempt < retries) {
          const delay = this.backoffDelay(attempt);
          console.log(`[HttpService] Retrying in ${delay}ms...`);
          await this.wait(delay);
        }
      }
    }
    console.log(`[HttpService] Request failed after ${retries} attempts`);
    throw new Error("Unknown error");
  }

  /** The retry test: the first matching rule decides. */
  isRetryableError(error: unknown, attempt: number, retries: number): RetryableError {
    if (attempt >= retries) return { isRetryable: false, reason: "Max retries reached" };
    if (axios.isAxiosError(error)) {
      const status = error.response?.status;
      if (status === undefined) return { isRetryable: true, reason: "Network error" };
      if (status >= 500) return { isRetryable: true, reason: "5xx server error" };
      if (status >= 400 && status <= 499) return { isRetryable: false, reason: "4xx client error (business logic)" };
      return { isRetryable: false, reason: `HTTP ${status} error` };
    }
    if (matchesNetworkPattern(error)) return { isRetryable: true, reason: "Network error pattern" };
    return { isRetryable: false, reason: "Unknown error type" };
  }

  /** About 1 s after the first failure, doubling, with a jitter of ±5 %. */
  backoffDelay(failedAttempt: number): number {
    const base = 1000 * 2 ** (failedAttempt - 1);
    const jitter = base * 0.1 * (Math.random() - 0.5);
    return Math.round(base + jitter);
  }

  protected wait(ms: number): Promise<void> {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  static isNetworkError(error: unknown): boolean {
    if (axios.isAxiosError(error)) {
      const status = error.response?.status;
      return status === undefined || status >= 500;
    }
    return matchesNetworkPattern(error);
  }

  static getNetworkErrorMessage(error: unknown): string {
    if (!HttpService.isNetworkError(error)) return "An error occurred. Please try again.";
    if (messageOf(error).toLowerCase().includes("timeout")) {
      return "Connection timeout detected. Please check your internet connection.";
    }
    return "Network connection issue detected. Please verify your internet connection.";
  }
}

export const httpService = new HttpService();
