// Collects proctoring data while an interview runs and sends it to the interview service's proctor endpoint in
// batches every 30 s; failed batches are sent again every 5 s. Video chunks go as descriptions only.
import type { ProctorSessionData, SubmissionResponse } from "../types/interview";
import { configService } from "./configService";
import { interviewApiService } from "./interviewApiService";

export type ProctorDataType = "screen" | "webcam" | "process" | "security";

export interface ProctorDataChunk {
  timestamp: number;
  type: ProctorDataType;
  data: any;
  size: number;
}

export interface KeystrokeRecord {
  timestamp: number;
  questionId: string;
  content: string;
  frames: unknown[];
  size: number;
}

export type ConnectionStatus = "connected" | "disconnected" | "reconnecting";

export const BATCH_INTERVAL_MS = 30_000;
export const RETRY_INTERVAL_MS = 5_000;
const MAX_RETRIES = 3;
const MAX_QUEUED_AFTER_FAILURE = 50;
const MIN_VIDEO_SPACING_MS = 1000;
const MAX_VIDEO_BYTES = 10 * 1024 * 1024;
const MAX_FRAMES = 10;
const SAMPLE_CHARS = 100;

const SUSPICIOUS = [
  "teamviewer", "anydesk", "chrome-remote-desktop", "vnc", "code", "vscode", "intellij",
  "pycharm", "webstorm", "discord", "slack", "skype", "zoom", "teams",
];

type Api = Pick<typeof interviewApiService, "uploadProctorData" | "setAuthToken" | "clearAuth">;

const jsonLength = (value: unknown) => JSON.stringify(value ?? null).length;

export class RealTimeUploadService {
  private proctorData: ProctorDataChunk[] = [];
  private keystrokeData: KeystrokeRecord[] = [];
  private lastUpload = Date.now();
  private failedUploads: ProctorDataChunk[] = [];
  private retryCount = 0;
  private isActive = false;
  private isUploading = false;
  private interviewUuid: string | null = null;
  private authToken: string | null = null;
  private connectionStatus: ConnectionStatus = "connected";
  private batchTimer: ReturnType<typeof setInterval> | null = null;
  private retryTimer: ReturnType<typeof setInterval> | null = null;
  private lastVideoTime = 0;

  constructor(private readonly api: Api = interviewApiService) {}

  start(interviewUuid: string, token?: string): void {
    this.interviewUuid = interviewUuid;
    this.authToken = token ?? null;
    this.isActive = true;
    this.lastUpload = Date.now();
    this.retryCount = 0;
    if (token) this.api.setAuthToken(token);
    this.stopTimers();
    this.batchTimer = setInterval(() => void this.uploadBatch(), BATCH_INTERVAL_MS);
    this.retryTimer = setInterval(() => void this.retryRound(), RETRY_INTERVAL_MS);
    console.log("🚀 Real-time upload started for interview:", interviewUuid);
  }

  stop(): void {
    this.isActive = false;
    this.stopTimers();
    // sent with the UUID and token still set; not waited for
    if (this.proctorData.length > 0 || this.keystrokeData.length > 0) void this.uploadBatch();
    if (this.authToken) {
      this.api.clearAuth();
      this.authToken = null;
    }
    this.interviewUuid = null;
    this.connectionStatus = "disconnected";
    console.log("🛑 Real-time upload stopped");
  }

  addScreenData(blob: Blob, displayId: string | number): void {
    this.addVideo("screen", "screen recording", "Screen", blob, { displayId, blob, mimeType: "video/webm" });
  }

  addWebcamData(blob: Blob): void {
    this.addVideo("webcam", "webcam recording", "Webcam", blob, { blob, mimeType: "video/webm" });
  }

  addProcessData(processes: { name?: string; command?: string }[]): void {
    if (!this.isActive) return;
    const suspiciousApps = processes.filter((p) => {
      const text = (p.name || p.command || "").toLowerCase();
      return SUSPICIOUS.some((word) => text.includes(word));
    });
    const data = { processes, suspiciousApps };
    this.proctorData.push({ timestamp: Date.now(), type: "process", data, size: jsonLength(processes) });
  }

  addSecurityEvent(event: unknown): void {
    if (!this.isActive) return;
    this.proctorData.push({ timestamp: Date.now(), type: "security", data: event, size: jsonLength(event) });
  }

  addKeystrokeData(questionId: string, content: string, frames: unknown[] = []): void {
    if (!this.isActive) return;
    this.keystrokeData.push({
      timestamp: Date.now(),
      questionId,
      content,
      frames: frames.slice(-MAX_FRAMES),
      size: content.length + jsonLength(frames),
    });
  }

  setAuthToken(token: string): void {
    this.authToken = token;
    this.api.setAuthToken(token);
    console.log("Authentication token updated for real-time uploads");
  }

  async forceUpload(): Promise<boolean> {
    if (this.proctorData.length === 0 && this.keystrokeData.length === 0) {
      console.log("No data to upload");
      return true;
    }
    return this.uploadBatch();
  }

  getStatus() {
    const queued = [...this.proctorData, ...this.keystrokeData].reduce((sum, item) => sum + item.size, 0);
    return {
      isActive: this.isActive,
      isUploading: this.isUploading,
      connectionStatus: this.connectionStatus,
      interviewUuid: this.interviewUuid,
      queueSize: {
        proctorChunks: this.proctorData.length,
        keystrokeChunks: this.keystrokeData.length,
        failedUploads: this.failedUploads.length,
        totalSizeKB: Math.round(queued / 1024),
      },
      retryCount: this.retryCount,
      lastUpload: this.lastUpload,
      nextUpload: this.lastUpload + BATCH_INTERVAL_MS,
      hasAuthToken: this.authToken !== null,
    };
  }

  private addVideo(
    type: "screen" | "webcam",
    kind: string,
    label: string,
    blob: Blob,
    data: Record<string, unknown>,
  ): void {
    if (!this.isActive) return;
    const now = Date.now();
    let error: string | null = null;
    if (this.lastVideoTime > 0 && now - this.lastVideoTime < MIN_VIDEO_SPACING_MS) {
      error = `Upload rate limit exceeded for ${kind}. Please wait before uploading again.`;
    } else if (blob.size > MAX_VIDEO_BYTES) {
      const mb = (bytes: number) => Math.round(bytes / 1024 / 1024);
      error = `${kind} chunk too large: ${mb(blob.size)}MB (max ${mb(MAX_VIDEO_BYTES)}MB)`;
    }
    if (error) {
      console.warn(`${label} data upload validation failed:`, error);
      return;
    }
    this.lastVideoTime = now;
    this.proctorData.push({ timestamp: now, type, data, size: blob.size });
    if (configService.isDebugMode()) console.log("[RealTimeUpload] queue:", this.getStatus().queueSize);
  }

  private async uploadBatch(): Promise<boolean> {
    if (!this.interviewUuid || this.isUploading) return false;
    if (this.proctorData.length === 0 && this.keystrokeData.length === 0) return false;
    this.isUploading = true;
    const started = Date.now();
    // copies: items added while the batch is out belong to the next one
    const proctor = [...this.proctorData];
    const keystrokes = [...this.keystrokeData];
    try {
      const batch = this.buildBatch(proctor, keystrokes);
      const answer: SubmissionResponse = await this.api.uploadProctorData(
        this.interviewUuid,
        batch as ProctorSessionData,
      );
      if (answer.success) {
        this.proctorData = this.proctorData.filter((item) => !proctor.includes(item));
        this.keystrokeData = this.keystrokeData.filter((item) => !keystrokes.includes(item));
        this.lastUpload = Date.now();
        this.retryCount = 0;
        this.connectionStatus = "connected";
        console.log(`Upload successful (${Date.now() - started}ms):`, {
          totalSize: batch.summary.total_size,
          chunks: batch.summary.total_chunks,
        });
        return true;
      }
      console.error("Upload failed:", answer.error);
      this.handleFailure(proctor, keystrokes);
      return false;
    } catch (e) {
      console.error("Upload error:", e);
      this.handleFailure(proctor, keystrokes);
      return false;
    } finally {
      this.isUploading = false;
    }
  }

  private buildBatch(proctor: ProctorDataChunk[], keystrokes: KeystrokeRecord[]) {
    const count = (type: ProctorDataType) => proctor.filter((item) => item.type === type).length;
    return {
      interview_uuid: this.interviewUuid,
      timestamp: Date.now(),
      upload_interval: Date.now() - this.lastUpload,
      chunks: [
        ...proctor.map((item) => ({
          type: item.type,
          timestamp: item.timestamp,
          data:
            item.type === "screen" || item.type === "webcam"
              ? {
                  displayId: item.data.displayId,
                  mimeType: item.data.mimeType,
                  size: item.size,
                  duration: 30000,
                  note: "Video blob available for separate upload",
                }
              : item.data,
          size: item.size,
        })),
        ...keystrokes.map((record) => ({
          type: "keystroke",
          timestamp: record.timestamp,
          size: record.size,
          data: {
            question_id: record.questionId,
            content_length: record.content.length,
            frames_count: record.frames.length,
            content_sample: record.content.substring(0, SAMPLE_CHARS),
          },
        })),
      ],
      summary: {
        total_chunks: proctor.length + keystrokes.length,
        total_size: [...proctor, ...keystrokes].reduce((sum, item) => sum + item.size, 0),
        screen_chunks: count("screen"),
        webcam_chunks: count("webcam"),
        process_chunks: count("process"),
        security_events: count("security"),
        keystroke_chunks: keystrokes.length,
      },
    };
  }

  // Items added while the batch was out stay queued for the next one.
  private handleFailure(proctor: ProctorDataChunk[], keystrokes: KeystrokeRecord[]): void {
    this.retryCount++;
    if (this.retryCount <= MAX_RETRIES) {
      console.warn(`Upload failed, will retry (${this.retryCount}/${MAX_RETRIES})`);
      this.failedUploads.push(...proctor);
      this.proctorData = this.proctorData.filter((item) => !proctor.includes(item));
      this.keystrokeData = this.keystrokeData.filter((item) => !keystrokes.includes(item));
    } else {
      console.error(`Upload failed permanently after ${MAX_RETRIES} retries`);
      if (this.proctorData.length > MAX_QUEUED_AFTER_FAILURE) {
        const dropped = this.proctorData.length - MAX_QUEUED_AFTER_FAILURE;
        this.proctorData = this.proctorData.slice(dropped);
        console.warn(`Dropped ${dropped} old chunks to prevent memory issues`);
      }
    }
    this.connectionStatus = "disconnected";
  }

  private async retryRound(): Promise<void> {
    if (this.failedUploads.length === 0 || this.isUploading) return;
    this.connectionStatus = "reconnecting";
    console.log(`Retrying ${this.failedUploads.length} failed uploads...`);
    this.proctorData = [...this.failedUploads, ...this.proctorData];
    this.failedUploads = [];
    this.retryCount = 0;
    this.connectionStatus = "connected";
    await this.uploadBatch();
  }

  private stopTimers(): void {
    if (this.batchTimer !== null) clearInterval(this.batchTimer);
    if (this.retryTimer !== null) clearInterval(this.retryTimer);
    this.batchTimer = null;
    this.retryTimer = null;
  }
}

export const realTimeUploadService = new RealTimeUploadService();
