// The API client's evidence and video operations: infractions, presigned object-storage uploads and their
// registration. Unlike the other operations, most of these throw on failure; the caller catches.
import axios from "axios";
import type {
  EvidencePresignedRequest,
  EvidencePresignedResponse,
  EvidenceRegistration,
  EvidenceRegistrationResult,
  InfractionEvidence,
  InfractionResult,
  PresignedUploadMetadata,
  SubmissionResponse,
  VideoPresignedRequest,
  VideoPresignedResponse,
  VideoType,
} from "../types/interview";
import { authTokenService } from "./authTokenService";
import { fail, type Headers, InterviewApiBase, interviewPath, seg } from "./interviewApiBase";
import {
  errorMessage,
  isConnectionFailure,
  logBackendError,
  serviceMessage,
  statusOf,
  stringValues,
} from "./interviewApiErrors";
import { MOCK_MEDIA_HOST, MOCK_UPLOAD_HOST, mockDelay } from "./interviewMocks";

export abstract class InterviewApiUploads extends InterviewApiBase {
  // ---- evidence -----------------------------------------------------------------------------------------

  async uploadEvidence(uuid: string, data: string, type: string, description?: string): Promise<SubmissionResponse> {
    if (this.mock) return mockDelay(500).then(() => ({ success: true }));
    const body = {
      interview_uuid: uuid,
      evidence_type: type,
      evidence_data: data,
      description: description ?? "",
      timestamp: new Date().toISOString(),
    };
    try {
      await this.direct("post", interviewPath(uuid, "/infractions"), 60000, { data: body });
      return { success: true };
    } catch (error) {
      const status = statusOf(error);
      if (status === 401) return this.handleAuthError(error);
      if (status === 404) return fail("Evidence upload service unavailable. Please contact support.");
      if (status === 413) return fail("Evidence file too large. Storage limit exceeded.");
      if (isConnectionFailure(error)) {
        return fail("Network connection failed. Evidence will be uploaded when connection is restored.");
      }
      if (status !== undefined && status >= 500) {
        return fail("Server error occurred. Evidence upload will be retried automatically.");
      }
      return fail("Failed to upload evidence. Please try again.");
    }
  }

  /** Throws on failure. */
  async uploadToInfractionsEndpoint(evidence: InfractionEvidence): Promise<InfractionResult> {
    const uuid = authTokenService.getTokenInfo()?.interviewUuid || this.currentInterviewUuid;
    if (!uuid) throw new Error("No interview UUID available for evidence upload");
    if (this.mock) return mockDelay(500).then(() => ({ success: true, id: `mock-evidence-${Date.now()}` }));
    const body = {
      type: evidence.type || "unknown_violation",
      description: evidence.description || "Security violation detected",
      evidence_type: evidence.type,
      evidence_data: evidence.data,
      metadata: stringValues(evidence.metadata),
    };
    try {
      const path = interviewPath(uuid, "/infractions");
      const { data } = await this.direct<Record<string, unknown>>("post", path, 60000, { data: body });
      const answer = data && typeof data === "object" ? data : {};
      return { success: true, id: (answer.infraction_id ?? answer.id) as string | undefined, ...answer };
    } catch (error) {
      logBackendError("uploadToInfractionsEndpoint", error, body);
      const status = statusOf(error);
      const m = serviceMessage(error);
      if (status === 401) throw new Error(`Authentication failed: ${m || "Session expired"}`);
      if (status === 400) throw new Error(`Validation failed: ${m || "Invalid request data"}`);
      if (status === 404) throw new Error("Evidence upload service unavailable");
      if (status === 413) throw new Error("Evidence file too large");
      if (isConnectionFailure(error)) throw new Error("Network connection failed");
      if (status !== undefined && status >= 500) throw new Error(`Server error: ${m || "Internal server error"}`);
      throw new Error(m || errorMessage(error) || "Failed to upload evidence");
    }
  }

  /** Throws on failure. */
  async requestEvidencePresignedURL(request: EvidencePresignedRequest): Promise<EvidencePresignedResponse> {
    if (this.mock) {
      await mockDelay(500);
      const ms = Date.now();
      return {
        evidenceId: `mock-evidence-${ms}`,
        presignedUrl: `${MOCK_UPLOAD_HOST}/evidence/${seg(request.interviewUuid)}/${ms}?mock=1`,
        r2Key: `mock-evidence/${request.interviewUuid}/${ms}.${request.evidenceType}`,
      };
    }
    const body = { filename: request.filename, contentType: request.contentType, evidenceType: request.evidenceType };
    try {
      const path = interviewPath(request.interviewUuid, "/evidence/presigned-url");
      const { data } = await this.direct<EvidencePresignedResponse>("post", path, 30000, { data: body });
      return data;
    } catch (error) {
      logPresignFailure("evidence", error);
      throw new Error(errorMessage(error) || "Failed to get upload URL");
    }
  }

  /** PUTs the bytes to a presigned object-storage address; throws on a non-2xx answer. */
  async uploadEvidenceViaPresignedURL(
    url: string,
    data: BodyInit,
    contentType: string,
    metadata?: PresignedUploadMetadata,
  ): Promise<boolean> {
    if (this.mock) return mockDelay(500).then(() => true);
    // The presigned signature covers these headers: they go exactly as named.
    const headers: Headers = { "Content-Type": contentType, "cache-control": "no-cache" };
    if (metadata) {
      const meta: [string, unknown][] = [
        ["x-amz-meta-interview-uuid", metadata.interviewUuid],
        ["x-amz-meta-evidence-id", metadata.evidenceId],
        ["x-amz-meta-evidence-type", metadata.evidenceType],
        ["x-amz-meta-uploaded-at", metadata.uploadedAt],
        ["x-amz-meta-ttl-days", metadata.ttlDays],
      ];
      for (const [name, value] of meta) if (value !== undefined && value !== null) headers[name] = String(value);
    }
    const response = await fetch(url, { method: "PUT", headers, body: data });
    if (!response.ok) {
      const text = await response.text().catch(() => "Unable to read error response");
      throw new Error(`Upload failed: ${response.status} ${response.statusText} - ${text}`);
    }
    return true;
  }

  /** Throws on failure. */
  async registerEvidenceMetadata(registration: EvidenceRegistration): Promise<EvidenceRegistrationResult> {
    if (this.mock) return mockDelay(500).then(() => ({ success: true, infractionId: `mock-infraction-${Date.now()}` }));
    const video =
      registration.evidenceType === "video" || Boolean(registration.description?.includes("Final interview video"));
    const given = stringValues(registration.metadata);
    const metadata: Record<string, string> = { ...given };
    metadata.is_routine_monitoring = video ? "false" : (given.is_routine_monitoring ?? "false");
    if (video) metadata.captureMethod = "interview_recording";
    if (video) metadata.recordingType = "final_video";
    const body = {
      type: video ? "video_recording" : "screenshot_upload",
      evidence_type: registration.evidenceType,
      description: registration.description || "Security violation detected",
      r2_key: registration.r2Key,
      evidence_id: registration.evidenceId,
      metadata,
      timestamp: registration.timestamp || new Date().toISOString(),
    };
    try {
      const path = interviewPath(registration.interviewUuid, "/infractions");
      const { data } = await this.direct<Record<string, unknown>>("post", path, 30000, { data: body });
      return { success: true, infractionId: (data?.infraction_id ?? data?.id) as string | undefined };
    } catch (error) {
      logBackendError("registerEvidenceMetadata", error, body);
      const status = statusOf(error);
      const m = serviceMessage(error);
      if (status === 401) throw new Error(`Authentication failed: ${m || "Session expired"}`);
      if (status === 400) throw new Error(`Validation failed: ${m || "Invalid metadata"}`);
      throw new Error(m || errorMessage(error) || "Failed to register evidence");
    }
  }

  // ---- video --------------------------------------------------------------------------------------------

  /** Throws on failure. */
  async requestVideoPresignedURL(request: VideoPresignedRequest): Promise<VideoPresignedResponse> {
    const ms = Date.now();
    if (this.mock) {
      await mockDelay(500);
      return {
        videoId: `mock-video-${ms}`,
        uploadUrl: `${MOCK_UPLOAD_HOST}/videos/${seg(request.interviewUuid)}/${ms}?mock=1`,
        finalUrl: `${MOCK_MEDIA_HOST}/videos/${seg(request.interviewUuid)}/${ms}.webm`,
        r2_key: `interviews/${request.interviewUuid}/videos/${request.videoType}_mock-${ms}.webm`,
        expiresIn: 900,
      };
    }
    const key = `videos/${request.interviewUuid}/${request.videoType}_${ms}.webm`;
    try {
      const { data } = await this.direct<{ key?: string; upload_url?: string; expires_in?: number }>(
        "post", "/api/candidate/storage/presign-upload", 30000,
        { data: { key, content_type: request.contentType || "video/webm" } });
      return {
        videoId: data?.key || key,
        uploadUrl: data?.upload_url ?? "",
        finalUrl: data?.upload_url ?? "",
        r2_key: data?.key || key,
        expiresIn: data?.expires_in || 900,
      };
    } catch (error) {
      logPresignFailure("video", error);
      throw new Error(errorMessage(error) || "Failed to get video upload URL");
    }
  }

  /** PUTs the recording to a presigned address; throws on failure or a 2xx other than 200. */
  async uploadVideoViaPresignedURL(url: string, blob: Blob, contentType = "video/webm"): Promise<void> {
    if (this.mock) return mockDelay(1000);
    const response = await axios.put(url, blob, {
      headers: { "Content-Type": contentType },
      timeout: 300000,
      maxBodyLength: Infinity,
      maxContentLength: Infinity,
    });
    if (response.status !== 200) throw new Error(`Unexpected response status: ${response.status}`);
  }

  async uploadVideo(uuid: string, data: string, videoType: VideoType, fileName?: string): Promise<SubmissionResponse> {
    if (this.mock) return mockDelay(1000).then(() => ({ success: true }));
    const body = {
      interview_uuid: uuid,
      video_type: videoType,
      video_data: data,
      file_name: fileName ?? `${videoType}_${Date.now()}.webm`,
    };
    try {
      await this.direct("post", "/video/upload", 120000, { data: body });
      return { success: true };
    } catch (error) {
      const status = statusOf(error);
      if (status === 401) return fail("Video upload requires manager authorization. Please contact support.");
      if (status === 413) return fail("Video file too large. Please reduce video quality or duration.");
      return fail("Failed to upload video. Please try again.");
    }
  }
}

function logPresignFailure(kind: string, error: unknown): void {
  const response = axios.isAxiosError(error) ? error.response : undefined;
  console.error(`[InterviewAPI] ${kind} upload URL request failed`, {
    status: response?.status,
    statusText: response?.statusText,
    body: response?.data,
    headers: response?.headers,
  });
}

