// Structured in-memory logger of the interview page: level and category filtering, error reports, performance
// timings, console mirroring and a JSON export. Ctrl/Cmd+Shift+D toggles its panel, Ctrl/Cmd+Shift+E exports.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { downloadTextFile } from "../utils/downloadFile";

export enum LogLevel {
  DEBUG = 0,
  INFO = 1,
  WARN = 2,
  ERROR = 3,
}
export type LogLevelName = keyof typeof LogLevel;

export interface PerformanceData {
  operation: string;
  duration: number;
  startTime: number;
  endTime: number;
  memory?: number;
}

export interface LogEntry {
  timestamp: string;
  level: LogLevel;
  category: string;
  message: string;
  context?: unknown;
  error?: Error;
  performanceData?: PerformanceData;
}

export interface ErrorReport {
  id: string;
  timestamp: string;
  error: Error;
  context: unknown;
  category: string;
  isVisible: boolean;
  isResolved: boolean;
}

export interface DebugState {
  logs: LogEntry[];
  errors: ErrorReport[];
  isVisible: boolean;
  logLevel: LogLevel;
  categories: string[];
  performanceMetrics: PerformanceData[];
}

export interface UseDebugLoggerOptions {
  maxLogs?: number;
  logLevel?: LogLevelName;
  categories?: string[];
  autoShowErrors?: boolean;
  enablePerformanceTracking?: boolean;
  mirrorToConsole?: boolean;
}

export interface PerformanceStats {
  totalOperations: number;
  avgDuration: number;
  maxDuration: number;
  minDuration: number;
  slowestOperation: PerformanceData;
  fastestOperation: PerformanceData;
}

export const DEFAULT_DEBUG_CATEGORIES = ["MONACO", "LAYOUT", "LANGUAGE", "INTERVIEW", "PROVIDER", "AUDIT"];

const CONSOLE_METHOD = { [LogLevel.DEBUG]: "debug", [LogLevel.INFO]: "info", [LogLevel.WARN]: "warn", [LogLevel.ERROR]: "error" } as const;

const round2 = (n: number) => Math.round(n * 100) / 100;

function heapInUse(): number | undefined {
  const memory = (performance as Performance & { memory?: { usedJSHeapSize?: number } }).memory;
  return typeof memory?.usedJSHeapSize === "number" ? memory.usedJSHeapSize : undefined;
}

export function performanceStats(metrics: PerformanceData[]): PerformanceStats | null {
  if (metrics.length === 0) return null;
  const durations = metrics.map((m) => m.duration);
  const max = Math.max(...durations);
  const min = Math.min(...durations);
  return {
    totalOperations: metrics.length,
    avgDuration: round2(durations.reduce((a, b) => a + b, 0) / metrics.length),
    maxDuration: round2(max),
    minDuration: round2(min),
    slowestOperation: metrics.find((m) => m.duration === max)!,
    fastestOperation: metrics.find((m) => m.duration === min)!,
  };
}

export function useDebugLogger(options: UseDebugLoggerOptions = {}) {
  const config = useMemo(
    () => ({
      maxLogs: options.maxLogs ?? 1000,
      logLevel: options.logLevel ?? "INFO",
      categories: options.categories ?? DEFAULT_DEBUG_CATEGORIES,
      autoShowErrors: options.autoShowErrors ?? true,
      enablePerformanceTracking: options.enablePerformanceTracking ?? true,
      mirrorToConsole: options.mirrorToConsole ?? true,
    }),
    // The page hands a fresh options object each render; only the values matter.
    [options.maxLogs, options.logLevel, options.categories?.join("\n"), options.autoShowErrors,
      options.enablePerformanceTracking, options.mirrorToConsole],
  );
  const configRef = useRef(config);
  configRef.current = config;

  const [state, setState] = useState<DebugState>(() => ({
    logs: [],
    errors: [],
    isVisible: false,
    logLevel: LogLevel[config.logLevel],
    categories: config.categories,
    performanceMetrics: [],
  }));
  const stateRef = useRef(state);
  stateRef.current = state;

  const reportCounter = useRef(0);
  const timers = useRef(new Map<string, number>());

  useEffect(() => {
    setState((s) => ({ ...s, logLevel: LogLevel[config.logLevel], categories: config.categories }));
  }, [config]);

  const log = useCallback((level: LogLevel, category: string, message: string, context?: unknown, error?: Error) => {
    const c = configRef.current;
    if (level < LogLevel[c.logLevel] || !c.categories.includes(category)) return;
    const entry: LogEntry = { timestamp: new Date().toISOString(), level, category, message };
    if (context !== undefined) entry.context = context;
    if (error !== undefined) entry.error = error;
    if (c.mirrorToConsole) {
      const line = `[${category}] ${message}`;
      if (context !== undefined || error !== undefined) console[CONSOLE_METHOD[level]](line, { context, error });
      else console[CONSOLE_METHOD[level]](line);
    }
    let report: ErrorReport | null = null;
    if (level === LogLevel.ERROR && error) {
      report = {
        id: `error_${++reportCounter.current}`,
        timestamp: entry.timestamp,
        error,
        context: context ?? {},
        category,
        isVisible: c.autoShowErrors,
        isResolved: false,
      };
    }
    setState((s) => {
      const logs = [...s.logs, entry];
      return {
        ...s,
        logs: logs.length > c.maxLogs ? logs.slice(logs.length - c.maxLogs) : logs,
        errors: report ? [...s.errors, report] : s.errors,
      };
    });
  }, []);

  const debug = useCallback((category: string, message: string, context?: unknown) => log(LogLevel.DEBUG, category, message, context), [log]);
  const info = useCallback((category: string, message: string, context?: unknown) => log(LogLevel.INFO, category, message, context), [log]);
  const warn = useCallback((category: string, message: string, context?: unknown) => log(LogLevel.WARN, category, message, context), [log]);
  const error = useCallback(
    (category: string, message: string, err?: Error, context?: unknown) => log(LogLevel.ERROR, category, message, context, err),
    [log],
  );

  const startPerformanceTimer = useCallback(
    (operation: string) => {
      if (!configRef.current.enablePerformanceTracking) return;
      timers.current.set(operation, performance.now());
      debug("PERFORMANCE", `Started timing: ${operation}`);
    },
    [debug],
  );

  const endPerformanceTimer = useCallback(
    (operation: string, context?: unknown) => {
      if (!configRef.current.enablePerformanceTracking) return;
      const startTime = timers.current.get(operation);
      if (startTime === undefined) {
        warn("PERFORMANCE", `No start time found for operation: ${operation}`);
        return;
      }
      timers.current.delete(operation);
      const endTime = performance.now();
      const measurement: PerformanceData = { operation, duration: endTime - startTime, startTime, endTime };
      const memory = heapInUse();
      if (memory !== undefined) measurement.memory = memory;
      setState((s) => ({ ...s, performanceMetrics: [...s.performanceMetrics, measurement] }));
      info("PERFORMANCE", `Completed: ${operation} (${measurement.duration.toFixed(2)}ms)`, { context, measurement });
    },
    [info, warn],
  );

  const getPerformanceStats = useCallback(() => performanceStats(stateRef.current.performanceMetrics), []);

  const updateReport = useCallback((id: string, patch: Partial<ErrorReport>) => {
    setState((s) => ({ ...s, errors: s.errors.map((r) => (r.id === id ? { ...r, ...patch } : r)) }));
  }, []);
  const resolveError = useCallback((id: string) => updateReport(id, { isResolved: true, isVisible: false }), [updateReport]);
  const hideError = useCallback((id: string) => updateReport(id, { isVisible: false }), [updateReport]);
  const clearAllErrors = useCallback(() => setState((s) => ({ ...s, errors: [] })), []);

  const showDebugPanel = useCallback(() => setState((s) => ({ ...s, isVisible: true })), []);
  const hideDebugPanel = useCallback(() => setState((s) => ({ ...s, isVisible: false })), []);
  const toggleDebugPanel = useCallback(() => setState((s) => ({ ...s, isVisible: !s.isVisible })), []);

  const getLogsByCategory = useCallback((category: string) => stateRef.current.logs.filter((l) => l.category === category), []);
  const getLogsByLevel = useCallback((level: LogLevel) => stateRef.current.logs.filter((l) => l.level === level), []);
  const searchLogs = useCallback((query: string) => {
    const q = query.toLowerCase();
    return stateRef.current.logs.filter((l) => l.message.toLowerCase().includes(q) || l.category.toLowerCase().includes(q));
  }, []);
  const clearLogs = useCallback(() => setState((s) => ({ ...s, logs: [], performanceMetrics: [] })), []);

  const exportLogs = useCallback(() => {
    const s = stateRef.current;
    const text = JSON.stringify(
      {
        timestamp: new Date().toISOString(),
        logs: s.logs,
        errors: s.errors,
        performanceMetrics: s.performanceMetrics,
        config: configRef.current,
      },
      null,
      2,
    );
    downloadTextFile(text, `debug-logs-${Date.now()}.json`, "application/json");
    info("DEBUG", "Debug logs exported");
  }, [info]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || !e.shiftKey) return;
      const key = e.key.toLowerCase();
      if (key === "d") {
        e.preventDefault();
        toggleDebugPanel();
      } else if (key === "e") {
        e.preventDefault();
        exportLogs();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [toggleDebugPanel, exportLogs]);

  return {
    debugState: state,
    log,
    debug,
    info,
    warn,
    error,
    startPerformanceTimer,
    endPerformanceTimer,
    getPerformanceStats,
    resolveError,
    hideError,
    clearAllErrors,
    showDebugPanel,
    hideDebugPanel,
    toggleDebugPanel,
    getLogsByCategory,
    getLogsByLevel,
    searchLogs,
    clearLogs,
    exportLogs,
  };
}

export type DebugLogger = ReturnType<typeof useDebugLogger>;
