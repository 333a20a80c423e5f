import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeInterview } from "../test/fakeInterview";
import { PENDING_EXPLANATIONS_KEY, ViolationExplanationService } from "./violationExplanationService";

const UUID = "5b0c8f3e-7d1a-4e2b-9c6f-1a2b3c4d5e6f";
const BASE = "https://interviews.example.test";
const T0 = Date.UTC(2026, 0, 5, 10, 0, 0);

type Step = { status: number; statusText?: string; body?: unknown } | Error | "hang";
interface Sent {
  url: string;
  init: RequestInit;
  at: number;
}

// A fetch that answers the scripted steps in order; "hang" waits for the abort signal.
function scriptedFetch(...steps: Step[]) {
  const sent: Sent[] = [];
  const fetch = vi.fn(async (url: string, init: RequestInit) => {
    sent.push({ url, init, at: Date.now() });
    const step = steps.shift() ?? { status: 200, body: {} };
    if (step === "hang") {
      return new Promise<Response>((_resolve, reject) =>
        init.signal!.addEventListener("abort", () => reject(new DOMException("Fetch is aborted", "AbortError"))),
      );
    }
    if (step instanceof Error) throw step;
    const text = step.body === undefined ? "" : typeof step.body === "string" ? step.body : JSON.stringify(step.body);
    return new Response(text, { status: step.status, statusText: step.statusText ?? "" });
  });
  return { fetch, sent };
}

function service(fetch?: ReturnType<typeof scriptedFetch>["fetch"]) {
  const made = new ViolationExplanationService({ fetch: fetch as unknown as typeof globalThis.fetch, baseUrl: () => BASE + "/" });
  made.initialize(UUID, "tok.en.value");
  return made;
}

async function pendingWithText(s: ViolationExplanationService, id = "viol_1", text = "My cat walked on the keyboard") {
  s.createPendingExplanation(id, "clipboard_access");
  expect(s.updateExplanation(id, text)).toBe(true);
}

const stored = () => JSON.parse(localStorage.getItem(PENDING_EXPLANATIONS_KEY) ?? "[]");

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("pending explanations", () => {
  it("creates one entry per identifier, the newest at the end, with a ten-minute deadline", () => {
    const s = service();
    s.createPendingExplanation("viol_1", "prohibited_app");
    s.createPendingExplanation("viol_2", "clipboard_access");
    vi.setSystemTime(T0 + 5000);
    s.createPendingExplanation("viol_1", "window_focus_lost");
    expect(stored()).toEqual([
      { violationId: "viol_2", violationType: "clipboard_access", violationTimestamp: T0, deadline: T0 + 600000, submitted: false },
      { violationId: "viol_1", violationType: "window_focus_lost", violationTimestamp: T0 + 5000, deadline: T0 + 605000, submitted: false },
    ]);
  });

  it("keeps the first 150 characters of an update and refuses unknown or expired entries", () => {
    const s = service();
    s.createPendingExplanation("viol_1", "prohibited_app");
    expect(s.updateExplanation("viol_1", "x".repeat(151))).toBe(true);
    expect(s.getPendingExplanation("viol_1")!.explanation).toHaveLength(150);
    expect(s.updateExplanation("viol_none", "text")).toBe(false);
    vi.setSystemTime(T0 + 601000);
    expect(s.updateExplanation("viol_1", "late")).toBe(false);
    expect(console.warn).toHaveBeenCalledWith("Explanation deadline expired for violation:", "viol_1");
  });

  it("ten minutes and one second later: unavailable, expired, and refused", async () => {
    const { fetch } = scriptedFetch();
    const s = service(fetch);
    await pendingWithText(s);
    vi.setSystemTime(T0 + 601000);
    expect(s.isExplanationAvailable("viol_1")).toBe(false);
    expect(s.getTimeRemaining("viol_1")).toBe(0);
    expect(s.getTimeRemainingFormatted("viol_1")).toBe("Expired");
    expect(await s.submitExplanation("viol_1")).toEqual({ success: false, error: "Explanation deadline expired" });
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    [61_000, "2 minutes"],
    [60_000, "1 minute"],
    [1, "1 minute"],
    [600_000, "10 minutes"],
  ])("with %i ms left reads %s", (left, text) => {
    const s = service();
    s.createPendingExplanation("viol_1", "prohibited_app");
    vi.setSystemTime(T0 + 600000 - left);
    expect(s.getTimeRemainingFormatted("viol_1")).toBe(text);
  });

  it("initialize drops expired entries only; unreadable storage acts as an empty list", () => {
    const s = service();
    s.createPendingExplanation("viol_old", "prohibited_app");
    vi.setSystemTime(T0 + 300000);
    s.createPendingExplanation("viol_new", "prohibited_app");
    vi.setSystemTime(T0 + 700000);
    s.initialize(UUID, "t");
    expect(stored().map((e: { violationId: string }) => e.violationId)).toEqual(["viol_new"]);
    localStorage.setItem(PENDING_EXPLANATIONS_KEY, "{not json");
    expect(s.getPendingExplanation("viol_new")).toBeUndefined();
    expect(console.error).toHaveBeenCalledWith("Failed to parse pending explanations from localStorage:", expect.anything());
    s.clearAll();
    expect(localStorage.getItem(PENDING_EXPLANATIONS_KEY)).toBeNull();
  });
});

describe("submission checks", () => {
  it.each([
    ["no interview context", (s: ViolationExplanationService) => ((s as any).interviewUuid = null), "Service not initialized with interview context"],
    ["no entry", (s: ViolationExplanationService) => s.clearAll(), "No explanation found"],
    ["an empty explanation", (s: ViolationExplanationService) => s.createPendingExplanation("viol_1", "prohibited_app"), "No explanation found"],
    ["an expired entry", () => vi.setSystemTime(T0 + 600001), "Explanation deadline expired"],
  ])("refuses with %s", async (_name, arrange, error) => {
    const { fetch } = scriptedFetch();
    const s = service(fetch);
    await pendingWithText(s);
    arrange(s);
    expect(await s.submitExplanation("viol_1")).toEqual({ success: false, error });
    expect(fetch).not.toHaveBeenCalled();
  });

  it("sends one PUT outside the API prefix, and refuses a second submission", async () => {
    const { fetch, sent } = scriptedFetch({ status: 200, body: { success: true } });
    const s = service(fetch);
    await pendingWithText(s, "viol_1/../x?y");
    expect(await s.submitExplanation("viol_1/../x?y")).toEqual({ success: true });
    expect(sent).toHaveLength(1);
    expect(sent[0].url).toBe(`${BASE}/infractions/viol_1%2F..%2Fx%3Fy/explanation`);
    expect(sent[0].init.method).toBe("PUT");
    expect(sent[0].init.headers).toEqual({
      "Content-Type": "application/json",
      Authorization: "Bearer tok.en.value",
      "X-Correlation-ID": expect.stringMatching(/^client-\d+-\w+$/),
    });
    expect(JSON.parse(sent[0].init.body as string)).toEqual({
      explanation: "My cat walked on the keyboard",
      timestamp: T0,
      interview_uuid: UUID,
    });
    expect(s.getPendingExplanation("viol_1/../x?y")!.submitted).toBe(true);
    expect(await s.submitExplanation("viol_1/../x?y")).toEqual({ success: false, error: "Explanation already submitted" });
  });
});

describe("retries", () => {
  it("503, 503, 200: three attempts after waits of 1 s and 2 s, one correlation id, entry submitted", async () => {
    const { fetch, sent } = scriptedFetch({ status: 503, statusText: "Service Unavailable" }, { status: 503 }, { status: 200 });
    const s = service(fetch);
    await pendingWithText(s);
    const result = s.submitExplanation("viol_1");
    // an entry made while the submission runs survives its final store
    s.createPendingExplanation("viol_2", "prohibited_app");
    await vi.advanceTimersByTimeAsync(3000);
    expect(await result).toEqual({ success: true });
    expect(sent.map((r) => r.at - T0)).toEqual([0, 1000, 3000]);
    expect(new Set(sent.map((r) => (r.init.headers as Record<string, string>)["X-Correlation-ID"])).size).toBe(1);
    expect(stored().map((e: { violationId: string; submitted: boolean }) => [e.violationId, e.submitted])).toEqual([
      ["viol_1", true],
      ["viol_2", false],
    ]);
  });

  it.each([
    ["a JSON error field", { status: 400, body: { error: "Explanation too long" } }, "Explanation too long"],
    ["no JSON body", { status: 404, statusText: "Not Found", body: "<html>" }, "HTTP 404: Not Found"],
  ])("answers a 4xx with %s at once, without retrying", async (_name, step, error) => {
    const { fetch } = scriptedFetch(step, { status: 200 });
    const s = service(fetch);
    await pendingWithText(s);
    expect(await s.submitExplanation("viol_1")).toEqual({ success: false, error });
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(s.getPendingExplanation("viol_1")).toMatchObject({ submitted: false, explanation: "My cat walked on the keyboard" });
  });

  it.each([
    ["WebKit's TypeError", () => new TypeError("Load failed"), "Failed after 3 attempts: Load failed"],
    ["a 5xx", () => ({ status: 500, statusText: "Internal Server Error" }), "Failed after 3 attempts: HTTP 500: Internal Server Error"],
    ["another engine's text", () => new Error("Network request failed"), "Failed after 3 attempts: Network request failed"],
  ])("retries %s twice and answers the final text", async (_name, make, error) => {
    const { fetch, sent } = scriptedFetch(make() as Step, make() as Step, make() as Step);
    const s = service(fetch);
    await pendingWithText(s);
    const result = s.submitExplanation("viol_1");
    await vi.advanceTimersByTimeAsync(3000);
    expect(await result).toEqual({ success: false, error });
    expect(sent.map((r) => r.at - T0)).toEqual([0, 1000, 3000]);
    expect(s.getPendingExplanation("viol_1")!.submitted).toBe(false);
  });

  it("aborts an attempt after 10 s and retries it", async () => {
    const { fetch, sent } = scriptedFetch("hang", { status: 200 });
    const s = service(fetch);
    await pendingWithText(s);
    const result = s.submitExplanation("viol_1");
    await vi.advanceTimersByTimeAsync(9999);
    expect(sent).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1 + 1000);
    expect(await result).toEqual({ success: true });
    expect(sent.map((r) => r.at - T0)).toEqual([0, 11000]);
  });

  it("three aborted attempts answer the final text with the abort's message", async () => {
    const { fetch, sent } = scriptedFetch("hang", "hang", "hang");
    const s = service(fetch);
    await pendingWithText(s);
    const result = s.submitExplanation("viol_1");
    await vi.advanceTimersByTimeAsync(33000);
    expect(await result).toEqual({ success: false, error: "Failed after 3 attempts: Fetch is aborted" });
    expect(sent.map((r) => r.at - T0)).toEqual([0, 11000, 23000]);
  });

  it("does not retry an error that is not a network failure, nor past the deadline", async () => {
    const odd = scriptedFetch(new Error("Unexpected token"));
    const s = service(odd.fetch);
    await pendingWithText(s);
    expect(await s.submitExplanation("viol_1")).toEqual({ success: false, error: "Unexpected token" });
    expect(odd.fetch).toHaveBeenCalledTimes(1);

    const late = scriptedFetch({ status: 503 }, { status: 200 });
    const t = service(late.fetch);
    await pendingWithText(t, "viol_2");
    vi.setSystemTime(T0 + 599500); // the 1 s wait would end past the deadline
    const result = t.submitExplanation("viol_2");
    await vi.advanceTimersByTimeAsync(1000);
    expect(await result).toEqual({ success: false, error: "HTTP 503: " });
    expect(late.fetch).toHaveBeenCalledTimes(1);
  });
});

describe("against the fake interview service", () => {
  beforeEach(() => vi.useRealTimers());

  it("503, 503, 200 over real HTTP: the route without the API prefix, one correlation id, real waits", async () => {
    const fake = await fakeInterview();
    await fake.script("explanation", { status: 503, body: { detail: "busy" } }, { status: 503 });
    const s = new ViolationExplanationService({ baseUrl: () => fake.base });
    s.initialize(UUID, "tok.en.value");
    await pendingWithText(s, "viol_17_abc");
    // the fake's 503s carry a JSON `error` field: retried by their status all the same
    expect(await s.submitExplanation("viol_17_abc")).toEqual({ success: true });
    const log = await fake.log("explanation");
    expect(log.map((r) => `${r.method} ${r.path}`)).toEqual(Array(3).fill("PUT /infractions/viol_17_abc/explanation"));
    expect(log[1].time - log[0].time).toBeGreaterThanOrEqual(1000);
    expect(log[2].time - log[1].time).toBeGreaterThanOrEqual(2000);
    expect(new Set(log.map((r) => r.headers["x-correlation-id"])).size).toBe(1);
    expect(log[0].headers.authorization).toBe("Bearer tok.en.value");
    expect(log[0].json).toEqual({ explanation: "My cat walked on the keyboard", timestamp: expect.any(Number), interview_uuid: UUID });
  }, 15000);
});
