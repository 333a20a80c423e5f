// The timed-photo front of the evidence service.
import type { GeneralPhoto } from "../types/evidence";
import { unifiedEvidenceService, type UnifiedEvidenceService } from "./UnifiedEvidenceService";

/** The page's settings: the interval bounds are kept with the rest but the schedule uses a fixed interval. */
export interface PhotoCaptureConfig {
  totalInterviewMinutes?: number;
  targetPhotoCount?: number;
  minIntervalMinutes?: number;
  maxIntervalMinutes?: number;
  [field: string]: unknown;
}

export class GeneralInterviewPhotoService {
  constructor(private readonly evidence: UnifiedEvidenceService = unifiedEvidenceService) {}

  initialize(config?: PhotoCaptureConfig) {
    return this.evidence.initializePhotoCapture(config);
  }

  startInterviewPhotoCapture(): Promise<void> {
    return this.evidence.startInterviewPhotoCapture();
  }

  stopInterviewPhotoCapture(): Promise<void> {
    return this.evidence.stopInterviewPhotoCapture();
  }

  stop(): Promise<void> {
    return this.evidence.stopInterviewPhotoCapture();
  }

  getPhotos(): GeneralPhoto[] {
    return this.evidence.getPhotos();
  }

  getStats() {
    return this.evidence.getPhotoStats();
  }

  clearPhotos(): void {
    this.evidence.clearPhotos();
  }
}

export const generalInterviewPhotoService = new GeneralInterviewPhotoService();
