import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ClientThrottlingService } from "./ClientThrottlingService";

const U = "11111111-2222-3333-4444-555555555555";
let t: ClientThrottlingService;

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  vi.spyOn(console, "log").mockImplementation(() => {});
  t = new ClientThrottlingService();
});
afterEach(() => {
  t.destroy();
  vi.useRealTimers();
});

describe("violation rule", () => {
  it("checks the count before the spacing, and spaces from the last recorded violation", () => {
    expect(t.canUploadViolation(U, false)).toEqual({ allowed: true });
    t.recordUpload(U, false);
    vi.advanceTimersByTime(1000);
    // a refused attempt does not move the mark
    expect(t.canUploadViolation(U, false).allowed).toBe(false);
    vi.advanceTimersByTime(3200);
    expect(t.canUploadViolation(U, false)).toEqual({
      allowed: false,
      timeRemaining: 800,
      reason: "Rate limited: Wait 1 seconds between violations",
    });
    vi.advanceTimersByTime(800);
    expect(t.canUploadViolation(U, false)).toEqual({ allowed: true });
    for (let i = 1; i < 20; i++) t.recordUpload(U, false);
    // count 20 and within the spacing: the count's text wins
    expect(t.canUploadViolation(U, false)).toEqual({
      allowed: false,
      reason: "Session limit: Maximum 20 violations reached",
    });
    expect(t.canShowExplanation(U, false)).toBe(false);
  });

  it("rounds the wait up to whole seconds", () => {
    t.canUploadViolation(U, false);
    t.recordUpload(U, false);
    vi.advanceTimersByTime(1);
    expect(t.canUploadViolation(U, false).reason).toBe("Rate limited: Wait 5 seconds between violations");
    expect(t.canUploadViolation(U, false).timeRemaining).toBe(4999);
  });

  it("keeps photos apart from violations; the 11th photo is refused", () => {
    for (let i = 0; i < 10; i++) {
      expect(t.canUploadViolation(U, true).allowed).toBe(true);
      t.recordUpload(U, true);
    }
    expect(t.canUploadViolation(U, true)).toEqual({
      allowed: false,
      reason: "Session limit: Maximum 10 monitoring photos reached",
    });
    expect(t.canUploadViolation(U, false)).toEqual({ allowed: true });
    expect(t.getSessionStats(U)).toEqual({ violationCount: 0, photoCount: 10, lastViolationTime: 0 });
    expect(t.canShowExplanation(U, true)).toBe(false);
    expect(t.canShowExplanation(U, false)).toBe(true);
  });

  it("initializeSession resets the counts and the spacing of that interview only", () => {
    t.canUploadViolation(U, false);
    t.canUploadViolation("other", false);
    t.recordUpload(U, false);
    t.recordUpload("other", false);
    t.initializeSession(U);
    expect(t.canUploadViolation(U, false)).toEqual({ allowed: true });
    expect(t.canUploadViolation("other", false).allowed).toBe(false);
  });
});

describe("clean-up", () => {
  it("drops an interview's counts at the first clean-up after its first hour", () => {
    t.canUploadViolation(U, false);
    for (let i = 0; i < 20; i++) t.recordUpload(U, false);
    vi.advanceTimersByTime(3_600_000); // exactly one hour old at this tick: kept
    expect(t.getSessionStats(U).violationCount).toBe(20);
    vi.advanceTimersByTime(60_000);
    expect(t.getSessionStats(U).violationCount).toBe(0);
    expect(console.log).toHaveBeenCalledWith("[CLIENT_THROTTLING] Cleaned up 1 expired sessions");
    expect(t.canUploadViolation(U, false)).toEqual({ allowed: true });
  });

  it("the module instance starts its timer at load; destroy stops it", async () => {
    vi.resetModules();
    const { clientThrottlingService: s } = await import("./ClientThrottlingService");
    s.canUploadViolation(U, false);
    s.recordUpload(U, false);
    vi.advanceTimersByTime(3_660_000);
    expect(s.getSessionStats(U).violationCount).toBe(0);
    s.destroy();
    expect(vi.getTimerCount()).toBe(1); // only this test's own instance
  });
});

describe("isRoutineMonitoring", () => {
  it.each([
    ["screenshot_upload", { captureReason: "interview_start" }, true],
    ["screenshot_upload", { captureReason: "interview_end" }, true],
    ["screenshot_upload", { captureReason: "time_interval" }, true],
    ["screenshot_upload", { captureMethod: "general_interview_monitoring" }, true],
    ["screenshot_upload", { captureReason: "other", captureMethod: "webcam" }, false],
    ["screenshot_upload", undefined, false],
    ["tab_switch", { captureReason: "time_interval" }, true],
    ["tab_switch", { captureReason: "interview_start" }, false],
    ["tab_switch", { captureMethod: "general_interview_monitoring" }, false],
    ["tab_switch", undefined, false],
  ])("%s with %o is %s", (type, metadata, expected) => {
    expect(t.isRoutineMonitoring(type, metadata)).toBe(expected);
  });
});
