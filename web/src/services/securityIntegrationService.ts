// Ties the interview's security monitoring to the interview service: opens the proctor session, starts the
// continuous recording and the owned orchestrator, and turns each `securityViolation` event into a screenshot
// evidence, an optional alert and an update of the proctor session.
import { evidenceUploadService } from "./EvidenceUploadService";
import { interviewApiService, type InterviewApiService } from "./interviewApiService";
import { SecurityOrchestrator } from "./security/SecurityOrchestrator";
import { failureText, type SecurityViolation, type SecurityViolationEventDetail } from "./security/types";
import { videoUploadService } from "./VideoUploadService";

export interface SecuritySessionConfig {
  interviewUuid: string;
  enableVideoRecording: boolean;
  enableEvidenceCapture: boolean;
  enableRealTimeAlerts: boolean;
  maxViolationsBeforeAlert?: number;
}

export type SecurityLevel = "low" | "medium" | "high";

export interface SecuritySessionStatus {
  isActive: boolean;
  sessionId?: string;
  violationCount: number;
  recordingActive: boolean;
  lastViolationTime?: number;
  securityLevel: SecurityLevel;
}

export interface SecurityEvent {
  type: string;
  timestamp: number;
  details: string;
  severity: SecurityLevel;
}

type Result = { success: boolean; error?: string; sessionId?: string };

export interface SecurityIntegrationDeps {
  api: Pick<
    InterviewApiService,
    "createProctorSession" | "updateProctorSession" | "sendSecurityAlert" | "getCurrentInterviewUuid"
  >;
  video: { startVideoRecording(): Promise<Result>; stopVideoRecording(): Promise<Result> };
  evidence: {
    captureAndUploadScreenshot(uuid: string, description: string, violationId?: string): Promise<Result>;
    clearQueue(): void;
  };
  orchestrator: Pick<
    SecurityOrchestrator,
    "enableSingleMonitorMode" | "enableProcessMonitoring" | "startMonitoring" | "stopMonitoring"
  >;
  now: () => number;
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
  /** Where the `securityViolation` listener goes; none for a service that listens nowhere. */
  eventTarget: EventTarget | null;
}

export const HISTORY_LIMIT = 250;
export const HISTORY_KEEP = 100;
export const CLEANUP_INTERVAL_MS = 5 * 60 * 1000;
export const RETENTION_MS = 30 * 60 * 1000;
export const DEFAULT_ALERT_THRESHOLD = 3;
const TAG = "SecurityIntegrationService:";

const idleStatus = (): SecuritySessionStatus => ({
  isActive: false,
  violationCount: 0,
  recordingActive: false,
  securityLevel: "low",
});

const SEVERITY: Record<string, SecurityLevel> = {
  prohibited_app: "high",
  multiple_monitors_detected: "high",
  clipboard_access: "medium",
  display_change_detected: "medium",
  window_focus_lost: "low",
};

export const severityOf = (type: string): SecurityLevel => SEVERITY[type] ?? "low";

export function levelFor(count: number): SecurityLevel {
  if (count >= 5) return "high";
  if (count >= 2) return "medium";
  return "low";
}

const CRITICAL_TEXTS = [
  "authentication failed",
  "session expired",
  "evidence upload service unavailable",
  "no interview uuid available",
  "failed to create proctor session",
  "network connection failed",
];

export function isCriticalFailure(error: unknown): boolean {
  const status = (error as { status?: unknown } | null)?.status;
  if (status === 401 || status === 404) return true;
  const message = failureText(error) ?? "";
  if (message.includes("401") || message.includes("404")) return true;
  const lower = message.toLowerCase();
  return CRITICAL_TEXTS.some((text) => lower.includes(text));
}

/** A step's failed result, carried to the classification. */
class StepFailure extends Error {}

export class SecurityIntegrationService {
  private sessionConfig: SecuritySessionConfig | null = null;
  private sessionStatus: SecuritySessionStatus = idleStatus();
  private proctorSessionId: string | null = null;
  private violationHistory: SecurityViolation[] = [];
  private criticalErrorCount = 0;
  private readonly maxCriticalErrors = 5;
  private cleanupTimer: unknown = null;
  private readonly deps: SecurityIntegrationDeps;
  private readonly listener = (event: Event) => this.handleViolationEvent(event);

  constructor(deps: Partial<SecurityIntegrationDeps> = {}) {
    this.deps = {
      api: deps.api ?? interviewApiService,
      video: deps.video ?? videoUploadService,
      evidence: deps.evidence ?? evidenceUploadService,
      orchestrator:
        deps.orchestrator ??
        new SecurityOrchestrator({
          maxViolations: 100,
          performanceMode: false,
          processMonitoringEnabled: true,
          singleMonitorEnforced: true,
        }),
      now: deps.now ?? (() => Date.now()),
      setInterval: deps.setInterval ?? ((fn, ms) => setInterval(fn, ms)),
      clearInterval: deps.clearInterval ?? ((h) => clearInterval(h as ReturnType<typeof setInterval>)),
      eventTarget: deps.eventTarget === undefined ? (typeof document === "undefined" ? null : document) : deps.eventTarget,
    };
    this.deps.eventTarget?.addEventListener("securityViolation", this.listener);
  }

  // ---- session ------------------------------------------------------------------------------------------

  async startSecuritySession(config: SecuritySessionConfig): Promise<{ success: boolean; error?: string }> {
    try {
      console.log("Starting security monitoring session for interview:", config.interviewUuid);
      this.stopCleanupTimer();
      this.sessionConfig = { ...config };
      this.violationHistory = [];
      this.sessionStatus = { isActive: true, violationCount: 0, recordingActive: false, securityLevel: "low" };
      this.proctorSessionId = null;

      const created = await this.deps.api.createProctorSession(config.interviewUuid, {
        security_events: [],
        device_info: navigator.userAgent,
        screen_resolution: `${screen.width}x${screen.height}`,
        browser_info: navigator.userAgent,
      });
      if (!created?.success) return { success: false, error: created?.error || "Failed to create proctor session" };

      this.proctorSessionId = created.sessionId || `session-${this.deps.now()}`;
      this.sessionStatus.sessionId = this.proctorSessionId;

      if (config.enableVideoRecording) {
        const video = await this.deps.video.startVideoRecording();
        if (video?.success) this.sessionStatus.recordingActive = true;
        else console.error("Failed to start video recording:", video?.error);
      }

      const orchestrator = this.deps.orchestrator;
      orchestrator.enableSingleMonitorMode();
      if (config.enableEvidenceCapture) orchestrator.enableProcessMonitoring();
      // Neither the orchestrator nor the evidence service uses a token: none is handed on.
      await (orchestrator.startMonitoring as (uuid: string, token: string | null) => Promise<unknown>)(
        config.interviewUuid,
        null,
      ).catch((e) => console.warn(`${TAG} orchestrator start failed:`, failureText(e)));

      this.cleanupTimer = this.deps.setInterval(() => this.periodicCleanup(), CLEANUP_INTERVAL_MS);
      return { success: true };
    } catch (e) {
      return { success: false, error: failureText(e) || "Unknown error" };
    }
  }

  async stopSecuritySession(forceStop = false): Promise<{ success: boolean; error?: string }> {
    try {
      console.log(`${TAG} stopSecuritySession called (forceStop: ${forceStop})`, new Error().stack);
      if (this.deps.api.getCurrentInterviewUuid() && this.sessionStatus.isActive && !forceStop) {
        console.warn(`${TAG} ⚠️ Refusing to stop the security session during an active interview`);
        console.warn(`${TAG} ⚠️ Monitoring stays on until the interview finishes`);
        console.warn(`${TAG} ⚠️ Use a forced stop from the finish sequence`);
        return { success: false, error: "Cannot stop security session during active interview" };
      }
      this.sessionStatus.isActive = false;
      // not awaited: the closing update should not wait for the monitors to wind down
      void Promise.resolve(this.deps.orchestrator.stopMonitoring()).catch((e) =>
        console.warn(`${TAG} orchestrator stop failed:`, failureText(e)),
      );
      this.stopCleanupTimer();

      if (this.sessionStatus.recordingActive) {
        const video = await this.deps.video.stopVideoRecording();
        if (!video?.success) console.warn(`${TAG} Failed to stop video recording:`, video?.error);
        this.sessionStatus.recordingActive = false;
      }

      const config = this.sessionConfig;
      const sessionId = this.proctorSessionId;
      if (config && sessionId) {
        const closed = await this.deps.api.updateProctorSession(config.interviewUuid, {
          completed_at: new Date(this.deps.now()).toISOString(),
          is_active: false,
          security_events: this.securityEvents(),
        });
        if (!closed?.success) console.warn(`${TAG} Failed to close proctor session:`, closed?.error);
      }

      this.sessionStatus = idleStatus();
      this.sessionConfig = null;
      this.proctorSessionId = null;
      return { success: true };
    } catch (e) {
      return { success: false, error: failureText(e) || "Unknown error" };
    }
  }

  getSessionStatus(): SecuritySessionStatus {
    return { ...this.sessionStatus };
  }

  getViolationHistory(): SecurityViolation[] {
    return [...this.violationHistory];
  }

  getSecuritySummary() {
    const { isActive, violationCount, securityLevel, recordingActive } = this.sessionStatus;
    return { isActive, violationCount, securityLevel, recordingActive, criticalErrorCount: this.criticalErrorCount };
  }

  getSecurityOrchestrator() {
    return this.deps.orchestrator;
  }

  destroy(): void {
    void this.stopSecuritySession(false);
    this.stopCleanupTimer();
    try {
      this.deps.evidence.clearQueue();
    } catch (e) {
      console.error("Error clearing evidence queue during destroy:", failureText(e));
    }
  }

  /** Removes the page-wide listener (tests make their own instances). */
  detach(): void {
    this.deps.eventTarget?.removeEventListener("securityViolation", this.listener);
  }

  // ---- violations ---------------------------------------------------------------------------------------

  private handleViolationEvent(event: Event): void {
    try {
      const detail = (event as CustomEvent).detail;
      if (detail === undefined || detail === null) {
        console.warn(`${TAG} Invalid security violation event`);
        return;
      }
      if (typeof detail !== "object" || !detail.type || detail.timestamp === undefined || detail.timestamp === null) {
        console.warn(`${TAG} Invalid security violation detail:`, typeof detail);
        return;
      }
      if (!this.sessionConfig || !this.sessionStatus.isActive) {
        console.log(`${TAG} Session not active, ignoring violation`);
        return;
      }
      const violation = detail as SecurityViolationEventDetail;
      if (this.violationHistory.length >= HISTORY_LIMIT) {
        this.violationHistory = this.violationHistory.slice(-HISTORY_KEEP);
        console.log(`${TAG} Trimmed violation history to prevent memory growth`);
      }
      this.violationHistory.push(violation);
      this.sessionStatus.violationCount += 1;
      this.sessionStatus.lastViolationTime = violation.timestamp;
      this.sessionStatus.securityLevel = levelFor(this.sessionStatus.violationCount);
      void this.processViolation(violation);
    } catch (e) {
      console.error(`${TAG} violation intake failed:`, failureText(e));
    }
  }

  private async processViolation(violation: SecurityViolationEventDetail): Promise<void> {
    // Each step's failed result is classified, so repeated 401s can reach the escalation.
    const step = async (run: () => Promise<void>, label: string) => {
      try {
        await run();
      } catch (e) {
        if (!(e instanceof StepFailure)) console.error(label, failureText(e));
        else console.warn(label, e.message);
        this.classify(e);
      }
    };

    await step(async () => {
      const config = this.sessionConfig;
      if (!config?.enableEvidenceCapture) return;
      const result = await this.deps.evidence.captureAndUploadScreenshot(
        config.interviewUuid,
        `Violation: ${violation.type} - ${violation.description}`,
        violation.violationId,
      );
      if (!result?.success) {
        console.warn("Screenshot evidence upload failed (non-critical):", result?.error);
        this.classify(new StepFailure(result?.error ?? ""));
      }
    }, "Evidence capture encountered an error (continuing interview):");

    await step(async () => {
      const config = this.sessionConfig;
      if (!config?.enableRealTimeAlerts) return;
      const threshold = config.maxViolationsBeforeAlert || DEFAULT_ALERT_THRESHOLD;
      if (this.sessionStatus.violationCount < threshold || !this.proctorSessionId) return;
      const result = await this.deps.api.sendSecurityAlert(config.interviewUuid, this.proctorSessionId, {
        type: violation.type,
        timestamp: new Date(this.deps.now()).toISOString(),
        details: violation.description,
        severity: severityOf(violation.type),
        violation_count: this.sessionStatus.violationCount,
        security_level: this.sessionStatus.securityLevel,
      });
      if (!result?.success) throw new StepFailure(result?.error ?? "");
    }, "Failed to send security alert:");

    await step(async () => {
      const config = this.sessionConfig;
      if (!config) return;
      const result = await this.deps.api.updateProctorSession(config.interviewUuid, {
        security_events: this.securityEvents(),
      });
      if (!result?.success) throw new StepFailure(result?.error ?? "");
    }, "Failed to update proctor session:");
  }

  private classify(error: unknown): void {
    if (!isCriticalFailure(error)) {
      console.warn(`${TAG} Non-critical error in violation processing:`, failureText(error));
      return;
    }
    this.criticalErrorCount += 1;
    console.error(`${TAG} CRITICAL error in violation processing:`, failureText(error));
    if (this.criticalErrorCount < this.maxCriticalErrors) return;
    console.error(`${TAG} CRITICAL SYSTEM FAILURE - Security monitoring may be compromised:`, failureText(error));
    const errorCount = this.criticalErrorCount;
    this.criticalErrorCount = 0;
    if (typeof document === "undefined") return;
    document.dispatchEvent(
      new CustomEvent("securitySystemFailure", {
        detail: {
          type: "critical_system_failure",
          timestamp: this.deps.now(),
          error: failureText(error) || "Security system failure",
          errorCount,
          description: `Security monitoring has encountered ${errorCount} critical errors. System reliability may be compromised.`,
          recommendedAction: "Consider restarting the interview or contacting support.",
        },
      }),
    );
  }

  private securityEvents(): SecurityEvent[] {
    return this.violationHistory.map((v) => ({
      type: v.type,
      timestamp: v.timestamp,
      details: v.description,
      severity: severityOf(v.type),
    }));
  }

  private periodicCleanup(): void {
    const cutoff = this.deps.now() - RETENTION_MS;
    const before = this.violationHistory.length;
    this.violationHistory = this.violationHistory.filter((v) => v.timestamp > cutoff);
    const removed = before - this.violationHistory.length;
    if (removed > 0) console.log(`${TAG} Periodic cleanup removed ${removed} old violations`);
    if (this.criticalErrorCount > 0) this.criticalErrorCount -= 1;
  }

  private stopCleanupTimer(): void {
    if (this.cleanupTimer !== null) this.deps.clearInterval(this.cleanupTimer);
    this.cleanupTimer = null;
  }
}

export const securityIntegrationService = new SecurityIntegrationService();
