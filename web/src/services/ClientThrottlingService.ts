// The interview service's own limits on evidence, applied before anything is sent: at most 20 violations per
// interview at least 5 s apart, and at most 10 routine monitoring photos. Counts live in memory only.

export const MAX_VIOLATIONS_PER_SESSION = 20;
export const MAX_PHOTOS_PER_SESSION = 10;
export const MIN_VIOLATION_INTERVAL = 5000;
export const CACHE_CLEANUP_INTERVAL = 60_000;
export const SESSION_EXPIRY = 3_600_000;

const TAG = "[CLIENT_THROTTLING]";

export interface ThrottleResult {
  allowed: boolean;
  reason?: string;
  timeRemaining?: number;
}

export interface SessionStats {
  violationCount: number;
  photoCount: number;
  lastViolationTime: number;
}

const ROUTINE_SCREENSHOT_REASONS = new Set(["interview_start", "interview_end", "time_interval"]);

export class ClientThrottlingService {
  private readonly violationCounts = new Map<string, number>();
  private readonly photoCounts = new Map<string, number>();
  private readonly lastViolationTime = new Map<string, number>();
  private readonly sessionStartTime = new Map<string, number>();
  private cleanupTimer: ReturnType<typeof setInterval> | null;

  constructor() {
    this.cleanupTimer = setInterval(() => this.cleanup(), CACHE_CLEANUP_INTERVAL);
  }

  initializeSession(interviewUuid: string): void {
    this.sessionStartTime.set(interviewUuid, Date.now());
    this.violationCounts.set(interviewUuid, 0);
    this.photoCounts.set(interviewUuid, 0);
    this.lastViolationTime.delete(interviewUuid);
    console.log(`${TAG} Session initialized for interview: ${interviewUuid}`);
  }

  canUploadViolation(interviewUuid: string, isRoutineMonitoring: boolean): ThrottleResult {
    if (!this.sessionStartTime.has(interviewUuid)) this.initializeSession(interviewUuid);
    return isRoutineMonitoring ? this.photoRule(interviewUuid) : this.violationRule(interviewUuid);
  }

  canShowExplanation(interviewUuid: string, isRoutineMonitoring: boolean): boolean {
    if (isRoutineMonitoring) return false;
    return this.canUploadViolation(interviewUuid, false).allowed;
  }

  recordUpload(interviewUuid: string, isRoutineMonitoring: boolean): void {
    if (isRoutineMonitoring) {
      const count = (this.photoCounts.get(interviewUuid) ?? 0) + 1;
      this.photoCounts.set(interviewUuid, count);
      console.log(`${TAG} Photo recorded. Count: ${count}/${MAX_PHOTOS_PER_SESSION}`);
    } else {
      const count = (this.violationCounts.get(interviewUuid) ?? 0) + 1;
      this.violationCounts.set(interviewUuid, count);
      this.lastViolationTime.set(interviewUuid, Date.now());
      console.log(`${TAG} Violation recorded. Count: ${count}/${MAX_VIOLATIONS_PER_SESSION}`);
    }
  }

  getSessionStats(interviewUuid: string): SessionStats {
    return {
      violationCount: this.violationCounts.get(interviewUuid) ?? 0,
      photoCount: this.photoCounts.get(interviewUuid) ?? 0,
      lastViolationTime: this.lastViolationTime.get(interviewUuid) ?? 0,
    };
  }

  isRoutineMonitoring(violationType: string, metadata?: Record<string, unknown>): boolean {
    if (!metadata) return false;
    const reason = metadata.captureReason;
    if (violationType === "screenshot_upload") {
      if (typeof reason === "string" && ROUTINE_SCREENSHOT_REASONS.has(reason)) return true;
      if (metadata.captureMethod === "general_interview_monitoring") return true;
    }
    return reason === "time_interval";
  }

  destroy(): void {
    if (this.cleanupTimer !== null) clearInterval(this.cleanupTimer);
    this.cleanupTimer = null;
    this.violationCounts.clear();
    this.photoCounts.clear();
    this.lastViolationTime.clear();
    this.sessionStartTime.clear();
  }

  private violationRule(uuid: string): ThrottleResult {
    if ((this.violationCounts.get(uuid) ?? 0) >= MAX_VIOLATIONS_PER_SESSION) {
      return { allowed: false, reason: `Session limit: Maximum ${MAX_VIOLATIONS_PER_SESSION} violations reached` };
    }
    const last = this.lastViolationTime.get(uuid);
    if (last !== undefined) {
      const elapsed = Date.now() - last;
      if (elapsed < MIN_VIOLATION_INTERVAL) {
        const timeRemaining = MIN_VIOLATION_INTERVAL - elapsed;
        const seconds = Math.ceil(timeRemaining / 1000);
        return { allowed: false, timeRemaining, reason: `Rate limited: Wait ${seconds} seconds between violations` };
      }
    }
    return { allowed: true };
  }

  private photoRule(uuid: string): ThrottleResult {
    if ((this.photoCounts.get(uuid) ?? 0) >= MAX_PHOTOS_PER_SESSION) {
      return { allowed: false, reason: `Session limit: Maximum ${MAX_PHOTOS_PER_SESSION} monitoring photos reached` };
    }
    return { allowed: true };
  }

  private cleanup(): void {
    const cutoff = Date.now() - SESSION_EXPIRY;
    let dropped = 0;
    for (const [uuid, start] of this.sessionStartTime) {
      if (start < cutoff) {
        this.sessionStartTime.delete(uuid);
        this.violationCounts.delete(uuid);
        this.photoCounts.delete(uuid);
        this.lastViolationTime.delete(uuid);
        dropped++;
      }
    }
    if (dropped > 0) console.log(`${TAG} Cleaned up ${dropped} expired sessions`);
  }
}

export const clientThrottlingService = new ClientThrottlingService();
