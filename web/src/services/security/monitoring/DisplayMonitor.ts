// Watches the number of displays through the query cache: a change, then (with more than one) a
// multiple-monitor report, only on freshly fetched data.
import { cacheManager, type CacheManager, type DisplayInfo } from "../timers/CacheManager";
import type { SecurityViolation } from "../types";

export interface DisplayChangeEvent {
  previousCount: number;
  currentCount: number;
  becameCompliant: boolean;
  becameNonCompliant: boolean;
  displayInfo: DisplayInfo;
}

export interface DisplayMonitorOptions {
  cache?: CacheManager;
  now?: () => number;
}

export class DisplayMonitor {
  private lastDisplayCount = 0;
  private performanceMode: boolean;
  private singleMonitorEnforced = false;
  private readonly cache: CacheManager;
  private readonly now: () => number;

  constructor(performanceMode = false, options: DisplayMonitorOptions = {}) {
    this.performanceMode = performanceMode;
    this.cache = options.cache ?? cacheManager;
    this.now = options.now ?? (() => Date.now());
  }

  async initialize(): Promise<void> {
    try {
      const { data } = await this.cache.getDisplayInfo();
      this.lastDisplayCount = data.displayCount;
      if (data.displayCount > 1) console.log(`Display monitor initialized: ${data.displayCount} monitors detected`);
    } catch (e) {
      this.lastDisplayCount = 1;
      console.error("Failed to initialize display monitor:", e);
    }
  }

  async monitor(): Promise<SecurityViolation[]> {
    try {
      const { data, fromCache } = await this.cache.getDisplayInfo();
      if (fromCache) return [];
      const violations: SecurityViolation[] = [];
      const count = data.displayCount;
      if (count !== this.lastDisplayCount) {
        const previous = this.lastDisplayCount;
        violations.push({
          type: "display_change_detected",
          timestamp: this.now(),
          description: `Display configuration changed: ${previous} → ${count} monitors`,
          evidence: {
            previousCount: previous,
            currentCount: count,
            allDisplays: this.performanceMode ? count : data.allDisplays,
            becameCompliant: previous !== 1 && count === 1,
            becameNonCompliant: previous === 1 && count !== 1,
          },
          blocked: false,
        });
        this.lastDisplayCount = count;
      }
      if (count > 1) {
        violations.push({
          type: "multiple_monitors_detected",
          timestamp: this.now(),
          description: `${count} monitors active. Single monitor mode required.`,
          evidence: { displayCount: count, allDisplays: this.performanceMode ? [] : data.allDisplays },
          blocked: false,
        });
      }
      return violations;
    } catch (e) {
      if (!this.performanceMode) console.error("Display monitoring error:", e);
      return [];
    }
  }

  async checkCompliance(): Promise<{ isCompliant: boolean; displayCount: number; details: DisplayInfo }> {
    try {
      const { data } = await this.cache.getDisplayInfo();
      return { isCompliant: data.displayCount === 1, displayCount: data.displayCount, details: data };
    } catch (e) {
      console.error("Failed to check display compliance:", e);
      return { isCompliant: false, displayCount: 0, details: { displayCount: 0, hasMultipleMonitors: false, allDisplays: [] } };
    }
  }

  async forceRefresh(): Promise<DisplayInfo | null> {
    try {
      const { data } = await this.cache.getDisplayInfo(true);
      this.lastDisplayCount = data.displayCount;
      return data;
    } catch (e) {
      console.error("Failed to force refresh display info:", e);
      return null;
    }
  }

  enableSingleMonitorEnforcement(): void {
    this.singleMonitorEnforced = true;
    console.log("Single monitor enforcement enabled in DisplayMonitor");
  }

  disableSingleMonitorEnforcement(): void {
    this.singleMonitorEnforced = false;
    console.log("Single monitor enforcement disabled in DisplayMonitor");
  }

  isSingleMonitorEnforced(): boolean {
    return this.singleMonitorEnforced;
  }

  getCurrentDisplayCount(): number {
    return this.lastDisplayCount;
  }

  reset(): void {
    this.lastDisplayCount = 0;
  }

  setPerformanceMode(enabled: boolean): void {
    this.performanceMode = enabled;
  }

  getStats() {
    return {
      currentDisplayCount: this.lastDisplayCount,
      performanceMode: this.performanceMode,
      singleMonitorEnforced: this.singleMonitorEnforced,
      isCompliant: this.lastDisplayCount <= 1,
    };
  }
}
