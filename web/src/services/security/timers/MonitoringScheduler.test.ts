import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MonitoringScheduler, type MonitoringTask } from "./MonitoringScheduler";

function task(id: string, handler: MonitoringTask["handler"], interval = 0): MonitoringTask {
  return { id, name: id, handler, interval, priority: "normal" };
}

describe("MonitoringScheduler", () => {
  let log: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
    log = vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => vi.useRealTimers());

  it("refuses an unknown cycle at addTask and runCycleNow", () => {
    const s = new MonitoringScheduler();
    expect(() => s.addTask("nightly", task("a", () => {}))).toThrow("Monitoring cycle 'nightly' not found");
    expect(() => s.runCycleNow("nightly")).toThrow("Cycle 'nightly' not found");
  });

  it("gives timers only to populated cycles, first tick one period after start", async () => {
    const s = new MonitoringScheduler();
    const runs: number[] = [];
    s.addTask("maintenance", task("m", () => void runs.push(Date.now())));
    s.start();
    const lines = log.mock.calls.map((c: unknown[]) => c[0]);
    expect(lines).toContain("Skipping empty cycle: critical");
    expect(lines).toContain("Skipping empty cycle: system");
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(runs).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs).toEqual([1_060_000]);
    s.stop();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("doubles the periods when performance mode comes on while started", async () => {
    const s = new MonitoringScheduler();
    const runs: number[] = [];
    s.addTask("critical", task("c", () => void runs.push(Date.now())));
    s.start();
    s.enablePerformanceMode();
    await vi.advanceTimersByTimeAsync(3999);
    expect(runs).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs).toEqual([1_004_000]);
    s.disablePerformanceMode();
    await vi.advanceTimersByTimeAsync(2000);
    expect(runs).toEqual([1_004_000, 1_006_000]);
    s.stop();
  });

  it("runs a task only when its own interval has passed, with no tolerance", async () => {
    const s = new MonitoringScheduler();
    let runs = 0;
    s.addTask("critical", task("c", () => void runs++, 5000));
    await s.runCycleNow("critical");
    vi.setSystemTime(1_004_999);
    await s.runCycleNow("critical");
    expect(runs).toBe(1);
    vi.setSystemTime(1_005_000);
    await s.runCycleNow("critical");
    expect(runs).toBe(2);
  });

  it("disables a task after five failures in a row, and only in a row", async () => {
    const s = new MonitoringScheduler();
    const script = [false, false, false, false, true, false, false, false, false];
    let i = 0;
    s.addTask("critical", task("flaky", () => {
      if (!script[i++]) throw new Error("boom");
    }));
    s.addTask("critical", task("dies", () => Promise.reject(new Error("down"))));
    for (let n = 0; n < 9; n++) await s.runCycleNow("critical");
    const tasks = s.getStatus().cycles[0].tasks;
    expect(tasks.find((t) => t.id === "flaky")).toMatchObject({ enabled: true, errorCount: 4 });
    expect(tasks.find((t) => t.id === "dies")).toMatchObject({ enabled: false, errorCount: 5 });
    expect(s.getStats().errorCount).toBe(8 + 5);
  });

  it("skips ticks while a task never settles, and other cycles go on", async () => {
    const s = new MonitoringScheduler();
    let systemRuns = 0;
    s.addTask("critical", task("stuck", () => new Promise(() => {})));
    s.addTask("system", task("sys", () => void systemRuns++));
    s.start();
    await vi.advanceTimersByTimeAsync(60_000);
    const warns = (console.warn as unknown as { mock: { calls: unknown[][] } }).mock.calls.map((c) => c[0]);
    expect(warns.filter((w) => w === "Cycle 'critical' still running, skipping this iteration")).toHaveLength(29);
    expect(systemRuns).toBe(2);
    s.stop();
  });

  it("keeps tasks and counters over stop and start, and a removed task stops running", async () => {
    const s = new MonitoringScheduler();
    let runs = 0;
    s.addTask("critical", task("c", () => void runs++));
    s.start();
    s.start();
    expect(console.warn).toHaveBeenCalledWith("Monitoring scheduler already started");
    await vi.advanceTimersByTimeAsync(2000);
    s.stop();
    s.start();
    await vi.advanceTimersByTimeAsync(2000);
    expect(runs).toBe(2);
    expect(s.removeTask("c")).toBe(true);
    expect(s.removeTask("c")).toBe(false);
    await vi.advanceTimersByTimeAsync(2000);
    expect(runs).toBe(2);
    expect(s.getStats()).toMatchObject({ totalRuns: 3, cyclesCount: 3, tasksCount: 0, cpuSavings: 0 });
    s.stop();
  });

  it("reports cpu savings over all cycles, empty ones too", () => {
    const s = new MonitoringScheduler();
    for (const id of ["a", "b", "c", "d", "e", "f"]) s.addTask("critical", task(id, () => {}));
    expect(s.getStats().cpuSavings).toBe(50);
    expect(s.setTaskEnabled("b", false)).toBe(true);
    expect(s.setTaskEnabled("zz", false)).toBe(false);
  });
});
