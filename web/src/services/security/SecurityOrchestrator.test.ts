import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as native from "../../platform/native";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import type { EvidenceControl, RecordingControl, RecordingResult } from "./collaborators";
import { SecurityOrchestrator, type SecurityOrchestratorConfig } from "./SecurityOrchestrator";
import { CacheManager, cacheManager } from "./timers/CacheManager";
import { MonitoringScheduler, monitoringScheduler } from "./timers/MonitoringScheduler";
import type { SecurityViolationEventDetail } from "./types";

const NATIVE_STARTS = [
  "start_idle_monitoring",
  "start_clipboard_monitoring",
  "start_file_system_monitoring",
  "start_shortcuts_monitoring",
  "start_window_monitoring",
  "scan_browser_history",
  "check_suspicious_browser_activity",
];
const NATIVE_STOPS = [
  "stop_idle_monitoring",
  "stop_clipboard_monitoring",
  "stop_file_system_monitoring",
  "stop_shortcuts_monitoring",
  "stop_window_monitoring",
];

interface Rig {
  bridge: FakeBridge;
  log: string[];
  events: SecurityViolationEventDetail[];
  clipboardText: { value: string; reads: number };
  displays: { count: number };
  recordingStart: { result: () => Promise<RecordingResult | null | undefined> };
  make(config?: SecurityOrchestratorConfig): Promise<SecurityOrchestrator>;
  scheduler: MonitoringScheduler;
}

function rig(): Rig {
  const bridge = installFakeBridge();
  const log: string[] = [];
  const events: SecurityViolationEventDetail[] = [];
  const clipboardText = { value: "", reads: 0 };
  const displays = { count: 1 };
  const recordingStart = { result: async (): Promise<RecordingResult | null | undefined> => ({ success: true }) };
  for (const cmd of [...NATIVE_STARTS, ...NATIVE_STOPS, "enforce_fullscreen"]) {
    bridge.answer(cmd, () => {
      log.push(cmd);
      return cmd === "check_suspicious_browser_activity" ? [] : cmd === "scan_browser_history" ? { history: [] } : null;
    });
  }
  bridge.answer("get_display_info", () => {
    log.push("get_display_info");
    return { allDisplays: Array.from({ length: displays.count }, (_, id) => ({ id })) };
  });
  const recording: RecordingControl = {
    startContinuousRecording: () => {
      log.push("recording.start");
      return recordingStart.result();
    },
    stopContinuousRecording: async () => {
      log.push("recording.stop");
      return { success: true };
    },
  };
  const evidence: EvidenceControl = {
    recordViolation: (v) => {
      log.push(`evidence.record ${v.type}`);
      return "evidence-id-1";
    },
    getViolations: () => [],
    setInterviewContext: (uuid) => void log.push(`evidence.setContext ${uuid}`),
    clearInterviewContext: () => void log.push("evidence.clearContext"),
  };
  const listener = (e: Event) => events.push((e as CustomEvent<SecurityViolationEventDetail>).detail);
  document.addEventListener("securityViolation", listener);
  cleanups.push(() => document.removeEventListener("securityViolation", listener));
  const cache = new CacheManager({ native, cleanupPeriodMs: 0 });
  const scheduler = new MonitoringScheduler();
  return {
    bridge,
    log,
    events,
    clipboardText,
    displays,
    recordingStart,
    scheduler,
    async make(config = {}) {
      const o = new SecurityOrchestrator(config, {
        native,
        cache,
        scheduler,
        recording,
        evidence,
        clipboard: () => ({
          readText: async () => {
            clipboardText.reads++;
            return clipboardText.value;
          },
        }),
        supportEmail: "help@example.test",
      });
      await o.ready;
      log.length = 0;
      return o;
    },
  };
}

const cleanups: (() => void)[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
  for (const level of ["log", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(async () => {
  while (cleanups.length) cleanups.pop()!();
  document.body.innerHTML = "";
  vi.useRealTimers();
});

afterAll(() => {
  cacheManager.stopCleanup();
  monitoringScheduler.stop();
});


describe("SecurityOrchestrator start and stop", () => {
  it("starts the recording first and the native monitors in order, and answers success", async () => {
    const r = rig();
    const o = await r.make();
    cleanups.push(() => void o.stopMonitoring());
    expect(await o.startMonitoring("uuid-1", "placeholder")).toEqual({ success: true });
    // The display baseline comes from the cache, filled at construction.
    expect(r.log).toEqual(["recording.start", "evidence.setContext uuid-1", ...NATIVE_STARTS]);
    expect(r.bridge.callsOf("start_idle_monitoring")[0].args).toEqual({ thresholdMinutes: 5 });
    expect(r.bridge.callsOf("start_file_system_monitoring")[0].args).toEqual({ customPaths: null });
    expect(r.bridge.callsOf("scan_browser_history")[0].args).toEqual({ hoursBack: 24 });
    expect(r.bridge.callsOf("check_suspicious_browser_activity")[0].args).toEqual({ hoursBack: 6 });
    expect(r.events).toEqual([]);
    expect(r.scheduler.getStatus().isStarted).toBe(true);
  });

  it("stops the recording first and runs every stop step again when already inactive", async () => {
    const r = rig();
    const o = await r.make();
    await o.startMonitoring("uuid-1", "t");
    r.log.length = 0;
    await o.stopMonitoring();
    const stop = ["recording.stop", ...NATIVE_STOPS, "evidence.clearContext"];
    expect(r.log).toEqual(stop);
    expect(r.scheduler.getStatus().isStarted).toBe(false);
    r.log.length = 0;
    await o.stopMonitoring();
    expect(r.log).toEqual(stop);
  });

  it("answers a second start at once and sends nothing", async () => {
    const r = rig();
    const o = await r.make();
    cleanups.push(() => void o.stopMonitoring());
    await o.startMonitoring("uuid-1", "t");
    r.log.length = 0;
    expect(await o.startMonitoring("uuid-1", "t")).toEqual({ success: true });
    expect(r.log).toEqual([]);
  });

  it.each([
    ["no error", async () => ({ success: false }), "Recording failed: Failed to start video recording", "Failed to start video recording"],
    ["no result", async () => undefined, "Recording failed: Failed to start video recording", "Failed to start video recording"],
    ["its error", async () => ({ success: false, error: "no frames" }), "Recording failed: no frames", "no frames"],
    ["an exception", async () => Promise.reject(new Error("encoder died")), "Recording startup error: encoder died", "encoder died"],
  ])("blocks the start when the recording fails with %s", async (_name, result, answer, shown) => {
    const r = rig();
    const o = await r.make();
    r.recordingStart.result = result as () => Promise<RecordingResult | undefined>;
    const alerts: unknown[] = [];
    const onAlert = (e: Event) => alerts.push((e as CustomEvent).detail);
    document.addEventListener("recordingFailureAlert", onAlert);
    cleanups.push(() => document.removeEventListener("recordingFailureAlert", onAlert));
    expect(await o.startMonitoring("uuid-1", "t")).toEqual({ success: false, error: answer });
    expect(r.log).toEqual(["recording.start"]);
    expect(document.getElementById("recording-failure-alert")?.textContent).toContain(shown);
    expect(alerts).toEqual([{ error: shown, timestamp: 1_700_000_000_000 }]);
    expect(r.scheduler.getStatus().isStarted).toBe(false);
  });

  it("stops phase 1 at its first failure, still runs phase 2, and answers success", async () => {
    const r = rig();
    r.bridge.refuse("start_file_system_monitoring", "Failed to create file watcher: no inotify");
    const o = await r.make();
    cleanups.push(() => void o.stopMonitoring());
    expect(await o.startMonitoring("uuid-1", "t")).toEqual({ success: true });
    expect(r.bridge.commands().filter((c) => c.startsWith("start_") || c.includes("browser"))).toEqual([
      "start_idle_monitoring",
      "start_clipboard_monitoring",
      "start_file_system_monitoring",
      "start_window_monitoring",
      "scan_browser_history",
      "check_suspicious_browser_activity",
    ]);
    expect(console.warn).toHaveBeenCalledWith(
      "⚠️ Enhanced security monitoring Phase 1 failed to start:",
      "Failed to create file watcher: no inotify",
    );
  });

  it("reports suspicious browser activity from the start, with an identifier", async () => {
    const r = rig();
    const entries = [{ url: "https://answers.example/q", title: "solution", visit_count: 2, last_visit_time: 1, browser: "firefox" }];
    r.bridge.answer("check_suspicious_browser_activity", entries);
    const o = await r.make();
    cleanups.push(() => void o.stopMonitoring());
    await o.startMonitoring("uuid-1", "t");
    expect(r.events).toHaveLength(1);
    expect(r.events[0]).toMatchObject({
      type: "suspicious_browser_activity",
      description: "Detected 1 suspicious browser activities in last 6 hours",
      evidence: { suspicious_entries: entries, scan_period_hours: 6 },
      blocked: false,
    });
    expect(r.events[0].violationId).toMatch(/^viol_\d+_[0-9a-z]{1,9}$/);
  });

  it("sends each native start once for overlapping starts, and the stop leaves no focus listener", async () => {
    const r = rig();
    const o = await r.make();
    const [a, b] = await Promise.all([o.startMonitoring("uuid-1", "t"), o.startMonitoring("uuid-1", "t")]);
    expect(a).toEqual({ success: true });
    expect(b).toEqual({ success: true });
    expect(r.log.filter((c) => c === "recording.start")).toHaveLength(1);
    for (const cmd of NATIVE_STARTS) expect(r.bridge.callsOf(cmd)).toHaveLength(1);
    await o.stopMonitoring();
    window.dispatchEvent(new Event("blur"));
    vi.advanceTimersByTime(5000);
    window.dispatchEvent(new Event("focus"));
    expect(r.events).toEqual([]);
  });

  it("lets a start still running finish before a stop undoes it", async () => {
    const r = rig();
    const o = await r.make();
    const start = o.startMonitoring("uuid-1", "t");
    const stop = o.stopMonitoring();
    expect(await start).toEqual({ success: true });
    await stop;
    expect(r.log.indexOf("recording.stop")).toBeGreaterThan(r.log.indexOf("check_suspicious_browser_activity"));
    expect(r.scheduler.getStatus().isStarted).toBe(false);
    expect(o.getSecuritySummary().monitoringActive).toBe(false);
    window.dispatchEvent(new Event("blur"));
    vi.advanceTimersByTime(5000);
    window.dispatchEvent(new Event("focus"));
    expect(r.events).toEqual([]);
  });

  it("runs each check once per tick after start, stop, start", async () => {
    const r = rig();
    const o = await r.make();
    cleanups.push(() => void o.stopMonitoring());
    await o.startMonitoring("uuid-1", "t");
    await o.stopMonitoring();
    await o.startMonitoring("uuid-1", "t");
    expect(r.scheduler.getStatus().cycles.map((c) => c.tasksCount)).toEqual([1, 2, 2]);
    r.clipboardText.value = "a copied text that is long enough";
    r.clipboardText.reads = 0;
    await vi.advanceTimersByTimeAsync(2000);
    expect(r.clipboardText.reads).toBe(1);
    expect(r.events.map((e) => e.type)).toEqual(["clipboard_access"]);
  });
});

describe("SecurityOrchestrator focus listener", () => {
  it.each([
    [1999, 0],
    [2000, 1],
  ])("after %i ms away emits %i report, on return, stamped with the blur time", async (away, count) => {
    const r = rig();
    const o = await r.make();
    cleanups.push(() => void o.stopMonitoring());
    await o.startMonitoring("uuid-1", "t");
    const blurAt = Date.now();
    window.dispatchEvent(new Event("blur"));
    vi.advanceTimersByTime(away);
    expect(r.events).toEqual([]);
    window.dispatchEvent(new Event("focus"));
    expect(r.events).toHaveLength(count);
    if (count) {
      expect(r.events[0]).toMatchObject({
        type: "window_focus_lost",
        timestamp: blurAt,
        description: "Interview window lost focus - potential security breach",
        evidence: { focusLostAt: blurAt, focusReturnedAt: blurAt + away, durationMs: away, windowState: "unfocused" },
      });
    }
    window.dispatchEvent(new Event("focus"));
    expect(r.events).toHaveLength(count);
  });

  it("counts from the last blur when the window blurs twice", async () => {
    const r = rig();
    const o = await r.make();
    cleanups.push(() => void o.stopMonitoring());
    await o.startMonitoring("uuid-1", "t");
    window.dispatchEvent(new Event("blur"));
    vi.advanceTimersByTime(3000);
    window.dispatchEvent(new Event("blur"));
    vi.advanceTimersByTime(1000);
    window.dispatchEvent(new Event("focus"));
    expect(r.events).toEqual([]);
  });
});

describe("SecurityOrchestrator scheduled checks", () => {
  it("reports a display change then multiple monitors on a system run, and only from fresh data", async () => {
    const r = rig();
    const o = await r.make();
    cleanups.push(() => void o.stopMonitoring());
    await o.startMonitoring("uuid-1", "t");
    r.displays.count = 2;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(r.events.map((e) => e.type)).toEqual(["display_change_detected", "multiple_monitors_detected"]);
    await r.scheduler.runCycleNow("system"); // within the task interval: skipped
    expect(r.events).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(r.events.map((e) => e.type).slice(2)).toEqual(["multiple_monitors_detected"]);
  });

  it("asks for native full screen on every system run with one display under enforcement", async () => {
    const r = rig();
    const o = await r.make({ singleMonitorEnforced: true });
    cleanups.push(() => void o.stopMonitoring());
    await o.startMonitoring("uuid-1", "t");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(r.bridge.callsOf("enforce_fullscreen")).toHaveLength(2);
    expect(console.log).toHaveBeenCalledWith("Fullscreen mode enforced using native window");
  });

  it("reports a prohibited app with process monitoring on, and scans through the landed command", async () => {
    const r = rig();
    r.bridge.answer("scan_prohibited_processes", {
      processCount: 3,
      timestamp: 1,
      violations: [{ detectedApp: "Discord-77", rule: "prohibited_process_discord", timestamp: 1 }],
      windowCount: 0,
    });
    const o = await r.make({ processMonitoringEnabled: true });
    cleanups.push(() => void o.stopMonitoring());
    await o.startMonitoring("uuid-1", "t");
    await vi.advanceTimersByTimeAsync(30_000);
    const apps = r.events.filter((e) => e.type === "prohibited_app");
    expect(apps).toHaveLength(1);
    expect(apps[0].evidence).toMatchObject({ processName: "Discord-77", category: "discord", windowTitle: "" });
    r.bridge.refuse("scan_prohibited_processes", "Command scan_prohibited_processes not found");
    expect((await o.scanForProhibitedApps()).error).toBe("Command scan_prohibited_processes not found");
  });
});

describe("SecurityOrchestrator modes", () => {
  it("chooses the slower task intervals in performance mode at start", async () => {
    const r = rig();
    const o = await r.make({ performanceMode: true });
    cleanups.push(() => void o.stopMonitoring());
    await o.startMonitoring("uuid-1", "t");
    const times: number[] = [];
    const start = Date.now();
    for (let tick = 0; tick < 4; tick++) {
      const before = r.clipboardText.reads;
      await vi.advanceTimersByTimeAsync(2000);
      if (r.clipboardText.reads > before) times.push(Date.now() - start);
    }
    expect(times).toEqual([2000, 8000]);
  });

  it("switches the process task while monitoring is active", async () => {
    const r = rig();
    r.bridge.answer("scan_prohibited_processes", { processCount: 1, timestamp: 1, violations: [], windowCount: 0 });
    const o = await r.make();
    cleanups.push(() => void o.stopMonitoring());
    await o.startMonitoring("uuid-1", "t");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(r.bridge.callsOf("scan_prohibited_processes")).toHaveLength(0);
    o.enableProcessMonitoring();
    expect(o.isProcessMonitoringEnabled()).toBe(true);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(r.bridge.callsOf("scan_prohibited_processes")).toHaveLength(1);
  });
});

describe("SecurityOrchestrator construction and records", () => {
  it("gives each instance its own multiple-monitor report on a two-display machine", async () => {
    const r = rig();
    r.displays.count = 2;
    const a = new SecurityOrchestrator({}, { native, cache: new CacheManager({ native, cleanupPeriodMs: 0 }) });
    const b = new SecurityOrchestrator({}, { native, cache: new CacheManager({ native, cleanupPeriodMs: 0 }) });
    await Promise.all([a.ready, b.ready]);
    expect(r.events.map((e) => e.type)).toEqual(["multiple_monitors_detected", "multiple_monitors_detected"]);
    expect(r.events[0].description).toBe("Multiple monitors detected (2). Single monitor mode required for proctored interviews.");
    expect(r.events[0].violationId).not.toBe(r.events[1].violationId);
  });

  it("files a recorded violation with the evidence service without an event", async () => {
    const r = rig();
    const o = await r.make();
    const id = await o.recordViolation({ type: "poor_network", timestamp: 1, description: "slow", evidence: {}, blocked: true });
    expect(id).toBe("evidence-id-1");
    expect(r.log).toEqual(["evidence.record poor_network"]);
    expect(r.events).toEqual([]);
  });
});
