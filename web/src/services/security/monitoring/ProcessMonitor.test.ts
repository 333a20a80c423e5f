import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as native from "../../../platform/native";
import { installFakeBridge, type FakeBridge } from "../../../test/fakeBridge";
import { CacheManager, cacheManager } from "../timers/CacheManager";
import { ProcessMonitor } from "./ProcessMonitor";

const scanOf = (...apps: string[]) => ({
  processCount: 100,
  timestamp: 1,
  violations: apps.map((a) => ({ detectedApp: a, rule: `prohibited_process_${a.toLowerCase()}`, timestamp: 1 })),
  windowCount: 0,
});

describe("ProcessMonitor", () => {
  let cache: CacheManager;
  let bridge: FakeBridge;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(10_000_000);
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge = installFakeBridge();
    cache = new CacheManager({ native, cleanupPeriodMs: 0 });
  });
  afterEach(() => vi.useRealTimers());

  it("maps an entry to a prohibited_app report", async () => {
    bridge.answer("scan_prohibited_processes", scanOf("Discord-4242"));
    const [v] = await new ProcessMonitor(true, false, { cache }).monitor();
    expect(v).toEqual({
      type: "prohibited_app",
      timestamp: 10_000_000,
      description: "Prohibited application detected: Discord-4242",
      evidence: {
        processName: "Discord-4242",
        windowTitle: "",
        pid: undefined,
        violationType: "prohibited_process_discord-4242",
        category: "discord-4242",
        detectedApp: "Discord-4242",
        scanTimestamp: 10_000_000,
      },
      blocked: false,
    });
  });

  it.each([
    [240_000, 1],
    [300_000, 1],
    [300_001, 2],
    [360_000, 2],
  ])("reports one app again only strictly after the cooldown: %i ms apart gives %i", async (gap, reports) => {
    bridge.answer("scan_prohibited_processes", scanOf("Slack"));
    const m = new ProcessMonitor(true, false, { cache });
    let n = (await m.monitor()).length;
    vi.advanceTimersByTime(gap);
    n += (await m.monitor()).length;
    expect(n).toBe(reports);
  });

  it("sends one consolidated report for more than five apps, and tracking survives until reset", async () => {
    const six = ["A", "B", "C", "D", "E", "F"];
    bridge.answer("scan_prohibited_processes", scanOf(...six));
    const m = new ProcessMonitor(true, false, { cache });
    const first = await m.monitor();
    expect(first).toHaveLength(7);
    expect(first[6]).toMatchObject({
      description: "Multiple prohibited applications detected: A, B, C, D, E, F",
      evidence: { consolidatedReport: true, totalApps: 6, detectedApps: six },
    });
    vi.advanceTimersByTime(15_000);
    expect(await m.monitor()).toEqual([]);
    m.resetTracking();
    vi.advanceTimersByTime(15_000);
    expect(await m.monitor()).toHaveLength(7);
  });

  it("reads only fresh scans, and nothing while disabled", async () => {
    bridge.answer("scan_prohibited_processes", scanOf("Slack"));
    const m = new ProcessMonitor(false, false, { cache });
    expect(await m.monitor()).toEqual([]);
    expect(bridge.commands()).toEqual([]);
    m.enable();
    m.resetTracking();
    expect(await m.monitor()).toHaveLength(1);
    m.resetTracking();
    expect(await m.monitor()).toEqual([]); // the same answer, from the cache
  });

  it("scanNow forces a scan and passes a refusal on as its error", async () => {
    bridge.answerOnce("scan_prohibited_processes", scanOf("Slack")).refuse("scan_prohibited_processes", "scan failed: /proc unreadable");
    const m = new ProcessMonitor(false, false, { cache });
    expect((await m.scanNow()).violations).toHaveLength(1);
    expect(await m.scanNow()).toMatchObject({ violations: [], error: "scan failed: /proc unreadable" });
    expect(bridge.commands()).toEqual(["scan_prohibited_processes", "scan_prohibited_processes"]);
  });

  afterAll(() => cacheManager.stopCleanup());
});
