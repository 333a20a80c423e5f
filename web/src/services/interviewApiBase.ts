// The interview API client's foundation: the service address, the request headers (interview token,
// correlation id), the token it holds and the 401 policy. The operations live in interviewApiUploads.ts and
// interviewApiService.ts.
//
// The interview token and the Authorization header are never logged.
import axios, { type AxiosRequestConfig } from "axios";
import type { SubmissionResponse } from "../types/interview";
import { generateDeviceFingerprint } from "../utils/deviceFingerprint";
import { authTokenService, type TokenInfo } from "./authTokenService";
import { configService } from "./configService";
import { httpService } from "./httpService";

export const AUTH_FAILURE_WINDOW_MS = 300000;
const EXPIRY_WARNING_MS = 5 * 60 * 1000;
const SESSION_EXPIRED_TEXT =
  "Session expired after multiple authentication failures. Please restart the interview with your access code.";
const AUTH_FAILED_TEXT =
  "Authentication failed. Please try again. If the problem persists, you may need to restart the interview.";

// An interview UUID comes from the candidate's access code: it never changes the shape of the path. Slashes,
// "?" and "#" are escaped; a segment of dots alone would still be a parent step, so it is refused (throws).
export function seg(value: string): string {
  if (/^\.{0,2}$/.test(value)) throw new Error(`not a path segment: "${value}"`);
  return encodeURIComponent(value);
}
export const interviewPath = (uuid: string, rest = "") => `/api/candidate/interviews/${seg(uuid)}${rest}`;
export const fail = (error: string) => ({ success: false as const, error });

export type Headers = Record<string, string>;

export abstract class InterviewApiBase {
  protected readonly baseURL: string;
  private apiKey: string | null = null;
  private jwtToken: string | null = null;
  protected currentInterviewUuid: string | null = null;
  private authFailureCount = 0;
  private lastAuthFailure = 0;

  constructor() {
    this.baseURL = configService.getApiConfig().url.replace(/\/$/, "");
    httpService.setBaseURL(this.baseURL);
    if (this.mock) console.warn("InterviewApiService initialized in mock mode");
    else console.log("InterviewApiService initialized with production API");
  }

  protected get mock(): boolean {
    return configService.isMockMode();
  }

  /** The request headers of one operation, built once and used by each of its attempts. */
  getHeaders(includeAuth = true): Headers {
    const headers: Headers = { "Content-Type": "application/json" };
    if (includeAuth) {
      const bearer = authTokenService.getAuthorizationHeader();
      if (bearer) headers.Authorization = bearer;
      else if (this.jwtToken) headers.Authorization = `Bearer ${this.jwtToken}`;
      else if (this.apiKey) headers["X-API-Key"] = this.apiKey;
      else console.warn("[InterviewAPI] No interview token or API key: expect 401/403 answers");
    }
    headers["X-Correlation-ID"] = `client-${Date.now()}-${Math.random().toString(36).substring(2, 11)}`;
    return headers;
  }

  // One request through the HTTP library, without the wrapper's repeats. A time-out of 0 is none.
  protected direct<T>(method: string, path: string, timeout: number, extra: AxiosRequestConfig = {}) {
    return axios.request<T>({ method, url: this.baseURL + path, timeout, headers: this.getHeaders(), ...extra });
  }

  // ---- the token ----------------------------------------------------------------------------------------

  /** Hands the token to the token service; a token it refuses is kept here as the legacy copy. */
  async setInterviewToken(token: string, interviewUuid?: string, candidateEmail?: string): Promise<void> {
    if (interviewUuid && candidateEmail) {
      const fingerprint = generateDeviceFingerprint();
      if (await authTokenService.setToken(token, interviewUuid, candidateEmail, fingerprint)) {
        console.log("Interview JWT token stored securely");
        this.currentInterviewUuid = interviewUuid;
        return;
      }
    }
    this.jwtToken = token;
    this.currentInterviewUuid = interviewUuid ?? null;
    console.log("Interview JWT token updated (legacy storage)");
  }

  clearInterviewToken(): void {
    authTokenService.clearToken();
    this.jwtToken = null;
    this.currentInterviewUuid = null;
    console.log("Interview JWT token cleared");
  }

  isTokenValid(): boolean {
    return authTokenService.isTokenValid() || this.jwtToken !== null;
  }

  getTokenInfo(): TokenInfo | null {
    return authTokenService.getTokenInfo();
  }

  isTokenExpiringSoon(): boolean {
    return authTokenService.isTokenExpiringWithin(EXPIRY_WARNING_MS);
  }

  getCurrentInterviewUuid(): string | null {
    return this.currentInterviewUuid;
  }

  setAuthToken(key: string): void {
    this.apiKey = key;
    console.log("Authentication token updated");
  }

  clearAuth(): void {
    this.apiKey = null;
    console.log("Authentication cleared");
  }

  /** The 401 policy: a second 401 within five minutes ends the session. */
  handleAuthError(_error: unknown, context?: string): SubmissionResponse {
    const now = Date.now();
    if (now - this.lastAuthFailure > AUTH_FAILURE_WINDOW_MS) this.authFailureCount = 0;
    this.authFailureCount += 1;
    this.lastAuthFailure = now;
    console.warn(`JWT auth failure #${this.authFailureCount} in context: ${context ?? "unknown"}`);
    if (this.authFailureCount >= 2) {
      this.clearInterviewToken();
      this.authFailureCount = 0;
      return fail(SESSION_EXPIRED_TEXT);
    }
    return fail(AUTH_FAILED_TEXT);
  }
}
