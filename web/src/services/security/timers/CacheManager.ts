// Short-lived answers of the expensive native queries (displays, processes, windows, the prohibited-application
// scan), with change detection by a hash of the answer's JSON text.
import * as native from "../../../platform/native";
import { failureText, type NativeCalls } from "../types";

export interface CacheEntry<T = unknown> {
  data: T;
  timestamp: number;
  hash: string;
  ttl: number;
  hitCount: number;
  missCount: number;
}

export interface CacheStats {
  totalEntries: number;
  totalHits: number;
  totalMisses: number;
  hitRate: number;
  memoryUsageMB: number;
  oldestEntry: number;
  newestEntry: number;
}

export interface CacheRead<T> {
  data: T;
  fromCache: boolean;
  changed: boolean;
}

export interface DisplayRecord {
  id: number;
  name?: string;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  scale?: number | null;
  bounds?: { x: number; y: number; width: number; height: number };
}

export interface DisplayInfo {
  displayCount: number;
  hasMultipleMonitors: boolean;
  allDisplays: DisplayRecord[];
}

export interface ProcessData {
  processes: unknown[];
  timestamp: number;
  processCount: number;
}

export interface WindowData {
  windows: unknown[];
  timestamp: number;
  windowCount: number;
}

/** One prohibited application found by the native scan. */
export interface ProhibitedAppViolation {
  processName: string;
  windowTitle?: string;
  pid?: number;
  violationType: string;
  category: string;
  detectedApp: string;
  details: string;
}

export interface ProcessScanResult {
  violations: ProhibitedAppViolation[];
  processCount: number;
  windowCount: number;
  timestamp: number;
  scannedProcesses?: number;
  detectedApps?: string[];
  error?: string;
}

export interface CacheOptions {
  native?: NativeCalls;
  now?: () => number;
  /** Period of the cache's own clean-up timer; 0 starts none. */
  cleanupPeriodMs?: number;
}

const MAX_ENTRIES = 50;
const DEFAULT_TTL = 30000;
const RULE_PREFIX = "prohibited_process_";

/** h = h × 31 + code unit over the text, wrapped to signed 32 bits, written in base 36. */
export function hashText(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return h.toString(36);
}

function jsonText(data: unknown): string {
  try {
    return JSON.stringify(data) ?? "";
  } catch {
    return "";
  }
}

/** Maps one entry of the native scan's answer ({detectedApp, rule, timestamp}); null when unusable. */
function scanEntry(raw: unknown): ProhibitedAppViolation | null {
  if (!raw || typeof raw !== "object") return null;
  const { detectedApp, rule } = raw as { detectedApp?: unknown; rule?: unknown };
  if (typeof detectedApp !== "string" || detectedApp === "") return null;
  const ruleText = typeof rule === "string" ? rule : "";
  return {
    processName: detectedApp,
    windowTitle: "",
    violationType: ruleText,
    category: ruleText.startsWith(RULE_PREFIX) ? ruleText.slice(RULE_PREFIX.length) : ruleText,
    detectedApp,
    details: `Prohibited application detected: ${detectedApp}`,
  };
}

function numberOr(v: unknown, fallback: number): number {
  return typeof v === "number" && Number.isFinite(v) ? v : fallback;
}

export class CacheManager {
  private readonly entries = new Map<string, CacheEntry>();
  private totalHits = 0;
  private totalMisses = 0;
  private cleanupTimer: ReturnType<typeof setInterval> | null = null;
  private readonly native: NativeCalls;
  private readonly now: () => number;

  constructor(options: CacheOptions = {}) {
    this.native = options.native ?? native;
    this.now = options.now ?? (() => Date.now());
    const period = options.cleanupPeriodMs ?? 60000;
    if (period > 0) this.cleanupTimer = setInterval(() => this.cleanup(), period);
  }

  async get<T>(key: string, fetch: () => Promise<T>, ttl = DEFAULT_TTL, detectChanges = true): Promise<CacheRead<T>> {
    const entry = this.entries.get(key) as CacheEntry<T> | undefined;
    if (entry && this.now() - entry.timestamp < entry.ttl) {
      entry.hitCount++;
      this.totalHits++;
      return { data: entry.data, fromCache: true, changed: false };
    }
    this.totalMisses++;
    const data = await fetch();
    const changed = detectChanges && entry ? entry.hash !== hashText(jsonText(data)) : true;
    this.set(key, data, ttl);
    return { data, fromCache: false, changed };
  }

  set<T>(key: string, data: T, ttl = DEFAULT_TTL): void {
    const now = this.now();
    this.entries.set(key, { data, timestamp: now, hash: hashText(jsonText(data)), ttl, hitCount: 0, missCount: 0 });
    if (this.entries.size <= MAX_ENTRIES) return;
    // Only entries stored before this millisecond count; among equal stamps the first inserted goes.
    let oldestKey: string | null = null;
    let oldest = now;
    for (const [k, e] of this.entries) {
      if (e.timestamp < oldest) {
        oldest = e.timestamp;
        oldestKey = k;
      }
    }
    if (oldestKey !== null) {
      this.entries.delete(oldestKey);
      console.log(`Cache evicted oldest entry: ${oldestKey}`);
    }
  }

  invalidate(key: string): boolean {
    return this.entries.delete(key);
  }

  invalidateAll(): void {
    this.entries.clear();
    console.log("Cache cleared");
  }

  invalidatePattern(pattern: RegExp): number {
    let count = 0;
    for (const key of Array.from(this.entries.keys())) {
      pattern.lastIndex = 0;
      if (pattern.test(key)) {
        this.entries.delete(key);
        count++;
      }
    }
    console.log(`Invalidated ${count} cache entries matching pattern: ${pattern}`);
    return count;
  }

  hasChanged(key: string, data: unknown): boolean {
    const entry = this.entries.get(key);
    if (!entry || !entry.hash) return true;
    return entry.hash !== hashText(jsonText(data));
  }

  getStats(): CacheStats {
    const now = this.now();
    const all = Array.from(this.entries.values());
    const reads = this.totalHits + this.totalMisses;
    const bytes = all.reduce((sum, e) => sum + 2 * jsonText(e).length, 0);
    const stamps = all.map((e) => e.timestamp);
    return {
      totalEntries: all.length,
      totalHits: this.totalHits,
      totalMisses: this.totalMisses,
      hitRate: reads === 0 ? 0 : (this.totalHits / reads) * 100,
      memoryUsageMB: Math.round(bytes / 1048576),
      oldestEntry: stamps.length ? Math.min(...stamps) : now,
      newestEntry: stamps.length ? Math.max(...stamps) : now,
    };
  }

  getEntries(): { key: string; age: number; hitCount: number; size: string }[] {
    const now = this.now();
    return Array.from(this.entries, ([key, e]) => {
      const bytes = 2 * jsonText(e.data).length;
      const size =
        bytes < 1024 ? `${bytes}B` : bytes < 1048576 ? `${Math.round(bytes / 1024)}KB` : `${Math.round(bytes / 1048576)}MB`;
      return { key, age: now - e.timestamp, hitCount: e.hitCount, size };
    });
  }

  /** Removes entries older than their lifetime; answers how many. */
  cleanup(): number {
    const now = this.now();
    let removed = 0;
    for (const [key, e] of Array.from(this.entries)) {
      if (now - e.timestamp > e.ttl) {
        this.entries.delete(key);
        removed++;
      }
    }
    if (removed !== 0) console.log(`Cache cleanup: removed ${removed} expired entries`);
    return removed;
  }

  stopCleanup(): void {
    if (this.cleanupTimer !== null) clearInterval(this.cleanupTimer);
    this.cleanupTimer = null;
  }

  // --- keyed queries ---

  getDisplayInfo(force = false): Promise<CacheRead<DisplayInfo>> {
    if (force) this.invalidate("displayInfo");
    return this.get("displayInfo", () => this.fetchDisplayInfo(), 5000);
  }

  getProcessData(force = false): Promise<CacheRead<ProcessData>> {
    if (force) this.invalidate("processData");
    return this.get("processData", async () => {
      const processes = await this.fetchList("get_running_processes", "Failed to get process data:");
      return { processes, timestamp: this.now(), processCount: processes.length };
    }, 10000);
  }

  getWindowData(force = false): Promise<CacheRead<WindowData>> {
    if (force) this.invalidate("windowData");
    return this.get("windowData", async () => {
      const windows = await this.fetchList("get_all_windows", "Failed to get window data:");
      return { windows, timestamp: this.now(), windowCount: windows.length };
    }, 8000);
  }

  getProhibitedAppScan(force = false): Promise<CacheRead<ProcessScanResult>> {
    if (force) this.invalidate("prohibitedAppScan");
    return this.get("prohibitedAppScan", () => this.fetchScan(), 15000);
  }

  private async fetchDisplayInfo(): Promise<DisplayInfo> {
    if (!this.native.isInApp()) {
      const width = typeof screen !== "undefined" ? screen.width : 0;
      const height = typeof screen !== "undefined" ? screen.height : 0;
      return { displayCount: 1, hasMultipleMonitors: false, allDisplays: [{ id: 0, bounds: { x: 0, y: 0, width, height } }] };
    }
    try {
      const answer = await this.native.invoke<{ allDisplays?: unknown }>("get_display_info");
      const list = Array.isArray(answer?.allDisplays) ? (answer.allDisplays as DisplayRecord[]) : [];
      return { displayCount: list.length || 1, hasMultipleMonitors: list.length > 1, allDisplays: list };
    } catch (e) {
      console.error("Failed to get display info:", e);
      return { displayCount: 1, hasMultipleMonitors: false, allDisplays: [] };
    }
  }

  private async fetchList(cmd: string, failure: string): Promise<unknown[]> {
    if (!this.native.isInApp()) return [];
    try {
      const answer = await this.native.invoke<unknown>(cmd);
      return Array.isArray(answer) ? answer : [];
    } catch (e) {
      console.error(failure, e);
      return [];
    }
  }

  private async fetchScan(): Promise<ProcessScanResult> {
    if (!this.native.isInApp()) return { violations: [], processCount: 0, windowCount: 0, timestamp: this.now() };
    try {
      const answer = await this.native.invoke<Record<string, unknown> | null>("scan_prohibited_processes");
      const raw = Array.isArray(answer?.violations) ? answer.violations : [];
      const violations = raw.map(scanEntry).filter((v): v is ProhibitedAppViolation => v !== null);
      return {
        violations,
        processCount: numberOr(answer?.processCount, 0),
        windowCount: numberOr(answer?.windowCount, 0),
        timestamp: this.now(),
      };
    } catch (e) {
      console.error("Failed to scan for prohibited apps:", e);
      const error = failureText(e);
      return { violations: [], processCount: 0, windowCount: 0, ...(error !== undefined ? { error } : {}), timestamp: this.now() };
    }
  }
}

export const cacheManager = new CacheManager();
