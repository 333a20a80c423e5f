// Holds the interview token: the JWT the interview service issues at sign-in. Its claims (read, not verified)
// must name the interview, the candidate and the device that signed in. A copy goes to the native keyring
// inside the application, or to session storage outside it or when the keyring refuses. The token is forgotten
// on expiry and whenever the page unloads. The token itself is never logged.
import { invoke, isInApp } from "../platform/native";
import { generateDeviceFingerprint } from "../utils/deviceFingerprint";

export interface TokenInfo {
  token: string;
  interviewUuid: string;
  candidateEmail: string;
  deviceFingerprint: string;
  /** ms since the epoch */
  expiresAt: number;
  /** ms since the epoch */
  issuedAt: number;
}

export interface StoredTokenData {
  tokenInfo: TokenInfo;
  storageTimestamp: number;
}

export interface JWTClaims {
  interview_uuid?: unknown;
  candidate_email?: unknown;
  device_fingerprint?: unknown;
  exp?: unknown;
  iat?: unknown;
  [claim: string]: unknown;
}

// The native keyring's record (retrieve_jwt_token).
interface NativeTokenRecord {
  token?: string;
  interview_uuid?: string;
  email?: string;
  timestamp?: number;
  expires_at?: string;
}

export const TOKEN_STORAGE_KEY = "talvoro_jwt_token";
export const MAX_TOKEN_AGE_MS = 6 * 60 * 60 * 1000;
export const CLEANUP_INTERVAL_MS = 5 * 60 * 1000;

/** The payload of a three-part JWT, or null. The signature is not checked: the service checks its own. */
export function parseJWTClaims(token: string): JWTClaims | null {
  try {
    const parts = token.split(".");
    if (parts.length !== 3) throw new Error("a JWT has three parts, this one " + parts.length);
    let payload = parts[1].replace(/-/g, "+").replace(/_/g, "/");
    while (payload.length % 4 !== 0) payload += "=";
    const binary = atob(payload);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const claims: unknown = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
    if (claims === null || typeof claims !== "object" || Array.isArray(claims)) {
      throw new Error("the payload is not a JSON object");
    }
    return claims as JWTClaims;
  } catch (error) {
    console.error("Failed to parse JWT claims:", error instanceof Error ? error.message : error);
    return null;
  }
}

const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export class AuthTokenService {
  private current: TokenInfo | null = null;
  private sweep: ReturnType<typeof setInterval> | null = null;

  constructor() {
    this.sweep = setInterval(() => this.sweepExpired(), CLEANUP_INTERVAL_MS);
  }

  /** Accepts the token when its claims match the sign-in, and stores a copy. Never throws. */
  async setToken(token: string, interviewUuid: string, candidateEmail: string, deviceFingerprint: string) {
    try {
      const claims = parseJWTClaims(token);
      if (!claims) {
        console.error("Invalid JWT token format");
        return false;
      }
      if (claims.interview_uuid !== interviewUuid) {
        console.error("JWT interview UUID mismatch");
        return false;
      }
      if (claims.candidate_email !== candidateEmail) {
        console.error("JWT candidate email mismatch");
        return false;
      }
      if (claims.device_fingerprint !== deviceFingerprint) {
        console.error("JWT device fingerprint mismatch", {
          expected: claims.device_fingerprint,
          actual: deviceFingerprint,
          claims,
        });
        return false;
      }
      const now = Date.now();
      if (claims.exp !== undefined && (!isFiniteNumber(claims.exp) || claims.exp <= now / 1000)) {
        console.error("JWT token has expired");
        return false;
      }
      const info: TokenInfo = {
        token,
        interviewUuid,
        candidateEmail,
        deviceFingerprint,
        expiresAt: isFiniteNumber(claims.exp) ? claims.exp * 1000 : now + MAX_TOKEN_AGE_MS,
        issuedAt: isFiniteNumber(claims.iat) ? claims.iat * 1000 : now,
      };
      this.current = info;
      if (!(await this.saveTokenToStorage(info))) {
        console.error("Failed to save token to storage for interview:", interviewUuid);
        return false;
      }
      console.log(
        "JWT token stored successfully for interview:",
        interviewUuid,
        deviceFingerprint,
        new Date(info.expiresAt).toISOString(),
      );
      return true;
    } catch (error) {
      console.error("Failed to store JWT token:", error instanceof Error ? error.message : error);
      return false;
    }
  }

  getToken(): string | null {
    if (!this.current) return null;
    if (Date.now() >= this.current.expiresAt) {
      console.log("JWT token has expired, clearing");
      this.clearToken();
      return null;
    }
    return this.current.token;
  }

  getTokenInfo(): TokenInfo | null {
    if (!this.current) return null;
    if (Date.now() >= this.current.expiresAt) {
      this.clearToken();
      return null;
    }
    return { ...this.current };
  }

  isTokenValid(): boolean {
    return this.getToken() !== null;
  }

  getAuthorizationHeader(): string | null {
    const token = this.getToken();
    return token === null ? null : `Bearer ${token}`;
  }

  clearToken(): void {
    this.current = null;
    if (isInApp()) {
      invoke("delete_jwt_token").then(
        () => console.log("JWT token cleared from secure storage"),
        (error: unknown) => console.warn("Error clearing token from secure storage:", error),
      );
    }
    try {
      sessionStorage.removeItem(TOKEN_STORAGE_KEY);
      console.log("JWT token cleared from sessionStorage");
    } catch (error) {
      console.warn("Failed to clear token from sessionStorage:", error);
    }
  }

  getTokenExpirationTime(): number | null {
    return this.current ? this.current.expiresAt : null;
  }

  getTimeUntilExpiration(): number | null {
    return this.current ? Math.max(0, this.current.expiresAt - Date.now()) : null;
  }

  isTokenExpiringWithin(ms: number): boolean {
    const left = this.getTimeUntilExpiration();
    return left !== null && left <= ms;
  }

  /** Loads a stored token (keyring first, then session storage). Never fails. */
  async initialize(): Promise<void> {
    try {
      await this.loadStoredToken();
    } catch (error) {
      console.error("Failed to load stored token during initialization:", error);
    }
  }

  stopTokenCleanup(): void {
    if (this.sweep !== null) clearInterval(this.sweep);
    this.sweep = null;
  }

  destroy(): void {
    this.stopTokenCleanup();
    this.clearToken();
  }

  private sweepExpired(): void {
    if (this.current && Date.now() >= this.current.expiresAt) {
      console.log("Automatic token cleanup: removing expired token");
      this.clearToken();
    }
  }

  private async saveTokenToStorage(info: TokenInfo): Promise<boolean> {
    if (isInApp()) {
      try {
        await invoke("store_jwt_token", {
          token: info.token,
          email: info.candidateEmail,
          interviewUuid: info.interviewUuid,
        });
        return true;
      } catch (error) {
        console.warn("Failed to store token in secure storage for interview:", info.interviewUuid, error);
      }
    }
    try {
      const stored: StoredTokenData = { tokenInfo: info, storageTimestamp: Date.now() };
      sessionStorage.setItem(TOKEN_STORAGE_KEY, JSON.stringify(stored));
      console.log("JWT token stored using sessionStorage fallback");
      return true;
    } catch (error) {
      console.error("Failed to save token to storage:", error);
      return false;
    }
  }

  private async loadStoredToken(): Promise<void> {
    if (isInApp()) {
      try {
        const record = await invoke<NativeTokenRecord | null>("retrieve_jwt_token");
        if (record && typeof record.token === "string" && record.token !== "") {
          const now = Date.now();
          const expiresAt = record.expires_at ? Date.parse(record.expires_at) : now + MAX_TOKEN_AGE_MS;
          const info: TokenInfo = {
            token: record.token,
            interviewUuid: record.interview_uuid ?? "",
            candidateEmail: record.email ?? "",
            deviceFingerprint: generateDeviceFingerprint(),
            expiresAt,
            issuedAt: isFiniteNumber(record.timestamp) ? record.timestamp * 1000 : now,
          };
          if (now < expiresAt) {
            this.current = info;
            console.log("Loaded valid JWT token from secure storage for interview:", info.interviewUuid);
            return;
          }
        }
      } catch (error) {
        console.warn("Failed to load token from secure storage:", error);
      }
    }

    try {
      const text = sessionStorage.getItem(TOKEN_STORAGE_KEY);
      if (text === null) return;
      const stored = JSON.parse(text) as Partial<StoredTokenData> | null;
      const info = stored?.tokenInfo;
      // A copy without its times could never expire: it counts as no token.
      if (
        !info ||
        typeof info.token !== "string" ||
        info.token === "" ||
        !isFiniteNumber(info.expiresAt) ||
        !isFiniteNumber(stored?.storageTimestamp)
      ) {
        console.log("No valid stored token found");
        return;
      }
      const now = Date.now();
      if (now >= info.expiresAt) {
        console.log("Stored token has expired, clearing");
        this.clearToken();
        return;
      }
      if (now - stored.storageTimestamp > MAX_TOKEN_AGE_MS) {
        console.log("Stored token is too old, clearing");
        this.clearToken();
        return;
      }
      this.current = { ...info };
      console.log("Loaded valid JWT token from storage");
    } catch (error) {
      console.warn("Failed to load token from storage:", error);
      this.clearToken();
    }
  }
}

export const authTokenService = new AuthTokenService();

// Every reload or close of the page forgets the token and removes its stored copies.
if (typeof window !== "undefined") window.addEventListener("beforeunload", () => authTokenService.destroy());
