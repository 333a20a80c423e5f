// Sends recordings straight to object storage through presigned addresses from the interview service, so large
// bodies never pass through its API. Also forwards start, stop and state of the continuous screen recording.
import type { PresignedUploadMetadata } from "../types/interview";
import { interviewApiService } from "./interviewApiService";
import { videoRecordingService, type RecordingResult, type VideoRecordingState } from "./VideoRecordingService";

export interface VideoUploadResult {
  success: boolean;
  videoUrl?: string;
  error?: string;
  sizeBytes?: number;
  uploadDuration?: number;
}

export interface VideoUploadProgress {
  stage: "preparing" | "uploading" | "complete" | "error";
  progress: number;
  message: string;
  error?: string;
}

export type VideoUploadProgressCallback = (progress: VideoUploadProgress) => void;

const WEBM = "video/webm";
const MB = 1_048_576;
const MAX_CLIP_MB = 400;
const MAX_CLIP_BYTES = MAX_CLIP_MB * MB;
/** Base64 characters decoded at a time: a multiple of 4, so only the last block carries padding. */
const BASE64_BLOCK = 256 * 1024;

/** Decodes bare Base64 into a Blob a block at a time, never as one binary string of the whole recording. */
export function base64ToBlob(base64: string, type: string): Blob {
  const parts: Uint8Array<ArrayBuffer>[] = [];
  for (let at = 0; at < base64.length; at += BASE64_BLOCK) {
    const binary = atob(base64.slice(at, at + BASE64_BLOCK));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    parts.push(bytes);
  }
  return new Blob(parts, { type });
}

/** What the service uses of the screen recording and of the API client. */
type Recorder = Pick<
  typeof videoRecordingService,
  "captureViolationEvidence" | "startContinuousRecording" | "stopContinuousRecording" | "getState"
>;
type Api = Pick<typeof interviewApiService, "requestEvidencePresignedURL" | "uploadEvidenceViaPresignedURL">;

interface UploadKind {
  logLabel: string;
  failureLog: string;
  uploading: [number, string];
  complete: string;
}

const WEBCAM: UploadKind = {
  logLabel: "Webcam recording size: ",
  failureLog: "Webcam recording upload failed:",
  uploading: [60, "Uploading webcam recording..."],
  complete: "Webcam recording uploaded successfully",
};
const MERGED: UploadKind = {
  logLabel: "Merged recording size: ",
  failureLog: "Merged recording upload failed:",
  uploading: [70, "Uploading merged recording..."],
  complete: "Merged recording uploaded successfully",
};

export class VideoUploadService {
  private readonly recorder: Recorder;
  private readonly api: Api;

  constructor(recorder: Recorder = videoRecordingService, api: Api = interviewApiService) {
    this.recorder = recorder;
    this.api = api;
  }

  async uploadViolationEvidence(
    interviewUuid: string,
    violationType: string,
    _description?: string,
    onProgress?: VideoUploadProgressCallback,
  ): Promise<VideoUploadResult> {
    const began = Date.now();
    try {
      report(onProgress, "preparing", 10, "Capturing video evidence from buffer...");
      const clip = await this.recorder.captureViolationEvidence();
      if (!clip) return { success: false, error: "No video evidence available in recording buffer" };

      report(onProgress, "preparing", 30, "Preparing video for upload...");
      const sizeBytes = Math.floor((clip.length * 3) / 4);
      console.log(`Video evidence size: ${(sizeBytes / MB).toFixed(2)}MB`);
      if (sizeBytes > MAX_CLIP_BYTES) {
        return {
          success: false,
          error: `Video evidence too large: ${(sizeBytes / MB).toFixed(1)}MB (max ${MAX_CLIP_MB}MB)`,
          sizeBytes,
        };
      }

      report(onProgress, "uploading", 50, "Uploading video evidence to secure server...");
      const filename = `violation_${violationType}_${Date.now()}.webm`;
      await this.putThroughPresign(interviewUuid, filename, base64ToBlob(clip, WEBM));

      report(onProgress, "complete", 100, "Video evidence uploaded successfully");
      return { success: true, sizeBytes, uploadDuration: Date.now() - began };
    } catch (e) {
      return failure(e, "Video evidence upload failed:", began, onProgress);
    }
  }

  uploadWebcamRecording(
    interviewUuid: string,
    video: Blob,
    onProgress?: VideoUploadProgressCallback,
  ): Promise<VideoUploadResult> {
    report(onProgress, "preparing", 20, "Preparing webcam recording for upload...");
    return this.uploadBlob(interviewUuid, video, `webcam_${Date.now()}.webm`, WEBCAM, onProgress);
  }

  uploadMergedRecording(
    interviewUuid: string,
    video: Blob,
    onProgress?: VideoUploadProgressCallback,
  ): Promise<VideoUploadResult> {
    report(onProgress, "preparing", 15, "Preparing merged recording for upload...");
    return this.uploadBlob(interviewUuid, video, `merged_${Date.now()}.webm`, MERGED, onProgress);
  }

  private async uploadBlob(
    interviewUuid: string,
    video: Blob,
    filename: string,
    kind: UploadKind,
    onProgress?: VideoUploadProgressCallback,
  ): Promise<VideoUploadResult> {
    const began = Date.now();
    try {
      const sizeBytes = video.size;
      console.log(`${kind.logLabel}${(sizeBytes / MB).toFixed(2)}MB`);
      report(onProgress, "uploading", kind.uploading[0], kind.uploading[1]);
      await this.putThroughPresign(interviewUuid, filename, video);
      report(onProgress, "complete", 100, kind.complete);
      return { success: true, sizeBytes, uploadDuration: Date.now() - began };
    } catch (e) {
      return failure(e, kind.failureLog, began, onProgress);
    }
  }

  private async putThroughPresign(interviewUuid: string, filename: string, video: Blob): Promise<void> {
    const presign = await this.api.requestEvidencePresignedURL({
      interviewUuid,
      filename,
      contentType: WEBM,
      evidenceType: "video",
    });
    if (!presign || typeof presign.presignedUrl !== "string" || !presign.presignedUrl) {
      throw new Error("The upload address is missing from the presign answer");
    }
    await this.api.uploadEvidenceViaPresignedURL(presign.presignedUrl, video, WEBM, uploadMetadata(presign.metadata));
  }

  startVideoRecording(): Promise<RecordingResult> {
    return this.recorder.startContinuousRecording();
  }

  stopVideoRecording(): Promise<RecordingResult> {
    return this.recorder.stopContinuousRecording();
  }

  getRecordingState(): VideoRecordingState {
    return this.recorder.getState();
  }

  destroy(): void {
    void this.recorder.stopContinuousRecording();
  }
}

/** The presign answer's metadata map as the upload's metadata record, in the storage headers' order. */
function uploadMetadata(map: Record<string, string> | undefined): PresignedUploadMetadata | undefined {
  if (!map) return undefined;
  return {
    interviewUuid: map["interview-uuid"],
    evidenceId: map["evidence-id"],
    evidenceType: map["evidence-type"],
    uploadedAt: map["uploaded-at"],
    ttlDays: map["ttl-days"],
  };
}

function report(
  onProgress: VideoUploadProgressCallback | undefined,
  stage: VideoUploadProgress["stage"],
  progress: number,
  message: string,
  error?: string,
): void {
  if (!onProgress) return;
  try {
    onProgress(error === undefined ? { stage, progress, message } : { stage, progress, message, error });
  } catch (e) {
    console.warn("[VideoUploadService] Progress callback failed:", e);
  }
}

function failure(
  e: unknown,
  log: string,
  began: number,
  onProgress?: VideoUploadProgressCallback,
): VideoUploadResult {
  console.error(log, e);
  const message = e instanceof Error ? e.message : undefined;
  report(onProgress, "error", 0, "Upload failed", message ?? "Unknown error");
  return { success: false, error: message ?? "Unknown upload error", uploadDuration: Date.now() - began };
}

export const videoUploadService = new VideoUploadService();
