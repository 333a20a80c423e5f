// The evidence harness: a test-only page of the testing executable (evidence-harness/index.html), never part of
// the shipped interface. End-to-end tests drive the evidence service, the timed photos and the native
// screenshot upload through `window.evidenceHarness`, against the interview service the page settings name.
import type { EvidenceData } from "../types/evidence";
import { evidenceUploadService } from "../services/EvidenceUploadService";
import { generalInterviewPhotoService } from "../services/GeneralInterviewPhotoService";
import { unifiedEvidenceService } from "../services/UnifiedEvidenceService";

const harness = {
  setContext: (uuid: string) => unifiedEvidenceService.setInterviewContext(uuid),
  initializePhotos: async () => {
    const started = performance.now();
    const result = await generalInterviewPhotoService.initialize({ totalInterviewMinutes: 45, targetPhotoCount: 4 });
    return { ...result, elapsedMs: Math.round(performance.now() - started) };
  },
  startPhotos: () => generalInterviewPhotoService.startInterviewPhotoCapture(),
  stopPhotos: () => generalInterviewPhotoService.stopInterviewPhotoCapture(),
  photos: () => generalInterviewPhotoService.getPhotos().map((p) => ({ ...p, imageData: p.imageData.slice(0, 32) })),
  photoSizes: () => generalInterviewPhotoService.getPhotos().map((p) => p.imageData.length),
  uploadEvidence: (evidence: EvidenceData) => unifiedEvidenceService.uploadEvidence(evidence),
  screenshot: (uuid: string, description?: string, violationId?: string) =>
    evidenceUploadService.captureAndUploadScreenshot(uuid, description, violationId),
  recordViolation: (violation: Parameters<typeof unifiedEvidenceService.recordViolation>[0]) =>
    unifiedEvidenceService.recordViolation(violation),
  waitForUploads: (boundMs?: number) => unifiedEvidenceService.waitForPendingUploads(boundMs),
  completed: () => unifiedEvidenceService.isInterviewCompleted,
};

declare global {
  interface Window {
    evidenceHarness: typeof harness;
  }
}

window.evidenceHarness = harness;
