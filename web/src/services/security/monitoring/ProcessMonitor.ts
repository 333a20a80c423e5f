// Reports prohibited applications from the native scan, each at most once per five minutes, and once a
// consolidated report when a scan holds more than five entries. The list of prohibited programs lives on the
// native side.
import { cacheManager, type CacheManager, type ProcessScanResult } from "../timers/CacheManager";
import type { SecurityViolation } from "../types";

export interface ProcessMonitorOptions {
  cache?: CacheManager;
  now?: () => number;
}

const COOLDOWN_MS = 300000;
const CONSOLIDATE_ABOVE = 5;

export class ProcessMonitor {
  private enabled: boolean;
  private performanceMode: boolean;
  private readonly reportedApps = new Set<string>();
  private readonly lastReported = new Map<string, number>();
  private consolidatedReportSent = false;
  private readonly cache: CacheManager;
  private readonly now: () => number;

  constructor(enabled = false, performanceMode = false, options: ProcessMonitorOptions = {}) {
    this.enabled = enabled;
    this.performanceMode = performanceMode;
    this.cache = options.cache ?? cacheManager;
    this.now = options.now ?? (() => Date.now());
  }

  async monitor(): Promise<SecurityViolation[]> {
    if (!this.enabled) return [];
    try {
      const { data: scan, fromCache } = await this.cache.getProhibitedAppScan();
      if (fromCache || scan.violations.length === 0) return [];
      const violations: SecurityViolation[] = [];
      const newApps: string[] = [];
      for (const entry of scan.violations) {
        const key = entry.detectedApp.toLowerCase();
        const now = this.now();
        const last = this.lastReported.get(key);
        if (last !== undefined && now - last <= COOLDOWN_MS) continue;
        violations.push({
          type: "prohibited_app",
          timestamp: now,
          description: entry.details,
          evidence: {
            processName: entry.processName,
            windowTitle: this.performanceMode ? "" : entry.windowTitle,
            pid: entry.pid,
            violationType: entry.violationType,
            category: entry.category,
            detectedApp: entry.detectedApp,
            scanTimestamp: scan.timestamp,
          },
          blocked: false,
        });
        this.reportedApps.add(key);
        this.lastReported.set(key, now);
        newApps.push(entry.detectedApp);
      }
      if (scan.violations.length > CONSOLIDATE_ABOVE && !this.consolidatedReportSent) {
        const apps = Array.from(new Set(scan.violations.map((v) => v.detectedApp)));
        violations.push({
          type: "prohibited_app",
          timestamp: this.now(),
          description: `Multiple prohibited applications detected: ${apps.join(", ")}`,
          evidence: { consolidatedReport: true, totalApps: apps.length, detectedApps: apps, scanTimestamp: scan.timestamp },
          blocked: false,
        });
        this.consolidatedReportSent = true;
        if (!this.performanceMode) console.warn(`ProcessMonitor: Consolidated report - ${apps.length} prohibited applications detected`);
      } else if (newApps.length > 0 && !this.performanceMode) {
        console.log(`ProcessMonitor: ${newApps.length} new prohibited applications: ${newApps.join(", ")}`);
      }
      return violations;
    } catch (e) {
      if (!this.performanceMode) console.error("Process monitoring error:", e);
      return [];
    }
  }

  /** A forced scan through the cache; never throws. */
  async scanNow(): Promise<ProcessScanResult> {
    try {
      return (await this.cache.getProhibitedAppScan(true)).data;
    } catch (e) {
      console.error("Failed to scan for prohibited apps:", e);
      const error = e instanceof Error ? e.message : String(e);
      return { violations: [], processCount: 0, windowCount: 0, timestamp: this.now(), error };
    }
  }

  isAppProhibited(_name: string): { isProhibited: boolean } {
    return { isProhibited: false };
  }

  resetTracking(): void {
    this.reportedApps.clear();
    this.lastReported.clear();
    this.consolidatedReportSent = false;
    console.log("ProcessMonitor: Tracking reset - will re-report prohibited apps");
  }

  getTrackingStatus() {
    const now = this.now();
    const cooldownStatus: Record<string, { lastReported: number; timeUntilNextReport: number }> = {};
    for (const [name, last] of this.lastReported) {
      cooldownStatus[name] = { lastReported: last, timeUntilNextReport: Math.max(0, COOLDOWN_MS - (now - last)) };
    }
    return { reportedApps: Array.from(this.reportedApps), cooldownStatus, consolidatedReportSent: this.consolidatedReportSent };
  }

  addProhibitedApps(..._args: unknown[]): void {
    console.log("[Renderer] Prohibited apps management moved to main process");
  }

  removeProhibitedApps(..._args: unknown[]): void {
    console.log("[Renderer] Prohibited apps management moved to main process");
  }

  getProhibitedApps(): Map<string, unknown> {
    console.log("[Renderer] Prohibited apps config moved to main process");
    return new Map();
  }

  getProhibitedAppCounts(): Map<string, number> {
    console.log("[Renderer] Prohibited apps config moved to main process");
    return new Map();
  }

  enable(): void {
    this.enabled = true;
    console.log("Process monitoring enabled");
  }

  disable(): void {
    this.enabled = false;
    console.log("Process monitoring disabled");
  }

  isEnabled(): boolean {
    return this.enabled;
  }

  reset(): void {
    console.log("Process monitor reset completed");
  }

  setPerformanceMode(enabled: boolean): void {
    this.performanceMode = enabled;
  }

  getStats() {
    return {
      enabled: this.enabled,
      performanceMode: this.performanceMode,
      totalProhibitedApps: 0,
      categoryCounts: this.getProhibitedAppCounts(),
    };
  }
}
