// The webcam-picture front of the evidence service. Question pictures are switched off.
import type { WebcamCaptureState, WebcamScreenshot } from "../types/evidence";
import { unifiedEvidenceService, type UnifiedEvidenceService } from "./UnifiedEvidenceService";

export class WebcamScreenshotService {
  constructor(private readonly evidence: UnifiedEvidenceService = unifiedEvidenceService) {}

  startCapture() {
    return this.evidence.startWebcamCapture();
  }

  stopCapture(): void {
    this.evidence.stopWebcamCapture();
  }

  /** Takes a security-event picture whatever is asked for, and answers the newest held picture. */
  async captureScreenshot(_eventType?: string, _questionIndex?: number): Promise<WebcamScreenshot | null> {
    await this.evidence.captureSecurityEvent();
    const held = this.evidence.getWebcamScreenshots();
    return held[held.length - 1] ?? null;
  }

  captureSecurityEvent(): Promise<WebcamScreenshot | null> {
    return this.evidence.captureSecurityEvent();
  }

  captureQuestionTransition(_index: number): void {
    console.log("[WEBCAM_SERVICE] Question transition capture disabled per user request");
  }

  captureQuestionMilestone(_index: number): void {
    console.log("[WEBCAM_SERVICE] Question milestone capture disabled per user request");
  }

  getScreenshots(): WebcamScreenshot[] {
    return this.evidence.getWebcamScreenshots();
  }

  getState(): WebcamCaptureState {
    return this.evidence.getWebcamState();
  }

  clearScreenshots(): void {
    this.evidence.clearWebcamScreenshots();
  }

  setTotalQuestions(count: number): void {
    this.evidence.setTotalQuestions(count);
  }

  getTotalSize(): number {
    return this.evidence.getWebcamScreenshots().reduce((sum, shot) => sum + shot.fileSize, 0);
  }
}

export const webcamScreenshotService = new WebcamScreenshotService();
