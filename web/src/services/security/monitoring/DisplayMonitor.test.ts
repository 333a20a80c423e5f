import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as native from "../../../platform/native";
import { installFakeBridge, type FakeBridge } from "../../../test/fakeBridge";
import { CacheManager, cacheManager } from "../timers/CacheManager";
import { DisplayMonitor } from "./DisplayMonitor";

const displays = (n: number) => ({ allDisplays: Array.from({ length: n }, (_, id) => ({ id, name: `Display ${id + 1}` })) });

describe("DisplayMonitor", () => {
  let cache: CacheManager;
  let bridge: FakeBridge;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge = installFakeBridge();
    cache = new CacheManager({ native, cleanupPeriodMs: 0 });
  });
  afterEach(() => vi.useRealTimers());

  it("reports the change before multiple monitors, then only multiple on the next fresh read", async () => {
    bridge.answerOnce("get_display_info", displays(1)).answer("get_display_info", displays(2));
    const m = new DisplayMonitor(false, { cache });
    await m.initialize();
    expect(await m.monitor()).toEqual([]); // cached within 5 s
    vi.advanceTimersByTime(5000);
    const change = await m.monitor();
    expect(change.map((v) => v.type)).toEqual(["display_change_detected", "multiple_monitors_detected"]);
    expect(change[0]).toMatchObject({
      description: "Display configuration changed: 1 → 2 monitors",
      evidence: { previousCount: 1, currentCount: 2, becameCompliant: false, becameNonCompliant: true },
    });
    expect(change[1].description).toBe("2 monitors active. Single monitor mode required.");
    vi.advanceTimersByTime(5000);
    expect((await m.monitor()).map((v) => v.type)).toEqual(["multiple_monitors_detected"]);
  });

  it("trims the display lists in performance mode", async () => {
    bridge.answer("get_display_info", displays(2));
    const m = new DisplayMonitor(true, { cache });
    const [change, multiple] = await m.monitor();
    expect(change.evidence).toMatchObject({ previousCount: 0, allDisplays: 2, becameCompliant: false, becameNonCompliant: false });
    expect(multiple.evidence).toEqual({ displayCount: 2, allDisplays: [] });
  });

  it("reads compliance and a forced refresh sets the count", async () => {
    bridge.answerOnce("get_display_info", displays(1)).answer("get_display_info", displays(3));
    const m = new DisplayMonitor(false, { cache });
    expect(await m.checkCompliance()).toMatchObject({ isCompliant: true, displayCount: 1 });
    expect((await m.forceRefresh())?.displayCount).toBe(3);
    expect(m.getStats()).toEqual({ currentDisplayCount: 3, performanceMode: false, singleMonitorEnforced: false, isCompliant: false });
  });

  afterAll(() => cacheManager.stopCleanup());
});
