import { afterEach, describe, expect, it, vi } from "vitest";
import { loadServices, setPageSettings } from "../test/fakeInterview";
import { ConfigService } from "./configService";

const quiet = () => {
  const warnings: unknown[][] = [];
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation((...parts: unknown[]) => void warnings.push(parts));
  return warnings;
};

describe("the settings", () => {
  it("throws on a chunk size above the upload limit, and keeps the merged value", () => {
    quiet();
    const config = new ConfigService();
    const limit = config.getConfig().maxUploadSize;

    expect(() => config.updateConfig({ chunkSize: limit + 1 })).toThrow(
      new Error("Configuration validation failed: Chunk size cannot be larger than max upload size"),
    );
    expect(config.getConfig().chunkSize).toBe(limit + 1);
    expect(config.getUploadConfig()).toEqual({ maxSize: limit, chunkSize: limit + 1, timeout: 30000 });
  });

  it("hands out copies, never its own record", () => {
    quiet();
    const config = new ConfigService();
    config.getConfig().apiUrl = "https://changed.example";
    expect(config.getConfig().apiUrl).toBe("");
  });

  it("takes the service address from the page settings when they name one", async () => {
    quiet();
    setPageSettings({ apiBaseUrl: "http://127.0.0.1:4321" });
    expect(new ConfigService().getApiConfig()).toEqual({ url: "http://127.0.0.1:4321" });
  });

  it.each([[42], [""], [null]])("ignores a page-settings address of %j", (value) => {
    quiet();
    setPageSettings({ apiBaseUrl: value });
    expect(new ConfigService().getApiConfig()).toEqual({ url: "" });
  });
});

describe("mock mode", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["no address", undefined, true],
    ["a localhost address", "http://localhost:8080", true],
    ["a loopback IP address", "http://127.0.0.1:9", false],
  ])("with %s", async (_name, address, mock) => {
    const warnings = quiet();
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    const xhrSpy = vi.spyOn(XMLHttpRequest.prototype, "send");
    const { api, config } = await loadServices(address);

    expect(config.isMockMode()).toBe(mock);
    expect(config.getStatus()).toMatchObject({ isMockMode: mock, hasApiUrl: address !== undefined });
    if (address === undefined) expect(warnings).toContainEqual(["Configuration warnings:", ["API URL not configured - using mock mode"]]);

    if (mock) {
      vi.useFakeTimers({ toFake: ["setTimeout", "Date"] });
      const signIn = api.validateAccessCode({ email: "a@b.c", name: "Ada", inviteCode: "My-TEST-code" });
      const refused = api.validateAccessCode({ email: "a@b.c", name: "Ada", inviteCode: "code" });
      await vi.advanceTimersByTimeAsync(1000);
      expect(await signIn).toMatchObject({ success: true, interview: { candidate_email: "a@b.c", candidate_name: "Ada" } });
      expect((await signIn).interview?.test.questions.map((q) => q.id)).toEqual(["q1", "q2", "q3"]);
      expect(await refused).toEqual({ success: false, error: "Invalid access code. Please check and try again." });
      expect(await api.healthCheck()).toEqual({ success: true, status: "mock" });
      expect(await api.requestInterviewSession("x", "a@b.c")).toMatchObject({
        success: true, token: expect.stringMatching(/^mock-jwt-token-\d+$/),
      });
      expect(fetchSpy).not.toHaveBeenCalled();
      expect(xhrSpy).not.toHaveBeenCalled();
    } else {
      // A real request, refused by the closed port.
      expect(await api.healthCheck()).toEqual({ success: false, error: "Service unavailable" });
      expect(xhrSpy).toHaveBeenCalled();
    }
  });
});
