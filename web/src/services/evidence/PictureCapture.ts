// Webcam pictures: screenshots on security events, the question milestones, and the timed interview photos
// (one at the start, one every interval within the expected length, one at the end), each uploaded as evidence.
import type {
  EvidenceData,
  EvidenceUploadResult,
  GeneralPhoto,
  PhotoCaptureConfig,
  PhotoReason,
  WebcamCaptureState,
  WebcamScreenshot,
} from "../../types/evidence";
import type { CameraResourceManager, CameraUser } from "./CameraResourceManager";

const TAG = "[UNIFIED_EVIDENCE]";
export const JPEG_QUALITY = 0.8;
const MAX_SCREENSHOTS = 50;
const MAX_PHOTOS = 10;
const MAX_QUESTION_SCREENSHOTS = 5;
const MINUTE = 60_000;

export interface PictureHost {
  upload(evidence: EvidenceData): Promise<EvidenceUploadResult>;
  isCompleted(): boolean;
  setCompleted(completed: boolean): void;
}

/** The question numbers at which pictures would be taken: at most five, spread over `n` questions. */
export function questionMilestones(n: number): number[] {
  if (n <= 0) return [];
  if (n <= MAX_QUESTION_SCREENSHOTS) return Array.from({ length: n }, (_, i) => i + 1);
  const step = n / MAX_QUESTION_SCREENSHOTS;
  return Array.from({ length: MAX_QUESTION_SCREENSHOTS }, (_, i) => Math.min(n, Math.round((i + 1) * step)));
}

/** Times of the timed photos: every interval after `start`, at most `targetPhotoCount`, strictly before the end. */
export function photoSchedule(start: number, config: PhotoCaptureConfig): number[] {
  const times: number[] = [];
  const step = config.intervalMinutes * MINUTE;
  const end = start + config.totalInterviewMinutes * MINUTE;
  if (!(step > 0)) return times;
  for (let t = start + step; times.length < config.targetPhotoCount && t < end; t += step) times.push(t);
  return times;
}

export function photoDescription(reason: PhotoReason, minutes?: number): string {
  const base = `General interview photo - ${reason}`;
  return minutes ? `${base} (${minutes}min)` : base;
}

type StartResult = { success: boolean; error?: string };

const fileSizeOf = (dataUrl: string) => Math.round((dataUrl.length * 3) / 4);

export class PictureCapture {
  private webcamScreenshots: WebcamScreenshot[] = [];
  totalQuestions = 0;
  screenshotQuestions = new Set<number>();
  private photos: GeneralPhoto[] = [];
  capturedPhotoCount = 0;
  interviewStartTime: number | null = null;
  photoSchedule: number[] = [];
  private captureTimeouts: ReturnType<typeof setTimeout>[] = [];
  photoConfig: PhotoCaptureConfig = { totalInterviewMinutes: 45, targetPhotoCount: 5, intervalMinutes: 9 };
  startPhotoCaptured = false;

  constructor(
    private readonly camera: CameraResourceManager,
    private readonly host: PictureHost,
  ) {}

  // ---- webcam screenshots ---------------------------------------------------------------------------------

  async startWebcamCapture(): Promise<StartResult> {
    const handle = await this.camera.acquireCamera("webcam-screenshots");
    return handle ? { success: true } : { success: false, error: "Failed to acquire camera resources" };
  }

  stopWebcamCapture(): void {
    this.camera.releaseCamera("webcam-screenshots");
  }

  setTotalQuestions(count: number): void {
    this.totalQuestions = count;
    this.screenshotQuestions = new Set(questionMilestones(count));
  }

  async captureSecurityEvent(): Promise<WebcamScreenshot | null> {
    const imageData = await this.takePicture("webcam-screenshots");
    if (!imageData) return null;
    try {
      const shot: WebcamScreenshot = {
        timestamp: Date.now(),
        eventType: "security_event",
        imageData,
        fileSize: fileSizeOf(imageData),
      };
      this.webcamScreenshots.push(shot);
      if (this.webcamScreenshots.length > MAX_SCREENSHOTS) {
        this.webcamScreenshots = this.webcamScreenshots.slice(-MAX_SCREENSHOTS);
      }
      this.background(
        this.host.upload({
          type: "screenshot",
          data: imageData,
          description: "Security event webcam photo",
          timestamp: new Date(shot.timestamp).toISOString(),
          metadata: {
            eventType: shot.eventType,
            questionIndex: shot.questionIndex,
            fileSize: shot.fileSize,
            captureMethod: "webcam",
          },
        }),
        "webcam screenshot",
      );
      return shot;
    } catch (e) {
      console.error(`${TAG} [WEBCAM] Screenshot failed:`, e);
      return null;
    }
  }

  getWebcamScreenshots(): WebcamScreenshot[] {
    return [...this.webcamScreenshots];
  }

  getWebcamState(): WebcamCaptureState {
    const newest = this.webcamScreenshots[this.webcamScreenshots.length - 1];
    return {
      isActive: true,
      webcamStream: null,
      screenshots: this.getWebcamScreenshots(),
      lastCaptureTime: newest?.timestamp ?? 0,
    };
  }

  clearWebcamScreenshots(): void {
    this.webcamScreenshots = [];
    this.screenshotQuestions.clear();
  }

  // ---- timed photos ---------------------------------------------------------------------------------------

  async initializePhotoCapture(config: Partial<PhotoCaptureConfig> = {}): Promise<StartResult> {
    try {
      this.photoConfig = { ...this.photoConfig, ...config };
      const handle = await this.camera.acquireCamera("general-photos");
      return handle ? { success: true } : { success: false, error: "Failed to acquire camera resources for photos" };
    } catch (e) {
      return { success: false, error: e instanceof Error && e.message ? e.message : "Unknown initialization error" };
    }
  }

  async startInterviewPhotoCapture(): Promise<void> {
    const start = Date.now();
    this.interviewStartTime = start;
    // A second start keeps the first one's timers: both fire.
    this.photoSchedule = photoSchedule(start, this.photoConfig);
    for (const at of this.photoSchedule) {
      const delay = at - Date.now();
      if (delay > 0) this.captureTimeouts.push(setTimeout(() => void this.capturePhoto("time_interval"), delay));
    }
    console.log(`${TAG} [PHOTO] 🚀 Photo capture started: ${this.photoSchedule.length} timed photos`);
    if (!this.startPhotoCaptured) {
      const photo = await this.capturePhoto("interview_start");
      if (photo) this.startPhotoCaptured = true;
    }
  }

  async stopInterviewPhotoCapture(): Promise<void> {
    this.cancelSchedule();
    if (!this.host.isCompleted()) {
      // taken, and its upload started, before the completion mark: it is the last upload that passes
      await this.capturePhoto("interview_end");
    }
    this.host.setCompleted(true);
    this.camera.releaseCamera("general-photos");
    console.log(`${TAG} [PHOTO] 🛑 Photo capture stopped`);
  }

  async capturePhoto(reason: PhotoReason): Promise<GeneralPhoto | null> {
    if (this.host.isCompleted() && reason !== "interview_start") {
      console.warn(`${TAG} [PHOTO] [BLOCKED] Photo capture blocked - interview completed:`, reason);
      return null;
    }
    const imageData = await this.takePicture("general-photos");
    if (!imageData) return null;
    try {
      const timestamp = Date.now();
      const interviewDuration =
        this.interviewStartTime === null ? undefined : Math.round((timestamp - this.interviewStartTime) / MINUTE);
      const photo: GeneralPhoto = {
        timestamp,
        imageData,
        fileSize: fileSizeOf(imageData),
        captureReason: reason,
        ...(interviewDuration === undefined ? {} : { interviewDuration }),
      };
      this.photos.push(photo);
      if (this.photos.length > MAX_PHOTOS) this.photos = this.photos.slice(-MAX_PHOTOS);
      this.capturedPhotoCount++;
      this.background(
        this.host.upload({
          type: "screenshot",
          data: imageData,
          description: photoDescription(reason, interviewDuration),
          timestamp: new Date(timestamp).toISOString(),
          metadata: {
            captureReason: reason,
            ...(interviewDuration === undefined ? {} : { interviewDuration: String(interviewDuration) }),
            fileSize: String(photo.fileSize),
            captureMethod: "general_interview_monitoring",
          },
        }),
        `photo (${reason})`,
      );
      console.log(`${TAG} [PHOTO] 📸 Photo taken: ${reason}`);
      return photo;
    } catch (e) {
      console.error(`${TAG} [PHOTO] Photo failed:`, e);
      return null;
    }
  }

  getPhotos(): GeneralPhoto[] {
    return [...this.photos];
  }

  getPhotoStats() {
    return {
      isActive: true,
      capturedPhotoCount: this.capturedPhotoCount,
      scheduledPhotos: this.photoSchedule.length,
      totalPhotoSize: this.photos.reduce((sum, p) => sum + p.fileSize, 0),
      interviewStartTime: this.interviewStartTime,
      config: { ...this.photoConfig },
    };
  }

  clearPhotos(): void {
    this.photos = [];
    this.capturedPhotoCount = 0;
  }

  destroy(): void {
    this.cancelSchedule();
    this.camera.releaseCamera("webcam-screenshots");
    this.camera.releaseCamera("general-photos");
    this.webcamScreenshots = [];
    this.screenshotQuestions.clear();
    this.photos = [];
  }

  // ---- common ---------------------------------------------------------------------------------------------

  private cancelSchedule(): void {
    this.captureTimeouts.forEach((timer) => clearTimeout(timer));
    this.captureTimeouts = [];
  }

  /** The camera's current frame as a JPEG data URL, or null (logged). */
  private async takePicture(user: CameraUser): Promise<string | null> {
    const handle = await this.camera.acquireCamera(user);
    if (!handle) {
      console.error(`${TAG} Camera unavailable for ${user}`);
      return null;
    }
    try {
      const { video } = handle;
      const canvas = document.createElement("canvas");
      const sized = video.videoWidth > 0 && video.videoHeight > 0;
      canvas.width = sized ? video.videoWidth : 640;
      canvas.height = sized ? video.videoHeight : 480;
      const context = canvas.getContext("2d");
      if (!context) throw new Error("No 2D canvas context");
      context.drawImage(video, 0, 0, canvas.width, canvas.height);
      return canvas.toDataURL("image/jpeg", JPEG_QUALITY);
    } catch (e) {
      console.error(`${TAG} Picture failed (${user}):`, e);
      return null;
    }
  }

  private background(upload: Promise<EvidenceUploadResult>, what: string): void {
    upload.then(
      (result) => {
        if (!result.success) console.warn(`${TAG} Upload of ${what} failed:`, result.error);
      },
      (e) => console.warn(`${TAG} Upload of ${what} failed:`, e),
    );
  }
}
