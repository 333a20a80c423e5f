// The screen recording and the evidence service, as the security modules use them. The defaults reach the
// page's own service instances when this build holds their modules; a build without them answers a failed
// recording start (the interview cannot start without it) and keeps violations in memory.
import type { SecurityViolation } from "./types";

export interface RecordingResult {
  success: boolean;
  error?: string;
}

export interface RecordingControl {
  startContinuousRecording(): Promise<RecordingResult | null | undefined>;
  stopContinuousRecording(): Promise<RecordingResult | null | undefined>;
}

export interface EvidenceControl {
  /** Files the violation; answers its identifier. */
  recordViolation(violation: SecurityViolation): string | Promise<string>;
  getViolations(): SecurityViolation[];
  setInterviewContext(interviewUuid: string, token: string): void | Promise<void>;
  clearInterviewContext(): void | Promise<void>;
  /** The interview UUID the service holds, or null. */
  getInterviewUuid?(): string | null | Promise<string | null>;
}

// Globs resolve at build time and match nothing when a module is absent, so this builds either way.
const recordingModules = import.meta.glob("../VideoRecordingService.ts", { eager: true });
const evidenceModules = import.meta.glob("../UnifiedEvidenceService.ts", { eager: true });

function instance<T>(modules: Record<string, unknown>, file: string, name: string): T | null {
  const mod = modules[file] as Record<string, unknown> | undefined;
  const value = mod?.[name];
  return value && typeof value === "object" ? (value as T) : null;
}

const NO_RECORDING = "Video recording is not available in this build";

class RecordingAdapter implements RecordingControl {
  private service(): Partial<RecordingControl> | null {
    return instance(recordingModules, "../VideoRecordingService.ts", "videoRecordingService");
  }

  async startContinuousRecording(): Promise<RecordingResult | null | undefined> {
    const s = this.service();
    if (typeof s?.startContinuousRecording !== "function") return { success: false, error: NO_RECORDING };
    return s.startContinuousRecording();
  }

  async stopContinuousRecording(): Promise<RecordingResult | null | undefined> {
    const s = this.service();
    if (typeof s?.stopContinuousRecording !== "function") return { success: true };
    return s.stopContinuousRecording();
  }
}

/** Used when the evidence service is not in this build: the violations stay in memory, the newest 100. */
class MemoryEvidence implements EvidenceControl {
  private readonly violations: SecurityViolation[] = [];
  private interviewUuid: string | null = null;
  private counter = 0;

  recordViolation(violation: SecurityViolation): string {
    this.violations.push({ ...violation });
    if (this.violations.length > 100) this.violations.shift();
    return `violation_${violation.timestamp}_${++this.counter}`;
  }

  getViolations(): SecurityViolation[] {
    return [...this.violations];
  }

  setInterviewContext(interviewUuid: string): void {
    this.interviewUuid = interviewUuid;
  }

  clearInterviewContext(): void {
    this.interviewUuid = null;
  }

  getInterviewUuid(): string | null {
    return this.interviewUuid;
  }
}

type EvidenceService = EvidenceControl & { uuidManager?: { getInterviewUuid?: () => Promise<string | null> } };

function evidenceService(): EvidenceControl {
  const s = instance<EvidenceService>(evidenceModules, "../UnifiedEvidenceService.ts", "unifiedEvidenceService");
  if (!s || typeof s.recordViolation !== "function") return new MemoryEvidence();
  // The service keeps the interview UUID in its UUID manager.
  return {
    recordViolation: (v) => s.recordViolation(v),
    getViolations: () => s.getViolations(),
    setInterviewContext: (uuid, token) => s.setInterviewContext(uuid, token),
    clearInterviewContext: () => s.clearInterviewContext(),
    getInterviewUuid: async () =>
      (await (s.getInterviewUuid?.() ?? s.uuidManager?.getInterviewUuid?.())) ?? null,
  };
}

export const defaultRecording: RecordingControl = new RecordingAdapter();
export const defaultEvidence: EvidenceControl = evidenceService();
