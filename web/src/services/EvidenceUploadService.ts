// The front of the evidence service that the security integration uses: the same uploads, plus the native
// screenshot of the screen and security events as JSON evidence.
import type { EvidenceData, EvidenceUploadResult } from "../types/evidence";
import { invoke } from "../platform/native";
import { textToBase64 } from "./evidence/evidenceFiles";
import { unifiedEvidenceService, type UnifiedEvidenceService } from "./UnifiedEvidenceService";

/** Marks screenshots of the screen taken by the native side (photos and webcam pictures carry their own). */
export const NATIVE_SCREENSHOT_METHOD = "native_screen_capture";

export interface SecurityEventRecord {
  type?: string;
  timestamp?: unknown;
  blocked?: unknown;
  evidence?: Record<string, unknown>;
  [field: string]: unknown;
}

const message = (e: unknown) => (e instanceof Error && e.message ? e.message : undefined);

export class EvidenceUploadService {
  constructor(
    private readonly evidence: UnifiedEvidenceService = unifiedEvidenceService,
    private readonly captureScreen: () => Promise<unknown> = () => invoke<string>("capture_screenshot"),
  ) {}

  uploadEvidence(evidence: EvidenceData): Promise<EvidenceUploadResult> {
    return this.evidence.uploadEvidence(evidence);
  }

  queueEvidence(evidence: EvidenceData): Promise<boolean> {
    return this.evidence.queueEvidence(evidence);
  }

  clearQueue(): void {
    this.evidence.clearQueue();
  }

  getQueueStatus() {
    return this.evidence.getQueueStatus();
  }

  destroy(): void {
    this.evidence.destroy();
  }

  async captureAndUploadScreenshot(
    interviewUuid: string,
    description?: string,
    violationId?: string,
  ): Promise<EvidenceUploadResult> {
    try {
      const dataUrl = await this.captureScreen();
      if (typeof dataUrl !== "string" || dataUrl === "") {
        return { success: false, error: "Failed to capture screenshot" };
      }
      this.useInterview(interviewUuid);
      return await this.evidence.uploadEvidence({
        type: "screenshot",
        data: dataUrl,
        description: description || "Security event evidence",
        timestamp: new Date().toISOString(),
        metadata: {
          interviewUuid,
          captureMethod: NATIVE_SCREENSHOT_METHOD,
          resolution: `${window.screen.width}x${window.screen.height}`,
          ...(violationId ? { violation_id: violationId } : {}),
        },
      });
    } catch (e) {
      return { success: false, error: message(e) ?? "Failed to capture and upload screenshot" };
    }
  }

  async uploadSecurityEvent(interviewUuid: string, event: SecurityEventRecord): Promise<EvidenceUploadResult> {
    try {
      this.useInterview(interviewUuid);
      return await this.evidence.uploadEvidence({
        type: "security_event",
        data: textToBase64(JSON.stringify(event)),
        description: `Security event: ${event.type || "unknown"}`,
        timestamp: new Date().toISOString(),
        metadata: {
          interviewUuid,
          eventType: event.type,
          timestamp: event.timestamp,
          blocked: event.blocked,
          ...(event.evidence ?? {}),
        },
      });
    } catch (e) {
      return { success: false, error: message(e) ?? "Failed to upload security event" };
    }
  }

  // Only a new interview starts a fresh throttling session: every violation's screenshot names the same
  // interview, and resetting on each would lift the violation limits altogether.
  private useInterview(interviewUuid: string): void {
    if (this.evidence.uuidManager.currentInterviewUuid !== interviewUuid) {
      this.evidence.setInterviewContext(interviewUuid);
    }
  }
}

export const evidenceUploadService = new EvidenceUploadService();
