// The evidence records the web interface shares: what is uploaded, what a violation carries, and the webcam
// pictures and timed photos.

export type EvidenceType = "screenshot" | "video" | "security_event" | "violation" | "clipboard" | "browser_data";

export interface EvidenceData {
  type: EvidenceType;
  /** Base64, bare or as a data URL. */
  data: string;
  description?: string;
  /** Sent as text values. */
  metadata?: Record<string, unknown>;
  /** ISO 8601; now when missing. */
  timestamp?: string;
}

export interface EvidenceUploadResult {
  success: boolean;
  error?: string;
  evidenceId?: string;
}

export interface ViolationEvidence {
  type: "screenshot" | "video";
  data: string;
  /** Unix ms of the capture. */
  timestamp: number;
  /** seconds, for video */
  duration?: number;
  violationType: string;
}

export interface InfractionUpload {
  type: string;
  description: string;
  evidence_type?: "screenshot" | "video";
  evidence_data?: string;
  duration?: number;
  metadata?: Record<string, unknown>;
}

/** The fields of a security violation (as the orchestrator raises it) that the evidence service reads. */
export interface ViolationInput {
  type: string;
  /** Unix ms */
  timestamp: number;
  description: string;
  evidence?: Record<string, unknown>;
  metadata?: Record<string, unknown>;
  blocked?: boolean;
  [field: string]: unknown;
}

export interface WebcamScreenshot {
  timestamp: number;
  questionIndex?: number;
  eventType: "question_milestone" | "security_event";
  imageData: string;
  fileSize: number;
}

export type PhotoReason = "time_interval" | "interview_start" | "interview_end";

export interface GeneralPhoto {
  timestamp: number;
  imageData: string;
  fileSize: number;
  captureReason: PhotoReason;
  /** whole minutes since photo capture started */
  interviewDuration?: number;
}

export interface PhotoCaptureConfig {
  totalInterviewMinutes: number;
  targetPhotoCount: number;
  intervalMinutes: number;
  [field: string]: unknown;
}

export interface WebcamCaptureState {
  isActive: boolean;
  webcamStream: MediaStream | null;
  screenshots: WebcamScreenshot[];
  lastCaptureTime: number;
  error?: string;
}
