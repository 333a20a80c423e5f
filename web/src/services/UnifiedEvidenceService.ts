// The one place where evidence becomes uploads to the interview service. Screenshots, photos and video go to
// object storage through a presigned address and are then registered as infractions; small text evidence goes
// in one request. Violations handed in by the recorder become infractions, throttled as the service throttles
// them, with the last 30 s of the screen recording when there is one. Webcam pictures and timed photos live in
// PictureCapture; this class passes those calls on.
import type {
  EvidenceData,
  EvidenceUploadResult,
  GeneralPhoto,
  InfractionUpload,
  PhotoCaptureConfig,
  ViolationEvidence,
  ViolationInput,
  WebcamCaptureState,
  WebcamScreenshot,
} from "../types/evidence";
import type { PresignedUploadMetadata } from "../types/interview";
import { validateBase64Upload } from "../utils/inputValidation";
import { clientThrottlingService, type ClientThrottlingService } from "./ClientThrottlingService";
import { configService } from "./configService";
import { CameraResourceManager } from "./evidence/CameraResourceManager";
import { evidenceBlob, evidenceContentType, evidenceFileName } from "./evidence/evidenceFiles";
import { InterviewUuidManager } from "./evidence/InterviewUuidManager";
import { PictureCapture } from "./evidence/PictureCapture";
import { interviewApiService } from "./interviewApiService";
import { base64ToBlob } from "./VideoUploadService";
import { videoRecordingService } from "./VideoRecordingService";

const TAG = "[UNIFIED_EVIDENCE]";
const VIOLATION = `${TAG} [VIOLATION]`;
const MAX_VIOLATIONS = 100;
const MAX_TEXT_BYTES = 1_048_576;
const TEXT_TYPES = ["application/json", "text/plain"] as const;
/** Longer clips are not attached: the infraction is registered without one. */
export const MAX_CLIP_CHARS = 2_097_152;
const CLIP_SECONDS = 30;
/** How long the finish waits for uploads still running. */
export const PENDING_UPLOADS_BOUND_MS = 10_000;

type Api = Pick<
  typeof interviewApiService,
  | "getCurrentInterviewUuid"
  | "requestEvidencePresignedURL"
  | "uploadEvidenceViaPresignedURL"
  | "registerEvidenceMetadata"
  | "uploadToInfractionsEndpoint"
>;
type Recorder = Pick<typeof videoRecordingService, "captureViolationEvidence">;
type Throttling = Pick<
  ClientThrottlingService,
  "initializeSession" | "canUploadViolation" | "recordUpload" | "isRoutineMonitoring"
>;

export interface EvidenceServiceDeps {
  api: Api;
  recorder: Recorder;
  throttling: Throttling;
  isMockMode: () => boolean;
  camera: CameraResourceManager;
}

const message = (e: unknown) => (e instanceof Error && e.message ? e.message : undefined);
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export class UnifiedEvidenceService {
  readonly uuidManager: InterviewUuidManager;
  private violations: ViolationInput[] = [];
  isRecordingViolation = false;
  isInterviewCompleted = false;
  // the interview the completion mark belongs to: another interview's UUID lifts it
  private completedInterviewUuid: string | null = null;
  // violations waiting for their infraction upload, oldest first, uploaded one at a time
  private draining = false;
  // `waited`: it arrived while another upload ran, so no check could have refused it yet
  private readonly infractionQueue: { violation: ViolationInput; id: string; waited: boolean }[] = [];
  private readonly pending = new Set<Promise<unknown>>();
  private readonly deps: EvidenceServiceDeps;
  readonly pictures: PictureCapture;

  constructor(deps: Partial<EvidenceServiceDeps> = {}) {
    this.deps = {
      api: deps.api ?? interviewApiService,
      recorder: deps.recorder ?? videoRecordingService,
      throttling: deps.throttling ?? clientThrottlingService,
      isMockMode: deps.isMockMode ?? (() => configService.isMockMode()),
      camera: deps.camera ?? new CameraResourceManager(),
    };
    this.uuidManager = new InterviewUuidManager(this.deps.api, this.deps.throttling);
    this.pictures = new PictureCapture(this.deps.camera, {
      upload: (evidence) => this.uploadEvidence(evidence),
      isCompleted: () => this.isInterviewCompleted,
      setCompleted: (done) => this.setInterviewCompleted(done),
    });
  }

  // ---- evidence -------------------------------------------------------------------------------------------

  /** Never throws. The completion check runs before anything awaits, so an upload started before the mark passes. */
  uploadEvidence(evidence: EvidenceData): Promise<EvidenceUploadResult> {
    if (this.isInterviewCompleted) {
      console.warn(`${TAG} Upload refused: interview completed`);
      return Promise.resolve({ success: false, error: "Interview completed - no more evidence uploads allowed" });
    }
    return this.track(this.upload(evidence));
  }

  async queueEvidence(evidence: EvidenceData): Promise<boolean> {
    return (await this.uploadEvidence(evidence)).success;
  }

  clearQueue(): void {}

  getQueueStatus() {
    return {
      queueSize: 0,
      isProcessing: false,
      uploadCount: this.pictures.capturedPhotoCount + this.pictures.getWebcamScreenshots().length,
      errorCount: 0,
    };
  }

  /**
   * Resolves once every upload running now (photos, screenshots, infractions, and those they start) has
   * settled, or after `boundMs`, whichever comes first. Never rejects.
   */
  async waitForPendingUploads(boundMs = PENDING_UPLOADS_BOUND_MS): Promise<boolean> {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const bound = new Promise<false>((resolve) => (timer = setTimeout(() => resolve(false), boundMs)));
    const settled = (async () => {
      while (this.pending.size > 0) await Promise.allSettled([...this.pending]);
      return true as const;
    })();
    try {
      return await Promise.race([settled, bound]);
    } finally {
      clearTimeout(timer);
    }
  }

  get pendingUploadCount(): number {
    return this.pending.size;
  }

  private track<T>(work: Promise<T>): Promise<T> {
    this.pending.add(work);
    const done = () => this.pending.delete(work);
    work.then(done, done);
    return work;
  }

  private async upload(evidence: EvidenceData): Promise<EvidenceUploadResult> {
    try {
      const item: EvidenceData = { ...evidence, timestamp: evidence.timestamp || new Date().toISOString() };
      if (!item.data || !item.type) return { success: false, error: "Evidence data and type are required" };
      if (item.type === "screenshot" || item.type === "video" || item.type === "violation") {
        return await this.uploadFile(item);
      }
      return await this.uploadText(item);
    } catch (e) {
      return { success: false, error: message(e) ?? "Unknown error" };
    }
  }

  private async uploadFile(evidence: EvidenceData): Promise<EvidenceUploadResult> {
    const interviewUuid = await this.uuidManager.getInterviewUuid();
    if (!interviewUuid) return { success: false, error: "No active interview session available" };
    let blob: Blob;
    try {
      blob = evidenceBlob(evidence.data);
    } catch {
      return { success: false, error: "Failed to convert evidence data to uploadable format" };
    }
    const contentType = evidenceContentType(evidence.type, evidence.data);
    const filename = evidenceFileName(evidence.type, contentType);
    if (this.deps.isMockMode()) return { success: true, evidenceId: `mock_${Date.now()}` };
    try {
      const { api } = this.deps;
      const presign = await api.requestEvidencePresignedURL({
        interviewUuid,
        filename,
        contentType,
        evidenceType: evidence.type,
      });
      const storage = storageMetadata(presign.metadata);
      await api.uploadEvidenceViaPresignedURL(presign.presignedUrl, blob, contentType, storage);
      await api.registerEvidenceMetadata({
        interviewUuid,
        evidenceId: presign.evidenceId,
        r2Key: presign.r2Key,
        evidenceType: evidence.type,
        description: evidence.description,
        metadata: evidence.metadata,
        timestamp: evidence.timestamp,
      });
      console.log(`${TAG} ✅ Evidence stored: ${filename}`);
      return { success: true, evidenceId: presign.evidenceId };
    } catch (e) {
      console.error(`${TAG} ❌ Evidence file upload failed:`, e);
      return { success: false, error: message(e) ?? "Failed to upload evidence file" };
    }
  }

  private async uploadText(evidence: EvidenceData): Promise<EvidenceUploadResult> {
    const check = validateBase64Upload(evidence.data, MAX_TEXT_BYTES, TEXT_TYPES);
    if (!check.isValid) return { success: false, error: `Validation failed: ${check.error}` };
    try {
      const answer = await this.deps.api.uploadToInfractionsEndpoint(evidence);
      return { success: true, evidenceId: answer?.id || "unknown" };
    } catch (e) {
      return { success: false, error: message(e) ?? "Failed to upload evidence data" };
    }
  }

  // ---- violations -----------------------------------------------------------------------------------------

  async recordViolation(violation: ViolationInput): Promise<string> {
    const id = `${violation.type}_${violation.timestamp}_${Math.random().toString(36).substring(2, 11)}`;
    this.violations.push(violation);
    if (this.violations.length > MAX_VIOLATIONS) this.violations = this.violations.slice(-MAX_VIOLATIONS);
    console.log(`${VIOLATION} Security violation recorded:`, violation, id);
    const uuid = await this.uuidManager.getInterviewUuid();
    if (uuid) {
      this.infractionQueue.push({ violation, id, waited: this.draining });
      if (!this.draining) void this.track(this.drainInfractions());
    }
    return id;
  }

  getViolations(): ViolationInput[] {
    return [...this.violations];
  }

  getRecentViolations(minutes = 5): ViolationInput[] {
    const since = Date.now() - minutes * 60_000;
    return this.violations.filter((v) => v.timestamp > since);
  }

  // One infraction upload at a time. A violation that arrives meanwhile waits its turn instead of being lost.
  private async drainInfractions(): Promise<void> {
    this.draining = true;
    this.isRecordingViolation = true;
    try {
      for (let next = this.infractionQueue.shift(); next; next = this.infractionQueue.shift()) {
        try {
          await this.uploadInfraction(next.violation, next.id, next.waited);
        } catch (e) {
          console.error(`${VIOLATION} Failed to upload infraction:`, e);
        }
      }
    } finally {
      this.draining = false;
      this.isRecordingViolation = false;
    }
  }

  private async uploadInfraction(violation: ViolationInput, id: string, waited: boolean): Promise<void> {
    const uuid = await this.uuidManager.getInterviewUuid();
    if (!uuid) throw new Error("No interview UUID available for violation upload");
    const details = violation.evidence ?? violation.metadata;
    const reason = details?.captureReason;
    if (reason === "interview_start" || reason === "interview_end") {
      console.log(`${VIOLATION} Evidence classified as normal (not an infraction), skipping infraction upload:`, id);
      return;
    }
    const { throttling } = this.deps;
    const routine = throttling.isRoutineMonitoring(violation.type, details);
    for (;;) {
      const verdict = throttling.canUploadViolation(uuid, routine);
      if (verdict.allowed) break;
      // One that waited behind another upload is filed once the spacing allows it; otherwise a refusal drops it.
      if (!waited || verdict.timeRemaining === undefined) {
        console.log(`${VIOLATION} Client throttling blocked upload:`, verdict.reason);
        return;
      }
      await sleep(verdict.timeRemaining);
    }

    let evidence: ViolationEvidence | undefined;
    const clip = await this.deps.recorder.captureViolationEvidence().catch(() => null);
    if (clip) {
      if (clip.length > MAX_CLIP_CHARS) {
        const note = `(${clip.length} characters): registering without the clip`;
        console.warn(`${VIOLATION} Evidence too large, skipping upload`, note);
      } else {
        const { type: violationType } = violation;
        evidence = { type: "video", data: clip, timestamp: Date.now(), duration: CLIP_SECONDS, violationType };
      }
    }

    const infraction: InfractionUpload = {
      type: violation.type,
      description: violation.description,
      metadata: {
        violation_id: id,
        timestamp: String(violation.timestamp),
        blocked: violation.blocked ? "true" : "false",
        ...(violation.evidence ?? {}),
      },
    };
    if (evidence) {
      infraction.evidence_type = evidence.type;
      infraction.evidence_data = evidence.data;
      infraction.duration = evidence.duration;
    }
    if (infraction.evidence_data) await this.sendClipInfraction(uuid, infraction);
    else await this.sendMetadataInfraction(uuid, infraction);
    throttling.recordUpload(uuid, routine);
    console.log(`${VIOLATION} ✅ Infraction uploaded:`, id);
  }

  private async sendClipInfraction(uuid: string, infraction: InfractionUpload): Promise<void> {
    const video = infraction.evidence_type === "video";
    const [extension, contentType] = video ? ["webm", "video/webm"] : ["png", "image/png"];
    const filename = `infraction_${infraction.type}_${Date.now()}.${extension}`;
    const { api } = this.deps;
    const presign = await api.requestEvidencePresignedURL({
      interviewUuid: uuid,
      filename,
      contentType,
      evidenceType: infraction.type,
    });
    const bare = (infraction.evidence_data ?? "").replace(/^data:[^,]*,/, "");
    const blob = base64ToBlob(bare, contentType);
    await api.uploadEvidenceViaPresignedURL(presign.presignedUrl, blob, contentType, storageMetadata(presign.metadata));
    await api.registerEvidenceMetadata({
      interviewUuid: uuid,
      evidenceId: presign.evidenceId,
      r2Key: presign.r2Key,
      evidenceType: infraction.type,
      description: infraction.description,
      metadata: {
        duration: String(infraction.duration),
        evidence_size: String(blob.size),
        content_type: contentType,
        ...infraction.metadata,
      },
    });
  }

  private async sendMetadataInfraction(uuid: string, infraction: InfractionUpload): Promise<void> {
    await this.deps.api.registerEvidenceMetadata({
      interviewUuid: uuid,
      evidenceId: `metadata_${Date.now()}`,
      r2Key: "",
      evidenceType: infraction.type,
      description: infraction.description,
      metadata: infraction.metadata,
    });
  }

  // ---- interview context ----------------------------------------------------------------------------------

  setInterviewContext(interviewUuid: string, _token?: string): void {
    if (this.isInterviewCompleted && interviewUuid !== this.completedInterviewUuid) {
      this.isInterviewCompleted = false;
      this.completedInterviewUuid = null;
      console.log(`${TAG} New interview: uploads allowed again`);
    }
    this.uuidManager.setInterviewUuid(interviewUuid);
  }

  clearInterviewContext(): void {
    this.uuidManager.clearInterviewUuid();
    this.isRecordingViolation = false;
    this.pictures.startPhotoCaptured = false;
  }

  setInterviewCompleted(completed: boolean): void {
    this.isInterviewCompleted = completed;
    this.completedInterviewUuid = completed
      ? (this.uuidManager.currentInterviewUuid ?? this.deps.api.getCurrentInterviewUuid())
      : null;
    console.log(`${TAG} Interview completed: ${completed}`);
  }

  destroy(): void {
    this.pictures.destroy();
    this.violations = [];
    this.infractionQueue.length = 0;
    this.uuidManager.clearInterviewUuid();
  }

  // ---- pictures (PictureCapture) --------------------------------------------------------------------------

  startWebcamCapture() {
    return this.pictures.startWebcamCapture();
  }
  stopWebcamCapture(): void {
    this.pictures.stopWebcamCapture();
  }
  setTotalQuestions(count: number): void {
    this.pictures.setTotalQuestions(count);
  }
  captureSecurityEvent(): Promise<WebcamScreenshot | null> {
    return this.pictures.captureSecurityEvent();
  }
  initializePhotoCapture(config?: Partial<PhotoCaptureConfig>) {
    return this.pictures.initializePhotoCapture(config);
  }
  startInterviewPhotoCapture(): Promise<void> {
    return this.pictures.startInterviewPhotoCapture();
  }
  stopInterviewPhotoCapture(): Promise<void> {
    return this.pictures.stopInterviewPhotoCapture();
  }
  getWebcamScreenshots(): WebcamScreenshot[] {
    return this.pictures.getWebcamScreenshots();
  }
  getPhotos(): GeneralPhoto[] {
    return this.pictures.getPhotos();
  }
  getWebcamState(): WebcamCaptureState {
    return this.pictures.getWebcamState();
  }
  getPhotoStats() {
    return this.pictures.getPhotoStats();
  }
  clearWebcamScreenshots(): void {
    this.pictures.clearWebcamScreenshots();
  }
  clearPhotos(): void {
    this.pictures.clearPhotos();
  }
}

/** The storage metadata of a presign answer, under the names the PUT sends; none when it had none. */
export function storageMetadata(metadata?: Record<string, string>): PresignedUploadMetadata | undefined {
  if (!metadata) return undefined;
  return {
    interviewUuid: metadata["interview-uuid"],
    evidenceId: metadata["evidence-id"],
    evidenceType: metadata["evidence-type"],
    uploadedAt: metadata["uploaded-at"],
    ttlDays: metadata["ttl-days"],
  };
}

export const unifiedEvidenceService = new UnifiedEvidenceService();
