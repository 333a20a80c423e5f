import { act, fireEvent, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { captureDownloads } from "../test/captureDownloads";
import { LogLevel, useDebugLogger, type UseDebugLoggerOptions } from "./useDebugLogger";

const T0 = Date.UTC(2025, 0, 6, 9, 0, 0);

function logger(options: UseDebugLoggerOptions = {}) {
  return renderHook(() => useDebugLogger(options)).result;
}

let out: Record<"debug" | "info" | "warn" | "error", ReturnType<typeof vi.spyOn>>;

beforeEach(() => {
  out = {
    debug: vi.spyOn(console, "debug").mockImplementation(() => {}),
    info: vi.spyOn(console, "info").mockImplementation(() => {}),
    warn: vi.spyOn(console, "warn").mockImplementation(() => {}),
    error: vi.spyOn(console, "error").mockImplementation(() => {}),
  };
});

describe("useDebugLogger", () => {
  it("drops entries below the level or outside the categories before storing or mirroring", () => {
    const r = logger();
    const boom = new Error("boom");
    act(() => {
      r.current.debug("INTERVIEW", "too quiet");
      r.current.error("SECURITY", "not a configured category", boom);
      r.current.warn("INTERVIEW", "kept");
      r.current.info("LANGUAGE", "with context", { language: "go" });
      r.current.error("AUDIT", "failed", boom, { step: 2 });
    });
    const logs = r.current.debugState.logs;
    expect(logs.map((l) => [l.level, l.category, l.message])).toEqual([
      [LogLevel.WARN, "INTERVIEW", "kept"],
      [LogLevel.INFO, "LANGUAGE", "with context"],
      [LogLevel.ERROR, "AUDIT", "failed"],
    ]);
    expect(out.debug).not.toHaveBeenCalled();
    expect(out.warn.mock.calls).toEqual([["[INTERVIEW] kept"]]);
    expect(out.info.mock.calls).toEqual([["[LANGUAGE] with context", { context: { language: "go" }, error: undefined }]]);
    expect(out.error.mock.calls).toEqual([["[AUDIT] failed", { context: { step: 2 }, error: boom }]]);
    expect(r.current.debugState.errors.map((e) => e.category)).toEqual(["AUDIT"]);
  });

  it("numbers error reports per logger, and makes none for an error without an error object", () => {
    const first = logger({ autoShowErrors: false });
    act(() => {
      first.current.error("INTERVIEW", "no object");
      first.current.error("INTERVIEW", "one", new Error("e1"));
      first.current.error("INTERVIEW", "two", new Error("e2"));
    });
    expect(first.current.debugState.logs).toHaveLength(3);
    expect(first.current.debugState.errors).toMatchObject([
      { id: "error_1", context: {}, isVisible: false, isResolved: false },
      { id: "error_2" },
    ]);
    const second = logger();
    act(() => second.current.error("INTERVIEW", "again", new Error("e3")));
    expect(second.current.debugState.errors).toMatchObject([{ id: "error_1", isVisible: true }]);
  });

  it("keeps at most maxLogs entries, dropping the oldest", () => {
    const r = logger({ maxLogs: 3, mirrorToConsole: false });
    act(() => {
      for (let i = 1; i <= 5; i++) r.current.info("INTERVIEW", `m${i}`);
    });
    expect(r.current.debugState.logs.map((l) => l.message)).toEqual(["m3", "m4", "m5"]);
    expect(out.info).not.toHaveBeenCalled();
  });

  it("records measurements even though the timers' own lines are filtered out", () => {
    // React reads the clock too: the test sets it before each timer call.
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    const r = logger();
    const time = (op: string, start: number, end: number) => {
      clock = start;
      act(() => r.current.startPerformanceTimer(op));
      clock = end;
      act(() => r.current.endPerformanceTimer(op));
    };
    time("load", 10, 30.25);
    time("render", 40, 41.5);
    time("save", 50, 70.25);
    act(() => r.current.endPerformanceTimer("save")); // already finished: a warning, nothing recorded

    expect(r.current.debugState.logs).toEqual([]); // "PERFORMANCE" is not a configured category
    expect(r.current.debugState.performanceMetrics.map((m) => m.operation)).toEqual(["load", "render", "save"]);
    expect(r.current.getPerformanceStats()).toMatchObject({
      totalOperations: 3,
      avgDuration: 14,
      maxDuration: 20.25,
      minDuration: 1.5,
      slowestOperation: { operation: "load" }, // the first of two equal maxima
      fastestOperation: { operation: "render" },
    });

    const withPerf = logger({ categories: ["PERFORMANCE"], logLevel: "DEBUG", mirrorToConsole: false });
    clock = 0;
    act(() => withPerf.current.startPerformanceTimer("x"));
    clock = 12.345;
    act(() => withPerf.current.endPerformanceTimer("x"));
    act(() => withPerf.current.endPerformanceTimer("x"));
    expect(withPerf.current.debugState.logs.map((l) => l.message)).toEqual([
      "Started timing: x",
      "Completed: x (12.35ms)",
      "No start time found for operation: x",
    ]);

    const off = logger({ enablePerformanceTracking: false });
    act(() => off.current.startPerformanceTimer("x"));
    act(() => off.current.endPerformanceTimer("x"));
    expect(off.current.debugState.performanceMetrics).toEqual([]);
    expect(off.current.getPerformanceStats()).toBeNull();
  });

  it("toggles the panel on Ctrl/Cmd+Shift+D and exports on Ctrl/Cmd+Shift+E, suppressing the default", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(T0);
    const downloads = captureDownloads();
    const r = logger({ categories: ["INTERVIEW", "DEBUG"], mirrorToConsole: false });
    act(() => r.current.info("INTERVIEW", "hello", { q: 1 }));

    const press = (init: KeyboardEventInit) => {
      const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
      act(() => {
        window.dispatchEvent(e);
      });
      return e.defaultPrevented;
    };
    expect(press({ key: "D", ctrlKey: true, shiftKey: true })).toBe(true);
    expect(r.current.debugState.isVisible).toBe(true);
    expect(press({ key: "d", metaKey: true, shiftKey: true })).toBe(true);
    expect(r.current.debugState.isVisible).toBe(false);
    expect(press({ key: "d", ctrlKey: true })).toBe(false);
    expect(r.current.debugState.isVisible).toBe(false);

    expect(press({ key: "E", metaKey: true, shiftKey: true })).toBe(true);
    expect(downloads.map((d) => [d.fileName, d.type])).toEqual([[`debug-logs-${T0}.json`, "application/json"]]);
    const text = await downloads[0].text();
    const exported = JSON.parse(text);
    expect(text).toBe(JSON.stringify(exported, null, 2));
    expect(Object.keys(exported)).toEqual(["timestamp", "logs", "errors", "performanceMetrics", "config"]);
    expect(exported.timestamp).toBe(new Date(T0).toISOString());
    expect(exported.logs).toEqual([
      { timestamp: new Date(T0).toISOString(), level: LogLevel.INFO, category: "INTERVIEW", message: "hello", context: { q: 1 } },
    ]);
    expect(exported.config).toMatchObject({ maxLogs: 1000, logLevel: "INFO", categories: ["INTERVIEW", "DEBUG"] });
    expect(r.current.debugState.logs.map((l) => l.message)).toEqual(["hello", "Debug logs exported"]);

    fireEvent.keyDown(window, { key: "E", ctrlKey: true, shiftKey: true });
    expect(downloads).toHaveLength(2);
    vi.useRealTimers();
  });

  it("searches message and category ignoring case, and clearLogs keeps the error reports", () => {
    const r = logger({ mirrorToConsole: false });
    act(() => {
      r.current.info("INTERVIEW", "Question loaded");
      r.current.info("LANGUAGE", "switched to go");
      r.current.error("LAYOUT", "bad layout", new Error("x"));
    });
    expect(r.current.searchLogs("question").map((l) => l.category)).toEqual(["INTERVIEW"]);
    expect(r.current.searchLogs("lang").map((l) => l.message)).toEqual(["switched to go"]);
    expect(r.current.getLogsByLevel(LogLevel.ERROR)).toHaveLength(1);
    expect(r.current.getLogsByCategory("LANGUAGE")).toHaveLength(1);
    act(() => r.current.clearLogs());
    expect(r.current.debugState.logs).toEqual([]);
    expect(r.current.debugState.errors).toHaveLength(1);
  });
});
