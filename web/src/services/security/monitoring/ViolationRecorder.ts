// A thin layer over the evidence service, which keeps the recorded violations and the interview context.
import * as native from "../../../platform/native";
import { defaultEvidence, type EvidenceControl } from "../collaborators";
import type { NativeCalls, SecurityViolation } from "../types";

export interface ViolationRecorderOptions {
  evidence?: EvidenceControl;
  native?: NativeCalls;
  now?: () => number;
}

const TAG = "[VIOLATION_SERVICE] [DELEGATE] ";

export class ViolationRecorder {
  private readonly evidence: EvidenceControl;
  private readonly native: NativeCalls;
  private readonly now: () => number;

  // The evidence service keeps its own limit of 100; the argument is accepted for callers that pass one.
  constructor(_maxViolations = 100, options: ViolationRecorderOptions = {}) {
    this.evidence = options.evidence ?? defaultEvidence;
    this.native = options.native ?? native;
    this.now = options.now ?? (() => Date.now());
    console.log(`${TAG}ViolationRecorder initialized - delegates to UnifiedEvidenceService`);
  }

  async recordViolation(violation: SecurityViolation): Promise<string> {
    console.log(`${TAG}Recording violation: ${violation.type}`);
    return this.evidence.recordViolation(violation);
  }

  async setInterviewContext(interviewUuid: string, token: string): Promise<void> {
    console.log(`${TAG}Setting interview context`);
    await this.evidence.setInterviewContext(interviewUuid, token);
  }

  async clearInterviewContext(): Promise<void> {
    console.log(`${TAG}Clearing interview context`);
    await this.evidence.clearInterviewContext();
  }

  getViolations(): SecurityViolation[] {
    console.log(`${TAG}Getting violations`);
    return this.evidence.getViolations();
  }

  getRecentViolations(minutes = 5): SecurityViolation[] {
    const since = this.now() - minutes * 60000;
    return this.getViolations().filter((v) => v.timestamp > since);
  }

  getViolationsByType(): Record<string, number> {
    const counts: Record<string, number> = {};
    for (const v of this.getViolations()) counts[v.type] = (counts[v.type] ?? 0) + 1;
    return counts;
  }

  captureEvidence(type: string): null {
    console.log(`${TAG}Evidence for ${type} is captured by the evidence service`);
    return null;
  }

  /** Asks the native side for a screenshot of a critical violation; answers whether one was taken. */
  async startCriticalViolationRecording(violationType: string): Promise<boolean> {
    if (!this.native.isInApp()) return false;
    try {
      const interviewUuid = (await this.evidence.getInterviewUuid?.()) ?? null;
      if (!interviewUuid) {
        console.warn("[VIOLATION_SERVICE] No interview UUID available for recording");
        return false;
      }
      const answer = await this.native.invoke<{ success?: unknown } | null>("capture_violation_screenshot", {
        violationType,
        interviewUuid,
      });
      if (answer?.success === true) {
        console.log(`${TAG}Critical violation screenshot captured: ${violationType}`);
        return true;
      }
      return false;
    } catch (e) {
      console.error("[VIOLATION_SERVICE] Failed to start critical violation recording:", e);
      return false;
    }
  }

  cleanup(): number {
    console.log(`${TAG}Cleanup handled by the evidence service`);
    return 0;
  }

  reset(): void {
    console.log(`${TAG}Reset handled by the evidence service`);
  }

  getStats() {
    const violations = this.getViolations();
    return {
      totalViolations: violations.length,
      violationsByType: this.getViolationsByType(),
      hasInterviewContext: true,
      isRecording: false,
      maxViolations: 100,
    };
  }
}
