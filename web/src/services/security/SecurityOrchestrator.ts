// Runs the web side of proctoring while an interview runs: the continuous recording first (the interview
// cannot start without it), then the scheduled checks, the window focus listener and the native monitors.
// It records nothing itself: each detection becomes a `securityViolation` event on `document`.
import * as native from "../../platform/native";
import { defaultEvidence, defaultRecording, type EvidenceControl, type RecordingControl } from "./collaborators";
import { ClipboardMonitor, type ClipboardReader } from "./monitoring/ClipboardMonitor";
import { DisplayMonitor } from "./monitoring/DisplayMonitor";
import { ProcessMonitor } from "./monitoring/ProcessMonitor";
import { ViolationRecorder } from "./monitoring/ViolationRecorder";
import { showRecordingFailureAlert } from "./recordingFailureAlert";
import { cacheManager, type CacheManager } from "./timers/CacheManager";
import { monitoringScheduler, type MonitoringScheduler } from "./timers/MonitoringScheduler";
import { failureText, type NativeCalls, type SecurityViolation, type SecurityViolationEventDetail } from "./types";

export interface SecurityOrchestratorConfig {
  maxViolations?: number;
  performanceMode?: boolean;
  processMonitoringEnabled?: boolean;
  singleMonitorEnforced?: boolean;
}

export interface SecurityOrchestratorOptions {
  native?: NativeCalls;
  cache?: CacheManager;
  scheduler?: MonitoringScheduler;
  recording?: RecordingControl;
  evidence?: EvidenceControl;
  now?: () => number;
  clipboard?: () => ClipboardReader | undefined;
  supportEmail?: string;
}

export interface SystemInfo {
  os: string;
  browser: string;
  screenResolution: { width: number; height: number };
  timezone: string;
  language: string;
  userAgent: string;
  virtualMachine: boolean;
  remoteSession: boolean;
  displayCount: number;
  multipleMonitors: boolean;
}

export interface StartResult {
  success: boolean;
  error?: string;
}

const TAG = "[SECURITY_ORCHESTRATOR]";
const FOCUS_LOSS_MS = 2000;
const TASK_IDS = ["clipboard-monitor", "display-monitor", "process-monitor", "cache-cleanup", "violation-cleanup"];

function firstMatch(text: string, table: [string, string][]): string {
  return table.find(([needle]) => text.includes(needle))?.[1] ?? "Unknown";
}

/** "viol_" + Unix ms + "_" + up to nine base-36 characters. */
export function newViolationId(now = Date.now()): string {
  const random = Math.random().toString(36).slice(2, 11);
  return `viol_${now}_${random || "0"}`;
}

export class SecurityOrchestrator {
  private monitoringActive = false;
  private systemInfo: SystemInfo | null = null;
  private readonly config: SecurityOrchestratorConfig;
  private windowFocusCleanup: (() => void) | null = null;
  private starting: Promise<StartResult> | null = null;
  private lastDisplays: unknown[] = [];

  private readonly clipboardMonitor: ClipboardMonitor;
  private readonly displayMonitor: DisplayMonitor;
  private readonly processMonitor: ProcessMonitor;
  private readonly violationRecorder: ViolationRecorder;

  private readonly native: NativeCalls;
  private readonly cache: CacheManager;
  private readonly scheduler: MonitoringScheduler;
  private readonly recording: RecordingControl;
  private readonly now: () => number;
  private readonly supportEmail: string | undefined;
  /** Settles when the construction-time initialisation has finished (for tests and callers that care). */
  readonly ready: Promise<void>;

  constructor(config: SecurityOrchestratorConfig = {}, options: SecurityOrchestratorOptions = {}) {
    this.config = { maxViolations: 100, performanceMode: false, processMonitoringEnabled: false, singleMonitorEnforced: false, ...config };
    this.native = options.native ?? native;
    this.cache = options.cache ?? cacheManager;
    this.scheduler = options.scheduler ?? monitoringScheduler;
    this.recording = options.recording ?? defaultRecording;
    this.now = options.now ?? (() => Date.now());
    this.supportEmail = options.supportEmail;
    const perf = this.config.performanceMode === true;
    this.clipboardMonitor = new ClipboardMonitor(perf, { clipboard: options.clipboard, now: this.now });
    this.displayMonitor = new DisplayMonitor(perf, { cache: this.cache, now: this.now });
    this.processMonitor = new ProcessMonitor(this.config.processMonitoringEnabled === true, perf, { cache: this.cache, now: this.now });
    this.violationRecorder = new ViolationRecorder(this.config.maxViolations, {
      evidence: options.evidence ?? defaultEvidence,
      native: this.native,
      now: this.now,
    });
    this.ready = this.initialize();
  }

  // --- start and stop ---

  /** Starts monitoring; a start while one is running answers that start's promise. */
  startMonitoring(interviewUuid: string, jwtToken: string): Promise<StartResult> {
    if (this.monitoringActive) return Promise.resolve({ success: true });
    if (this.starting) return this.starting;
    const started = this.runStart(interviewUuid, jwtToken).finally(() => {
      if (this.starting === started) this.starting = null;
    });
    this.starting = started;
    return started;
  }

  async stopMonitoring(): Promise<void> {
    this.monitoringActive = false;
    // A start still running would otherwise switch everything on again after this stop.
    const pending = this.starting;
    if (pending) {
      await pending.catch(() => undefined);
      this.monitoringActive = false;
    }
    try {
      const result = await this.recording.stopContinuousRecording();
      if (!result?.success) console.warn("⚠️ Failed to stop continuous recording:", result?.error);
    } catch (e) {
      console.error("❌ Error stopping continuous recording:", e);
    }
    this.scheduler.stop();
    try {
      for (const cmd of ["stop_idle_monitoring", "stop_clipboard_monitoring", "stop_file_system_monitoring", "stop_shortcuts_monitoring"]) {
        await this.native.invoke(cmd);
      }
    } catch (e) {
      console.warn("⚠️ Error stopping enhanced security monitoring Phase 1:", e);
    }
    try {
      await this.native.invoke("stop_window_monitoring");
    } catch (e) {
      console.warn("⚠️ Error stopping enhanced security monitoring Phase 2:", e);
    }
    this.removeFocusListeners();
    try {
      await this.violationRecorder.clearInterviewContext();
    } catch (e) {
      console.error("Failed to clear the interview context:", e);
    }
    console.log("✅ Orchestrated security monitoring stopped");
  }

  private async runStart(interviewUuid: string, jwtToken: string): Promise<StartResult> {
    try {
      const result = await this.recording.startContinuousRecording();
      if (!result?.success) {
        const error = result?.error || "Failed to start video recording";
        this.showAlert(error);
        return { success: false, error: `Recording failed: ${error}` };
      }
    } catch (e) {
      const message = failureText(e) ?? String(e);
      this.showAlert(message);
      return { success: false, error: `Recording startup error: ${message}` };
    }

    await this.violationRecorder.setInterviewContext(interviewUuid, jwtToken);
    await this.clipboardMonitor.initialize();
    await this.displayMonitor.initialize();
    if (this.config.singleMonitorEnforced) this.displayMonitor.enableSingleMonitorEnforcement();
    this.monitoringActive = true;

    this.configureTasks();
    this.scheduler.start();
    console.log("✅ Orchestrated monitoring tasks configured and started");

    this.startFocusListener();

    try {
      await this.native.invoke("start_idle_monitoring", { thresholdMinutes: 5 });
      await this.native.invoke("start_clipboard_monitoring");
      await this.native.invoke("start_file_system_monitoring", { customPaths: null });
      await this.native.invoke("start_shortcuts_monitoring");
      console.log("🚀 Enhanced security monitoring Phase 1 fully activated");
    } catch (e) {
      console.warn("⚠️ Enhanced security monitoring Phase 1 failed to start:", e);
    }

    try {
      await this.native.invoke("start_window_monitoring");
      const history = await this.native.invoke("scan_browser_history", { hoursBack: 24 });
      console.log(`${TAG} Browser history scan:`, history);
      const suspicious = await this.native.invoke<unknown>("check_suspicious_browser_activity", { hoursBack: 6 });
      if (Array.isArray(suspicious) && suspicious.length > 0) {
        console.warn(`${TAG} ⚠️ Suspicious browser activity: ${suspicious.length} entries`);
        this.emitViolation({
          type: "suspicious_browser_activity",
          timestamp: this.now(),
          description: `Detected ${suspicious.length} suspicious browser activities in last 6 hours`,
          evidence: { suspicious_entries: suspicious, scan_period_hours: 6 },
          blocked: false,
        });
      }
    } catch (e) {
      console.warn("⚠️ Enhanced security monitoring Phase 2 failed to start:", e);
    }

    console.log("✅ Orchestrated security monitoring started successfully");
    return { success: true };
  }

  private showAlert(error: string): void {
    try {
      showRecordingFailureAlert(error, { supportEmail: this.supportEmail, now: this.now });
    } catch (e) {
      console.error("Failed to show the recording failure alert:", e);
    }
  }

  // --- scheduled tasks ---

  private configureTasks(): void {
    const perf = this.config.performanceMode === true;
    // A start after a stop replaces the earlier start's tasks instead of running every check twice.
    for (const id of TASK_IDS) this.scheduler.removeTask(id);
    this.scheduler.addTask("critical", {
      id: "clipboard-monitor",
      name: "Clipboard Monitoring",
      interval: perf ? 5000 : 2000,
      priority: "critical",
      enabled: true,
      handler: () => this.runMonitor(this.clipboardMonitor, "Clipboard monitoring task error:"),
    });
    this.scheduler.addTask("system", {
      id: "display-monitor",
      name: "Display Configuration Monitoring",
      interval: perf ? 10000 : 5000,
      priority: "normal",
      enabled: true,
      handler: async () => {
        await this.runMonitor(this.displayMonitor, "Display monitoring task error:");
        try {
          if (!this.config.singleMonitorEnforced) return;
          const compliance = await this.displayMonitor.checkCompliance();
          if (compliance.displayCount === 1) await this.enforceFullscreen();
        } catch (e) {
          console.error("Display monitoring task error:", e);
        }
      },
    });
    this.scheduler.addTask("system", {
      id: "process-monitor",
      name: "Process Monitoring",
      interval: perf ? 20000 : 10000,
      priority: "normal",
      enabled: this.config.processMonitoringEnabled === true,
      handler: () => this.runMonitor(this.processMonitor, "Process monitoring task error:"),
    });
    this.scheduler.addTask("maintenance", {
      id: "cache-cleanup",
      name: "Cache Cleanup",
      interval: 60000,
      priority: "low",
      enabled: true,
      handler: () => {
        const stats = this.cache.getStats();
        if (stats.memoryUsageMB > 50) {
          const removed = this.cache.cleanup();
          console.log(`Cache maintenance: cleaned ${removed} expired entries, memory: ${stats.memoryUsageMB}MB`);
        }
      },
    });
    this.scheduler.addTask("maintenance", {
      id: "violation-cleanup",
      name: "Violation History Cleanup",
      interval: 300000,
      priority: "low",
      enabled: true,
      handler: () => this.violationRecorder.cleanup(),
    });
  }

  private async runMonitor(monitor: { monitor(): Promise<SecurityViolation[]> }, failure: string): Promise<void> {
    try {
      for (const v of await monitor.monitor()) this.emitViolation(v);
    } catch (e) {
      console.error(failure, e);
    }
  }

  // A request from a timer has no user gesture, which the webview requires: inside the application the
  // native window goes full screen instead.
  private async enforceFullscreen(): Promise<void> {
    try {
      if (this.native.isInApp()) {
        await this.native.invoke("enforce_fullscreen");
        console.log("Fullscreen mode enforced using native window");
        return;
      }
      const root = typeof document !== "undefined" ? document.documentElement : null;
      if (root && typeof root.requestFullscreen === "function") {
        await root.requestFullscreen();
        console.log("Fullscreen mode enforced using web API");
      }
    } catch (e) {
      console.warn("Failed to enforce fullscreen:", e);
    }
  }

  // --- window focus ---

  private startFocusListener(): void {
    this.removeFocusListeners();
    try {
      if (typeof window === "undefined") throw new Error("no window object");
      let blurredAt: number | null = null;
      const onBlur = () => {
        blurredAt = this.now();
      };
      const onFocus = () => {
        if (blurredAt === null) return;
        const lostAt = blurredAt;
        blurredAt = null;
        const durationMs = this.now() - lostAt;
        if (durationMs < FOCUS_LOSS_MS) {
          console.log(`${TAG} Brief focus loss (${durationMs}ms), not reported`);
          return;
        }
        this.emitViolation({
          type: "window_focus_lost",
          timestamp: lostAt,
          description: "Interview window lost focus - potential security breach",
          evidence: { focusLostAt: lostAt, focusReturnedAt: lostAt + durationMs, durationMs, windowState: "unfocused" },
          blocked: false,
        });
      };
      window.addEventListener("blur", onBlur);
      window.addEventListener("focus", onFocus);
      this.windowFocusCleanup = () => {
        window.removeEventListener("blur", onBlur);
        window.removeEventListener("focus", onFocus);
      };
    } catch (e) {
      console.error("Failed to set up window focus monitoring:", e);
    }
  }

  private removeFocusListeners(): void {
    const cleanup = this.windowFocusCleanup;
    this.windowFocusCleanup = null;
    cleanup?.();
  }

  // --- events ---

  private emitViolation(violation: SecurityViolation): void {
    const detail: SecurityViolationEventDetail = { ...violation, violationId: newViolationId(this.now()) };
    document.dispatchEvent(new CustomEvent("securityViolation", { detail }));
    console.log(`${TAG} [EVENT] Emitted securityViolation event: `, detail.type, detail.violationId);
  }

  // --- construction-time initialisation ---

  private async initialize(): Promise<void> {
    try {
      try {
        this.systemInfo = await this.gatherSystemInfo();
      } catch (e) {
        console.error("Failed to gather system info:", e);
        return;
      }
      if (this.systemInfo.multipleMonitors) {
        this.emitViolation({
          type: "multiple_monitors_detected",
          timestamp: this.now(),
          description: `Multiple monitors detected (${this.systemInfo.displayCount}). Single monitor mode required for proctored interviews.`,
          evidence: { displayCount: this.systemInfo.displayCount, allDisplays: this.lastDisplays },
          blocked: false,
        });
      }
      document.addEventListener("keydown", () => {});
      console.log("Security Orchestrator initialized with modular components");
    } catch (e) {
      console.error("Failed to initialize security orchestrator:", e);
    }
  }


  private async gatherSystemInfo(): Promise<SystemInfo> {
    const { data } = await this.cache.getDisplayInfo();
    this.lastDisplays = data.allDisplays;
    const ua = typeof navigator !== "undefined" ? navigator.userAgent : "";
    const lower = ua.toLowerCase();
    return {
      os: firstMatch(ua, [["Windows", "Windows"], ["Mac", "macOS"], ["Linux", "Linux"], ["Android", "Android"], ["iOS", "iOS"]]),
      browser: firstMatch(ua, [["Chrome", "Chrome"], ["Firefox", "Firefox"], ["Safari", "Safari"], ["Edge", "Edge"]]),
      screenResolution: { width: screen.width, height: screen.height },
      timezone: Intl.DateTimeFormat().resolvedOptions().timeZone,
      language: navigator.language,
      userAgent: ua,
      virtualMachine: ["vmware", "virtualbox", "qemu", "xen", "hyper-v"].some((w) => lower.includes(w)),
      remoteSession: ["rdesktop", "teamviewer", "anydesk", "chrome remote desktop"].some((w) => lower.includes(w)),
      displayCount: data.displayCount,
      multipleMonitors: data.hasMultipleMonitors,
    };
  }

  // --- queries and switches ---

  getViolations(): SecurityViolation[] {
    return this.violationRecorder.getViolations();
  }

  getRecentViolations(minutes = 5): SecurityViolation[] {
    return this.violationRecorder.getRecentViolations(minutes);
  }

  /** Files a violation with the evidence service; no event is dispatched. */
  recordViolation(violation: SecurityViolation): Promise<string> {
    return this.violationRecorder.recordViolation(violation);
  }

  getSecuritySummary() {
    const recorder = this.violationRecorder.getStats();
    return {
      totalViolations: recorder.totalViolations,
      violationsByType: recorder.violationsByType,
      systemInfo: this.systemInfo,
      monitoringActive: this.monitoringActive,
      optimizationMetrics: {
        schedulerStats: this.scheduler.getStats(),
        cacheStats: this.cache.getStats(),
        performanceMode: this.config.performanceMode === true,
      },
      monitorStats: {
        clipboard: this.clipboardMonitor.getStats(),
        display: this.displayMonitor.getStats(),
        process: this.processMonitor.getStats(),
        violations: recorder,
      },
    };
  }

  enablePerformanceMode(): void {
    this.setPerformance(true);
    this.scheduler.enablePerformanceMode();
    this.cache.invalidateAll();
    console.log("Performance mode enabled in SecurityOrchestrator");
  }

  disablePerformanceMode(): void {
    this.setPerformance(false);
    this.scheduler.disablePerformanceMode();
    console.log("Performance mode disabled in SecurityOrchestrator");
  }

  enableSingleMonitorMode(): void {
    this.config.singleMonitorEnforced = true;
    this.displayMonitor.enableSingleMonitorEnforcement();
    console.log("Single monitor mode enabled in SecurityOrchestrator");
  }

  disableSingleMonitorMode(): void {
    this.config.singleMonitorEnforced = false;
    this.displayMonitor.disableSingleMonitorEnforcement();
    console.log("Single monitor mode disabled in SecurityOrchestrator");
  }

  enableProcessMonitoring(): void {
    this.config.processMonitoringEnabled = true;
    this.processMonitor.enable();
    if (this.monitoringActive) this.scheduler.setTaskEnabled("process-monitor", true);
    console.log("Process monitoring enabled in SecurityOrchestrator");
  }

  disableProcessMonitoring(): void {
    this.config.processMonitoringEnabled = false;
    this.processMonitor.disable();
    if (this.monitoringActive) this.scheduler.setTaskEnabled("process-monitor", false);
    console.log("Process monitoring disabled in SecurityOrchestrator");
  }

  isPerformanceModeEnabled(): boolean {
    return this.config.performanceMode === true;
  }

  isSingleMonitorEnforced(): boolean {
    return this.config.singleMonitorEnforced === true;
  }

  isProcessMonitoringEnabled(): boolean {
    return this.config.processMonitoringEnabled === true;
  }

  scanForProhibitedApps() {
    return this.processMonitor.scanNow();
  }

  refreshDisplayInfo() {
    return this.displayMonitor.forceRefresh();
  }

  private setPerformance(enabled: boolean): void {
    this.config.performanceMode = enabled;
    this.clipboardMonitor.setPerformanceMode(enabled);
    this.displayMonitor.setPerformanceMode(enabled);
    this.processMonitor.setPerformanceMode(enabled);
  }
}

export const securityOrchestrator = new SecurityOrchestrator();
