// The interview service's records as the web interface uses them (JSON keys as sent and received).

/** Sign-in input; `inviteCode` is the access code the candidate typed, which is the interview's UUID. */
export interface User {
  email: string;
  name: string;
  inviteCode: string;
}

export interface Question {
  id: string;
  /** HTML when `is_html`. */
  content: string;
  is_html: boolean;
  order: number;
  /** The editor language preset for the question. */
  language: string;
}

export interface Test {
  uuid: string;
  title: string;
  description: string;
  /** Never empty after normalisation. */
  questions: Question[];
  /** Minutes; normalisation always sets it (45 when the service gives none), the mock interviews carry none. */
  time_limit_minutes?: number;
}

export interface Interview {
  uuid: string;
  test_uuid: string;
  candidate_email: string;
  candidate_name: string;
  /** "pending", "started", "completed", ...; "active" when the service gives none. */
  status: string;
  /** ISO 8601 */
  date_created: string;
  test: Test;
}

export interface Answer {
  interview_uuid: string;
  question_id: string;
  content: string;
  language: string;
  metadata?: Record<string, unknown>;
}

export type SubmitAnswerRequest = Omit<Answer, "interview_uuid">;
export type UpdateAnswerRequest = Partial<SubmitAnswerRequest>;

/** The result record of most operations. */
export interface ResultRecord {
  success: boolean;
  error?: string;
}

export interface InterviewSessionResponse extends ResultRecord {
  token?: string;
}

export interface ValidationResponse extends ResultRecord {
  interview?: Interview;
}

export interface SubmissionResponse extends ResultRecord {
  sessionId?: string;
}

export interface InterviewUpdates {
  screen_recording_url?: string;
  webcam_recording_url?: string;
  merged_video_url?: string;
  status?: string;
}

export interface ProctorSessionData {
  security_events?: unknown[];
  isUpdate?: boolean;
  [field: string]: unknown;
}

export interface ProctorSessionResponse extends ResultRecord {
  session?: unknown;
}

export interface HealthResponse extends ResultRecord {
  status?: string;
}

/** A violation's evidence for the infractions endpoint. */
export interface InfractionEvidence {
  type?: string;
  description?: string;
  data?: string;
  metadata?: Record<string, unknown>;
}

export interface InfractionResult {
  success: boolean;
  id?: string;
  [field: string]: unknown;
}

export interface EvidencePresignedRequest {
  interviewUuid: string;
  filename: string;
  contentType: string;
  evidenceType: string;
}

export interface EvidencePresignedResponse {
  evidenceId: string;
  presignedUrl: string;
  r2Key: string;
  /** Keys "interview-uuid", "evidence-id", "evidence-type", "uploaded-at", "ttl-days". */
  metadata?: Record<string, string>;
}

/** The object-storage metadata sent as "x-amz-meta-*" headers with a presigned evidence upload. */
export interface PresignedUploadMetadata {
  interviewUuid?: string;
  evidenceId?: string;
  evidenceType?: string;
  uploadedAt?: string;
  ttlDays?: string | number;
}

export interface EvidenceRegistration {
  interviewUuid: string;
  evidenceId: string;
  r2Key: string;
  evidenceType: string;
  description?: string;
  metadata?: Record<string, unknown>;
  timestamp?: string;
}

export interface EvidenceRegistrationResult {
  success: boolean;
  infractionId?: string;
}

export interface VideoPresignedRequest {
  interviewUuid: string;
  videoType: string;
  contentType?: string;
  fileSize?: number;
  fileName?: string;
}

export interface VideoPresignedResponse {
  videoId: string;
  uploadUrl: string;
  finalUrl: string;
  r2_key: string;
  /** seconds */
  expiresIn: number;
}

export type VideoType = "screen" | "webcam" | "merged";
