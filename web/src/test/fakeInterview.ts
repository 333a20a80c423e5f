// Tests' handle on the shared fake interview service (tests/e2e/fake_interview.py), started once by the global
// set-up. Each call of fakeInterview() takes a fresh tenant: its own script, log, object store and state, under
// its own base address, so test files running in parallel never see each other's requests.
//
//   const fake = await fakeInterview();
//   await fake.script("start_put", { status: 409 });
//   const { api } = await loadServices(fake.base);
//   ... await api.validateAccessCode(user) ...
//   const [put] = await fake.log("start_put");
//   expect(put.headers["x-correlation-id"]).toMatch(/^client-/);
import { inject, vi } from "vitest";

export interface FakeRequest {
  method: string;
  path: string;
  endpoint: string;
  params: Record<string, string>;
  query: Record<string, string[]>;
  /** Lower-case names. */
  headers: Record<string, string>;
  body: string;
  json: any;
  /** Unix ms. */
  time: number;
}

export interface ScriptedAnswer {
  status?: number;
  body?: unknown;
  text?: string;
  headers?: Record<string, string>;
  /** seconds */
  delay?: number;
  cors?: boolean;
  drop?: boolean;
  default?: boolean;
  repeat?: boolean;
}

export interface StoredObject {
  headers: Record<string, string>;
  size: number;
  body_base64: string;
}

export interface FakeInterview {
  /** The interview service's base address for this tenant. */
  readonly base: string;
  script(endpoint: string, ...answers: ScriptedAnswer[]): Promise<void>;
  log(endpoint?: string): Promise<FakeRequest[]>;
  objects(): Promise<Record<string, StoredObject>>;
  token(claims: Record<string, unknown>): Promise<string>;
  reset(): Promise<void>;
}

async function control<T>(base: string, command: string, body?: unknown): Promise<T> {
  const response = await fetch(`${base}/__control/${command}`, {
    method: body === undefined ? "GET" : "POST",
    headers: body === undefined ? undefined : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = (await response.json()) as T & { error?: string };
  if (!response.ok) throw new Error(`fake interview service: ${command}: ${answer.error ?? response.status}`);
  return answer;
}

export async function fakeInterview(): Promise<FakeInterview> {
  const name = "v" + Math.random().toString(36).slice(2, 12);
  const base = `${inject("fakeInterviewUrl")}/t/${name}`;
  await control(base, "reset", {});
  return {
    base,
    script: (endpoint, ...answers) => control(base, "script", { endpoint, answers }).then(() => undefined),
    log: (endpoint) =>
      control<{ requests: FakeRequest[] }>(base, endpoint ? `log?endpoint=${endpoint}` : "log").then((r) => r.requests),
    objects: () => control<{ objects: Record<string, StoredObject> }>(base, "objects").then((r) => r.objects),
    token: (claims) => control<{ token: string }>(base, "token", claims).then((r) => r.token),
    reset: () => control(base, "reset", {}).then(() => undefined),
  };
}

/** Sets the testing executable's page settings, as its document-start script would; removed after each test. */
export function setPageSettings(settings: Record<string, unknown>): void {
  Object.defineProperty(globalThis, "talvoroPageSettings", {
    value: Object.freeze({ ...settings }),
    configurable: true, // only so the test set-up can remove it; the app's object is not
    enumerable: false,
    writable: false,
  });
}

/**
 * Fresh instances of the services (new module instances) with the interview service at `apiBaseUrl` (through
 * the page settings), or with the build's own address (none in tests: mock mode) when it is undefined.
 */
export async function loadServices(apiBaseUrl?: string) {
  vi.resetModules();
  if (apiBaseUrl !== undefined) setPageSettings({ apiBaseUrl });
  const [api, tokens, http, config] = await Promise.all([
    import("../services/interviewApiService"),
    import("../services/authTokenService"),
    import("../services/httpService"),
    import("../services/configService"),
  ]);
  tokens.authTokenService.stopTokenCleanup();
  return {
    api: api.interviewApiService,
    tokens: tokens.authTokenService,
    http: http.httpService,
    config: config.configService,
  };
}
