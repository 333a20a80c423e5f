import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as native from "../../../platform/native";
import { installFakeBridge } from "../../../test/fakeBridge";
import { CacheManager, cacheManager, hashText } from "./CacheManager";

describe("CacheManager", () => {
  let cache: CacheManager;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(5_000_000);
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    cache = new CacheManager({ native });
  });
  afterEach(() => {
    cache.stopCleanup();
    cacheManager.stopCleanup();
    vi.useRealTimers();
  });

  it("hashes the JSON text as signed 32-bit h*31+c in base 36", () => {
    expect(hashText("{}")).toBe("31e");
    expect(hashText('{"displayCount":2,"hasMultipleMonitors":true}')).toBe("q718gg");
    expect(hashText('"hello world, this overflows"')).toBe("-opxr5v");
    expect(hashText('"é😀"')).toBe("1jjrg8");
  });

  it("misses at exactly the lifetime while clean-up at that age keeps the entry", async () => {
    const fetch = vi.fn(async () => ({ n: 1 }));
    await cache.get("k", fetch, 1000);
    vi.setSystemTime(5_000_999);
    expect(await cache.get("k", fetch, 1000)).toEqual({ data: { n: 1 }, fromCache: true, changed: false });
    vi.setSystemTime(5_001_000);
    expect(cache.cleanup()).toBe(0);
    expect(await cache.get("k", fetch, 1000)).toEqual({ data: { n: 1 }, fromCache: false, changed: false });
    expect(fetch).toHaveBeenCalledTimes(2);
    vi.setSystemTime(5_002_001);
    expect(cache.cleanup()).toBe(1);
  });

  it("marks a refetch changed only when the hash differs, unless detection is off", async () => {
    let value = 1;
    const fetch = async () => ({ value });
    expect((await cache.get("k", fetch, 10)).changed).toBe(true);
    vi.advanceTimersByTime(10);
    expect((await cache.get("k", fetch, 10)).changed).toBe(false);
    value = 2;
    vi.advanceTimersByTime(10);
    expect((await cache.get("k", fetch, 10)).changed).toBe(true);
    vi.advanceTimersByTime(10);
    expect((await cache.get("k", fetch, 10, false)).changed).toBe(true);
    expect(cache.hasChanged("k", { value: 2 })).toBe(false);
    expect(cache.hasChanged("nothing", { value: 2 })).toBe(true);
  });

  it("evicts the oldest of 51 entries, never one of this millisecond", () => {
    for (let i = 0; i < 51; i++) {
      cache.set(`k${i}`, i);
      vi.advanceTimersByTime(1);
    }
    expect(cache.getStats().totalEntries).toBe(50);
    expect(cache.getEntries().map((e) => e.key)).not.toContain("k0");
    const same = new CacheManager({ native, cleanupPeriodMs: 0 });
    for (let i = 0; i < 51; i++) same.set(`k${i}`, i);
    expect(same.getStats().totalEntries).toBe(51);
  });

  it("runs its own clean-up every 60 s until stopped", () => {
    cache.set("short", 1, 1000);
    vi.advanceTimersByTime(60_000);
    expect(cache.getStats().totalEntries).toBe(0);
    cache.set("short", 1, 1000);
    cache.stopCleanup();
    vi.advanceTimersByTime(120_000);
    expect(cache.getStats().totalEntries).toBe(1);
  });

  it.each([
    ["two records", { allDisplays: [{ id: 0 }, { id: 1 }], displayCount: 2 }, 2, true],
    ["no field", { displayCount: 3 }, 1, false],
    ["an empty list", { allDisplays: [] }, 1, false],
  ])("reads displays from get_display_info: %s", async (_name, answer, count, multiple) => {
    installFakeBridge().answer("get_display_info", answer);
    const { data } = await cache.getDisplayInfo();
    expect(data.displayCount).toBe(count);
    expect(data.hasMultipleMonitors).toBe(multiple);
  });

  it("shares a display answer for 5 s and a forced query fetches again", async () => {
    const bridge = installFakeBridge().answer("get_display_info", { allDisplays: [{ id: 0 }] });
    await cache.getDisplayInfo();
    vi.advanceTimersByTime(4999);
    expect((await cache.getDisplayInfo()).fromCache).toBe(true);
    expect((await cache.getDisplayInfo(true)).fromCache).toBe(false);
    expect(bridge.commands()).toEqual(["get_display_info", "get_display_info"]);
  });

  it("maps the native scan's entries and keeps a string refusal as the error", async () => {
    const bridge = installFakeBridge();
    bridge.answerOnce("scan_prohibited_processes", {
      processCount: 212,
      timestamp: 1,
      violations: [{ detectedApp: "vscode-probe", rule: "prohibited_process_code", timestamp: 1 }, { rule: "x" }],
      windowCount: 0,
    });
    const { data } = await cache.getProhibitedAppScan();
    expect(data).toEqual({
      violations: [
        {
          processName: "vscode-probe",
          windowTitle: "",
          violationType: "prohibited_process_code",
          category: "code",
          detectedApp: "vscode-probe",
          details: "Prohibited application detected: vscode-probe",
        },
      ],
      processCount: 212,
      windowCount: 0,
      timestamp: 5_000_000,
    });
    bridge.refuseOnce("scan_prohibited_processes", "Command scan_prohibited_processes not found");
    const refused = await cache.getProhibitedAppScan(true);
    expect(refused.data).toMatchObject({ violations: [], processCount: 0, error: "Command scan_prohibited_processes not found" });
    expect(bridge.commands()).toEqual(["scan_prohibited_processes", "scan_prohibited_processes"]);
  });

  it("answers the fallbacks outside the application without calling anything", async () => {
    expect((await cache.getDisplayInfo()).data).toMatchObject({ displayCount: 1, hasMultipleMonitors: false });
    expect((await cache.getDisplayInfo()).data.allDisplays[0]).toMatchObject({ id: 0, bounds: { x: 0, y: 0 } });
    expect((await cache.getProhibitedAppScan()).data).toEqual({ violations: [], processCount: 0, windowCount: 0, timestamp: 5_000_000 });
    expect((await cache.getProcessData()).data).toEqual({ processes: [], timestamp: 5_000_000, processCount: 0 });
    expect((await cache.getWindowData()).data).toEqual({ windows: [], timestamp: 5_000_000, windowCount: 0 });
  });

  it("reports statistics and sizes", async () => {
    expect(cache.getStats()).toMatchObject({ totalEntries: 0, hitRate: 0, oldestEntry: 5_000_000, newestEntry: 5_000_000 });
    cache.set("small", "x".repeat(10));
    cache.set("big", "x".repeat(600));
    await cache.get("small", async () => "", 30000);
    expect(cache.getEntries()).toEqual([
      { key: "small", age: 0, hitCount: 1, size: "24B" },
      { key: "big", age: 0, hitCount: 0, size: "1KB" },
    ]);
    expect(cache.getStats()).toMatchObject({ totalHits: 1, totalMisses: 0, hitRate: 100, memoryUsageMB: 0 });
    expect(cache.invalidatePattern(/^s/)).toBe(1);
  });
});
