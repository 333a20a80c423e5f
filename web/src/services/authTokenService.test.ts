import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { loadServices } from "../test/fakeInterview";
import { AuthTokenService, MAX_TOKEN_AGE_MS, TOKEN_STORAGE_KEY, type StoredTokenData } from "./authTokenService";

const NOW = Date.UTC(2025, 0, 6, 9, 30, 0, 500); // half a second into its second
const UUID = "5f0c6c1e-8d5e-4a39-9d55-0d5c1b1f7a10";
const EMAIL = "zoë.candidate@example.com"; // not ASCII: the payload is UTF-8
const DEVICE = "device-7fpnfr";

const b64url = (text: string) =>
  btoa(String.fromCharCode(...new TextEncoder().encode(text))).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");

function jwt(claims: Record<string, unknown>): string {
  return [b64url('{"alg":"HS256","typ":"JWT"}'), b64url(JSON.stringify(claims)), "c2lnbmF0dXJl"].join(".");
}

const claims = (extra: Record<string, unknown> = {}) => ({
  interview_uuid: UUID,
  candidate_email: EMAIL,
  device_fingerprint: DEVICE,
  iat: NOW / 1000 - 60,
  exp: NOW / 1000 + 3600,
  ...extra,
});

const stored = (): StoredTokenData | null => JSON.parse(sessionStorage.getItem(TOKEN_STORAGE_KEY) ?? "null");

let service: AuthTokenService;
let output: string[];

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  output = [];
  for (const level of ["log", "warn", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => {
      output.push(parts.map((p) => (typeof p === "string" ? p : JSON.stringify(p))).join(" "));
    });
  }
  service = new AuthTokenService();
});

afterEach(() => {
  service.destroy();
  vi.useRealTimers();
});

describe("accepting a token", () => {
  it("keeps the claims' times and a session-storage copy outside the app", async () => {
    const token = jwt(claims({ note: "~~~???>>>" })); // makes "-" and "_" appear in the payload
    expect(token.split(".")[1]).toMatch(/[-_]/);

    await expect(service.setToken(token, UUID, EMAIL, DEVICE)).resolves.toBe(true);

    const info = { token, interviewUuid: UUID, candidateEmail: EMAIL, deviceFingerprint: DEVICE,
      expiresAt: NOW + 3600000, issuedAt: NOW - 60000 };
    expect(service.getTokenInfo()).toEqual(info);
    expect(service.getAuthorizationHeader()).toBe(`Bearer ${token}`);
    expect(stored()).toEqual({ tokenInfo: info, storageTimestamp: NOW });
    expect(output).toContain("JWT token stored using sessionStorage fallback");
  });

  it.each([
    ["two parts", () => "aGVhZA.eyJ4IjoxfQ", "Invalid JWT token format"],
    ["four parts", () => jwt(claims()) + ".more", "Invalid JWT token format"],
    ["a payload that is not Base64url", () => "aGVhZA.%%%.c2ln", "Invalid JWT token format"],
    ["a payload that is not JSON", () => `aGVhZA.${b64url("not json")}.c2ln`, "Invalid JWT token format"],
    ["a payload that is not an object", () => `aGVhZA.${b64url("[1,2]")}.c2ln`, "Invalid JWT token format"],
    ["another interview", () => jwt(claims({ interview_uuid: "other" })), "JWT interview UUID mismatch"],
    ["the e-mail in other letter case", () => jwt(claims({ candidate_email: "Zoë.Candidate@example.com" })),
      "JWT candidate email mismatch"],
    ["another device", () => jwt(claims({ device_fingerprint: "device-1" })), "JWT device fingerprint mismatch"],
    ["`exp` the current second", () => jwt(claims({ exp: Math.floor(NOW / 1000) })), "JWT token has expired"],
    ["`exp` in the past", () => jwt(claims({ exp: NOW / 1000 - 3600 })), "JWT token has expired"],
  ])("refuses %s, keeping nothing", async (_name, token, log) => {
    await expect(service.setToken(token(), UUID, EMAIL, DEVICE)).resolves.toBe(false);
    expect(output.some((line) => line.startsWith(log))).toBe(true);
    expect(service.getToken()).toBeNull();
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull();
  });

  it("accepts `exp` one second ahead", async () => {
    await expect(service.setToken(jwt(claims({ exp: Math.floor(NOW / 1000) + 1 })), UUID, EMAIL, DEVICE)).resolves.toBe(true);
  });

  it("gives a token without `exp` six hours from acceptance and one without `iat` the moment of acceptance", async () => {
    const token = jwt(claims({ exp: undefined, iat: undefined }));
    await service.setToken(token, UUID, EMAIL, DEVICE);
    expect(service.getTokenInfo()).toMatchObject({ expiresAt: NOW + MAX_TOKEN_AGE_MS, issuedAt: NOW });
    expect(service.getTimeUntilExpiration()).toBe(MAX_TOKEN_AGE_MS);
    expect(service.isTokenExpiringWithin(MAX_TOKEN_AGE_MS - 1)).toBe(false);
    expect(service.isTokenExpiringWithin(MAX_TOKEN_AGE_MS)).toBe(true);
  });
});

describe("expiry", () => {
  it("answers the token until `expiresAt`, then none, and removes the stored copy on that read", async () => {
    const token = jwt(claims({ exp: NOW / 1000 + 10 }));
    await service.setToken(token, UUID, EMAIL, DEVICE);

    vi.setSystemTime(NOW + 9999);
    expect(service.getToken()).toBe(token);
    vi.setSystemTime(NOW + 10000);
    expect(service.getToken()).toBeNull();
    expect(output).toContain("JWT token has expired, clearing");
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull();
    expect(service.getTokenInfo()).toBeNull();
    expect(service.getTimeUntilExpiration()).toBeNull();
  });

  it("is found by the five-minute sweep without any read", async () => {
    await service.setToken(jwt(claims({ exp: NOW / 1000 + 60 })), UUID, EMAIL, DEVICE);
    await vi.advanceTimersByTimeAsync(5 * 60 * 1000 - 1);
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(output).toContain("Automatic token cleanup: removing expired token");
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull();
  });
});

describe("loading a stored copy", () => {
  const write = (expiresAt: number, storageTimestamp: number) =>
    sessionStorage.setItem(TOKEN_STORAGE_KEY, JSON.stringify({
      tokenInfo: { token: "a.b.c", interviewUuid: UUID, candidateEmail: EMAIL, deviceFingerprint: DEVICE, expiresAt,
        issuedAt: storageTimestamp },
      storageTimestamp,
    }));

  it.each([
    ["a fresh copy is loaded", NOW + 3600000, NOW - 1000, "a.b.c", "Loaded valid JWT token from storage"],
    ["an expired copy is removed", NOW, NOW - 1000, null, "Stored token has expired, clearing"],
    ["a copy older than 6 hours is removed, even before its expiry", NOW + 3600000, NOW - MAX_TOKEN_AGE_MS - 1, null,
      "Stored token is too old, clearing"],
  ])("%s", async (_name, expiresAt, storageTimestamp, token, log) => {
    write(expiresAt, storageTimestamp);
    await service.initialize();
    expect(service.getToken()).toBe(token);
    expect(output).toContain(log);
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY) !== null).toBe(token !== null);
  });

  it.each([
    ["no token", JSON.stringify({ tokenInfo: { expiresAt: NOW + 1000 }, storageTimestamp: NOW })],
    ["no expiry", JSON.stringify({ tokenInfo: { token: "a.b.c" }, storageTimestamp: NOW })],
  ])("counts a copy with %s as none", async (_name, text) => {
    sessionStorage.setItem(TOKEN_STORAGE_KEY, text);
    await service.initialize();
    expect(service.getToken()).toBeNull();
    expect(output).toContain("No valid stored token found");
  });

  it("removes a copy that is not JSON", async () => {
    sessionStorage.setItem(TOKEN_STORAGE_KEY, "{not json");
    await service.initialize();
    expect(output.some((l) => l.startsWith("Failed to load token from storage:"))).toBe(true);
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull();
  });
});

describe("inside the app", () => {
  it("stores in the keyring only, with the arguments the native side reads", async () => {
    const bridge = installFakeBridge().answer("store_jwt_token", { message: "JWT token stored successfully", success: true });
    const token = jwt(claims());
    await expect(service.setToken(token, UUID, EMAIL, DEVICE)).resolves.toBe(true);
    expect(bridge.callsOf("store_jwt_token").map((c) => c.args)).toEqual([{ token, email: EMAIL, interviewUuid: UUID }]);
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull();
  });

  it("falls back to session storage when the keyring refuses with a plain string", async () => {
    installFakeBridge().refuse("store_jwt_token", "Failed to store token: the keyring is locked");
    await expect(service.setToken(jwt(claims()), UUID, EMAIL, DEVICE)).resolves.toBe(true);
    expect(stored()?.tokenInfo.interviewUuid).toBe(UUID);
    expect(output.some((l) => l.includes(UUID) && l.includes("the keyring is locked"))).toBe(true);
  });

  it("clears memory and session storage at once, without waiting for the keyring", async () => {
    const bridge = installFakeBridge().refuse("store_jwt_token", "locked").answer("delete_jwt_token", () => new Promise(() => {}));
    await service.setToken(jwt(claims()), UUID, EMAIL, DEVICE);
    service.clearToken();
    expect(service.getToken()).toBeNull();
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull();
    expect(bridge.commands()).toEqual(["store_jwt_token", "delete_jwt_token"]);
  });

  it("loads the keyring's record, and goes on to session storage when the keyring refuses", async () => {
    installFakeBridge().answerOnce("retrieve_jwt_token", {
      token: "k.e.y", interview_uuid: UUID, email: EMAIL, timestamp: NOW / 1000 - 60,
      expires_at: new Date(NOW + 3600000).toISOString(),
    }).refuseOnce("retrieve_jwt_token", "Failed to deserialize token: bad");
    await service.initialize();
    expect(service.getTokenInfo()).toMatchObject({ token: "k.e.y", interviewUuid: UUID, candidateEmail: EMAIL,
      expiresAt: NOW + 3600000, issuedAt: NOW - 60000 });

    service.clearToken();
    installFakeBridge().refuse("retrieve_jwt_token", "Failed to deserialize token: bad").answer("delete_jwt_token", null);
    sessionStorage.setItem(TOKEN_STORAGE_KEY, JSON.stringify({
      tokenInfo: { token: "s.e.s", expiresAt: NOW + 1000 }, storageTimestamp: NOW,
    }));
    await service.initialize();
    expect(service.getToken()).toBe("s.e.s");
  });
});

it("never logs the token", async () => {
  const token = jwt(claims({ exp: NOW / 1000 + 5 }));
  installFakeBridge().refuse("store_jwt_token", "locked").answer("delete_jwt_token", null)
    .answer("retrieve_jwt_token", null);
  await service.setToken(token, UUID, EMAIL, DEVICE);
  await service.setToken(token, UUID, EMAIL, "device-other");
  await service.initialize();
  vi.setSystemTime(NOW + 6000);
  service.getToken();
  await vi.advanceTimersByTimeAsync(0);
  expect(output.length).toBeGreaterThan(3);
  expect(output.join("\n")).not.toContain(token.split(".")[1]);
});

it("forgets the token and its stored copy when the page unloads", async () => {
  const { tokens } = await loadServices();
  await tokens.setToken(jwt(claims()), UUID, EMAIL, DEVICE);
  expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).not.toBeNull();
  window.dispatchEvent(new Event("beforeunload"));
  expect(tokens.getToken()).toBeNull();
  expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull();
});
