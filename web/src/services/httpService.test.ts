import { AxiosError, type AxiosAdapter, type InternalAxiosRequestConfig } from "axios";
import settle from "axios/unsafe/core/settle.js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HttpService } from "./httpService";

// What the library's own adapters hand back: a settled response (the wrapper's status check decides), a
// time-out, or a network failure without a response.
type Answer = number | "timeout" | "network";

function scriptedAdapter(answers: Answer[]) {
  const calls: { at: number; config: InternalAxiosRequestConfig }[] = [];
  const adapter: AxiosAdapter = (config) => {
    calls.push({ at: Date.now(), config });
    const answer = answers.length > 1 ? answers.shift()! : answers[0];
    if (answer === "timeout") {
      return Promise.reject(new AxiosError(`timeout of ${config.timeout}ms exceeded`, "ECONNABORTED", config, {}));
    }
    if (answer === "network") return Promise.reject(new AxiosError("Network Error", "ERR_NETWORK", config, {}));
    return new Promise((resolve, reject) =>
      settle(resolve, reject, { status: answer, statusText: "", data: { status: answer }, headers: {}, config, request: {} }),
    );
  };
  return { adapter, calls };
}

describe("URL joining", () => {
  it.each([
    ["https://api.example", "/api/x", "https://api.example/api/x"],
    ["https://api.example", "api/x", "https://api.example/api/x"],
    ["https://api.example/", "api/x", "https://api.example/api/x"],
    ["https://api.example/", "/api/x", "https://api.example/api/x"],
    ["https://api.example/v2/", "health", "https://api.example/v2/health"],
    ["https://api.example", "http://other.example/a", "http://other.example/a"],
    ["https://api.example", "https://other.example/a?b=1", "https://other.example/a?b=1"],
    ["", "/health", "/health"],
  ])("base %s and path %s give %s", (base, path, url) => {
    const http = new HttpService(base);
    expect(http.buildURL(path)).toBe(url);
  });

  it("stores the base address without its trailing slash", () => {
    const http = new HttpService();
    http.setBaseURL("https://api.example/");
    expect(http.getBaseURL()).toBe("https://api.example");
  });
});

describe("attempts and back-off", () => {
  let logs: string[];

  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(Math, "random").mockReturnValue(0.75); // jitter +2.5 %
    logs = [];
    vi.spyOn(console, "log").mockImplementation((...parts: unknown[]) => void logs.push(parts.join(" ")));
  });
  afterEach(() => vi.useRealTimers());

  async function run(answers: Answer[], options: { retries?: number; timeout?: number } = {}) {
    const { adapter, calls } = scriptedAdapter(answers);
    const http = new HttpService("https://api.example");
    const outcome = http.get("/x", { adapter, ...options }).then(
      (response) => ({ resolved: response.status }),
      (error: unknown) => ({ rejected: error }),
    );
    await vi.runAllTimersAsync();
    const delays = calls.slice(1).map((c, i) => c.at - calls[i].at);
    return { outcome: await outcome, calls, delays };
  }

  it.each<[string, Answer[], number | undefined, number, number[], string]>([
    ["404 once", [404], undefined, 1, [], "Not retrying: 4xx client error (business logic)"],
    ["503 three times, about 1 s then 2 s apart", [503], undefined, 3, [1025, 2050], "Not retrying: Max retries reached"],
    ["a time-out on every attempt", ["timeout"], undefined, 3, [1025, 2050], "Not retrying: Max retries reached"],
    ["a 302 handed back, not repeated", [302], undefined, 1, [], "Not retrying: HTTP 302 error"],
    ["five attempts, 8 s before the fifth", [503], 5, 5, [1025, 2050, 4100, 8200], "Not retrying: Max retries reached"],
  ])("%s", async (_name, answers, retries, attempts, delays, verdict) => {
    const result = await run(answers, { retries });

    expect(result.calls).toHaveLength(attempts);
    expect(result.delays).toEqual(delays);
    expect(logs).toContain(`[HttpService] GET https://api.example/x (attempt ${attempts}/${retries ?? 3})`);
    expect(logs).toContain(`[HttpService] ${verdict}`);
    // The last attempt's own error, as the library made it.
    const error = (result.outcome as { rejected: AxiosError }).rejected;
    expect(error).toBeInstanceOf(AxiosError);
    if (answers[0] === "timeout") {
      expect(error.code).toBe("ECONNABORTED");
      expect(error.response).toBeUndefined();
    } else {
      expect(error.response?.status).toBe(answers[0]);
    }
  });

  it("gives every attempt the default time-out of 15 s, or the one asked for", async () => {
    expect((await run([200])).calls[0].config.timeout).toBe(15000);
    expect((await run([200], { timeout: 250 })).calls[0].config.timeout).toBe(250);
  });

  it("resolves with the first successful attempt after network failures and 5xx answers", async () => {
    const result = await run(["network", 502, 201, 500]);
    expect(result.outcome).toEqual({ resolved: 201 });
    expect(result.calls).toHaveLength(3);
    expect(logs).toContain("[HttpService] Request succeeded after 3 attempts");
  });

  it.each([0, -1])("with retries %i sends nothing and rejects with 'Unknown error'", async (retries) => {
    const result = await run([200], { retries });
    expect(result.calls).toHaveLength(0);
    expect((result.outcome as { rejected: Error }).rejected.message).toBe("Unknown error");
    expect(logs).toContain(`[HttpService] Request failed after ${retries} attempts`);
  });
});

describe("the retry test for errors the library did not make", () => {
  const http = new HttpService();
  it.each([
    [new Error("socket hang up"), 1, 3, { isRetryable: true, reason: "Network error pattern" }],
    [new Error("connect ECONNREFUSED 127.0.0.1:9"), 1, 3, { isRetryable: true, reason: "Network error pattern" }],
    [new TypeError("Cannot read properties of undefined"), 1, 3, { isRetryable: false, reason: "Unknown error type" }],
    ["a plain refusal", 1, 3, { isRetryable: false, reason: "Unknown error type" }],
    [new Error("socket hang up"), 3, 3, { isRetryable: false, reason: "Max retries reached" }],
  ])("%s on attempt %i of %i", (error, attempt, retries, verdict) => {
    expect(http.isRetryableError(error, attempt, retries)).toEqual(verdict);
  });
});

describe("network errors and their user texts", () => {
  const config = { headers: {} } as InternalAxiosRequestConfig;
  const answered = (status: number) =>
    new AxiosError("Request failed with status code " + status, "ERR_BAD_REQUEST", config, {}, {
      status,
      statusText: "",
      data: {},
      headers: {},
      config,
    });

  it.each([
    ["a 400 answer", answered(400), false, "An error occurred. Please try again."],
    ["a 404 answer", answered(404), false, "An error occurred. Please try again."],
    ["a 503 answer", answered(503), true, "Network connection issue detected. Please verify your internet connection."],
    ["a time-out", new AxiosError("timeout of 15000ms exceeded", "ECONNABORTED", config), true,
      "Connection timeout detected. Please check your internet connection."],
    ["no answer at all", new AxiosError("Network Error", "ERR_NETWORK", config), true,
      "Network connection issue detected. Please verify your internet connection."],
    ["another error naming a time-out", new Error("Request Timeout"), true,
      "Connection timeout detected. Please check your internet connection."],
    ["another error", new Error("quota exceeded"), false, "An error occurred. Please try again."],
    ["a plain string", "connection lost", false, "An error occurred. Please try again."],
  ])("%s", (_name, error, network, text) => {
    expect(HttpService.isNetworkError(error)).toBe(network);
    expect(HttpService.getNetworkErrorMessage(error)).toBe(text);
  });
});
