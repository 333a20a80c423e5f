// Records the candidate's screen for the whole interview, without any capture dialog. The native side keeps
// the newest frame of all monitors as one JPEG behind the preview scheme; a frame pump loads it every 200 ms
// onto a canvas, and every tick encodes the canvas as VP8 (WebCodecs) into a streaming WebM muxer. Each Cluster
// the muxer hands over (about one second of video) is one chunk, kept in two lists: the full recording and a
// rolling buffer of the last 30 s for violation clips. MediaRecorder records nothing in this webview.
import { invoke } from "../platform/native";
import { getPreviewUrl } from "./previewUrl";
import { CanvasVp8Encoder, isVp8Supported } from "./videoRecording/CanvasVp8Encoder";
import {
  classifyPressure,
  halveBuffer,
  maintainRollingBuffer,
  usageMB,
  type MemoryPressure,
  type MemoryThresholds,
} from "./videoRecording/rollingBuffer";
import { WebmSegmentWriter } from "./videoRecording/WebmSegmentWriter";
import { blobToBase64, BYTES_PER_MB, chunkBytes, joinChunks, type VideoChunk } from "./videoRecording/webmChunks";

export type { VideoChunk } from "./videoRecording/webmChunks";
export type { MemoryPressure, MemoryThresholds } from "./videoRecording/rollingBuffer";

export interface VideoRecordingState {
  isRecording: boolean;
  hasError: boolean;
  error?: string;
  bufferDuration: number;
  chunkCount: number;
  memoryUsageMB: number;
  memoryPressure: MemoryPressure;
  cleanupCount: number;
}

export interface RecordingResult {
  success: boolean;
  error?: string;
}

export interface FullRecordingResult extends RecordingResult {
  recordingData?: string;
  duration?: number;
  size?: number;
}

export interface FullRecordingStatus {
  isActive: boolean;
  duration: number;
  chunkCount: number;
  estimatedSizeMB: number;
}

export interface MemoryStats {
  currentUsageMB: number;
  maxMemoryMB: number;
  chunkCount: number;
  averageChunkSizeMB: number;
  memoryPressure: MemoryPressure;
  cleanupCount: number;
  aggressiveCleanupEnabled: boolean;
}

export interface RestartResult extends RecordingResult {
  preservedChunks?: number;
  restartAttempt: number;
}

export interface RestartStatus {
  hasAttemptedRestart: boolean;
  isRestarting: boolean;
  restartSuccess: boolean;
  restartAttemptTime: number;
  timeSinceRestartAttempt: number;
}

const SERVICE_NAME = "VideoRecordingService";
const TAG = "[VideoRecordingService]";
const STATE_KEY = "videoRecordingState";

const CAPTURE_SETTLE_MS = 500;
const FIRST_FRAME_TIMEOUT_MS = 10_000;
const FRAME_RETRY_MS = 500;
const PUMP_INTERVAL_MS = 200;
const MAINTENANCE_INTERVAL_MS = 5_000;
const MEMORY_CHECK_INTERVAL_MS = 3_000;
const SUMMARY_INTERVAL_MS = 60_000;
const RESTORE_DELAY_MS = 100;
const STORED_STATE_MAX_AGE_MS = 600_000;
const DEFAULT_WIDTH = 1920;
const DEFAULT_HEIGHT = 1080;
const MIN_VIDEO_BYTES = 200;

const RESTART_ATTEMPTS = [
  { name: "immediate", delay: 0, timeout: 5_000 },
  { name: "2s_delay", delay: 2_000, timeout: 5_000 },
  { name: "5s_delay", delay: 5_000, timeout: 10_000 },
] as const;

/** A start overtaken by a stop or by a restart attempt's time-out: it undoes only what it made itself. */
class AbandonedStart extends Error {
  constructor() {
    super("Recording start abandoned");
  }
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function messageOf(e: unknown, fallback: string): string {
  return e instanceof Error && e.message ? e.message : fallback;
}

function frameUrl(): string {
  return `${getPreviewUrl("live.jpg")}?t=${Date.now()}`;
}

function round1(n: number): number {
  return Math.round(n * 10) / 10;
}

/** What a start has set up; the service adopts it only when the start is still current. */
interface MediaSetup {
  canvas: HTMLCanvasElement;
  context: CanvasRenderingContext2D;
  image: HTMLImageElement;
}

export class VideoRecordingService {
  private encoder: CanvasVp8Encoder | null = null;
  private segment: WebmSegmentWriter | null = null;
  private media: MediaSetup | null = null;
  private allChunks: VideoChunk[] = [];
  private rollingBuffer: VideoChunk[] = [];
  private readonly bufferDuration: number;
  private isRecording = false;
  private recordingStartTime = 0;
  private isFullRecordingActive = false;
  private fullRecordingStartTime = 0;
  private maxMemoryMB = 500;
  private memoryPressureThresholds: MemoryThresholds = { low: 30, medium: 60, high: 80 };
  private aggressiveCleanupEnabled = false;
  private cleanupCount = 0;
  private hasAttemptedRestart = false;
  private isRestarting = false;
  private restartAttemptTime = 0;
  private restartSuccess = false;
  private totalChunksReceived = 0;
  private totalBytesReceived = 0;
  private lastSummaryLogTime = 0;

  /** Bumped by every stop and abandoned start: a start that finds it changed gives up. */
  private generation = 0;
  private startInFlight: Promise<RecordingResult> | null = null;
  /** Bumped when the chunk lists are discarded. */
  private listEpoch = 0;
  /** Video timeline: performance.now() of the first start whose chunks are still kept; frames in µs from it. */
  private timelineOrigin: number | null = null;
  private lastFrameTimestamp = -1;
  private pumpTimer: ReturnType<typeof setTimeout> | null = null;
  private maintenanceTimer: ReturnType<typeof setInterval> | null = null;
  private memoryTimer: ReturnType<typeof setInterval> | null = null;
  private isRegisteredWithCleanup = false;

  constructor(bufferDuration = 30_000) {
    this.bufferDuration = bufferDuration;
    setTimeout(() => void this.registerWithCleanupManager(), 0);
    setTimeout(() => this.restoreFromSessionStorage(), RESTORE_DELAY_MS);
    if (typeof window !== "undefined") window.addEventListener("beforeunload", () => this.releaseOnUnload());
  }

  // --- start and stop ---

  startContinuousRecording(): Promise<RecordingResult> {
    if (this.isRecording) {
      console.log("Recording already active");
      return Promise.resolve({ success: true });
    }
    // A second caller while a start runs shares it: one encoder at most feeds the lists.
    if (this.startInFlight) return this.startInFlight;
    const generation = ++this.generation;
    const start: Promise<RecordingResult> = this.runStart(generation).finally(() => {
      if (this.startInFlight === start) this.startInFlight = null;
    });
    this.startInFlight = start;
    return start;
  }

  private async runStart(generation: number): Promise<RecordingResult> {
    const current = () => generation === this.generation;
    const ensureCurrent = () => {
      if (!current()) throw new AbandonedStart();
    };
    let image: HTMLImageElement | null = null;
    try {
      await invoke("start_automatic_interview_capture");
      ensureCurrent();
      await sleep(CAPTURE_SETTLE_MS);
      ensureCurrent();

      const canvas = document.createElement("canvas");
      canvas.width = DEFAULT_WIDTH;
      canvas.height = DEFAULT_HEIGHT;
      const context = canvas.getContext("2d");
      if (!context) throw new Error("Canvas 2D context not available");
      image = new Image();
      image.crossOrigin = "anonymous";
      await this.waitForFirstFrame(image, canvas, context, current);
      ensureCurrent();

      if (!(await isVp8Supported(canvas.width, canvas.height))) {
        console.warn("⚠️ canvas.captureStream not available in this WebView - recording will use periodic screenshots");
        return { success: false, error: "canvas.captureStream not supported in this WebView" };
      }
      ensureCurrent();

      this.adopt({ canvas, context, image }, generation);
      return { success: true };
    } catch (e) {
      if (e instanceof AbandonedStart || !current()) {
        if (image) image.onload = image.onerror = null;
        return { success: false, error: messageOf(e, "Recording start abandoned") };
      }
      console.error("❌ Failed to start continuous recording:", e);
      this.releaseAfterFailedStart();
      return { success: false, error: messageOf(e, "Unknown recording error") };
    }
  }

  /** Resolves once a frame has loaded and been drawn, sizing the canvas by it; at most 10 s. */
  private waitForFirstFrame(
    image: HTMLImageElement,
    canvas: HTMLCanvasElement,
    context: CanvasRenderingContext2D,
    current: () => boolean,
  ): Promise<void> {
    return new Promise((resolve, reject) => {
      let retry: ReturnType<typeof setTimeout> | null = null;
      let settled = false;
      const finish = (error?: Error) => {
        if (settled) return;
        settled = true;
        clearTimeout(deadline);
        if (retry) clearTimeout(retry);
        image.onload = image.onerror = null;
        if (error) reject(error);
        else resolve();
      };
      const deadline = setTimeout(() => finish(new Error("Screen capture timeout")), FIRST_FRAME_TIMEOUT_MS);
      image.onload = () => {
        try {
          canvas.width = image.naturalWidth || DEFAULT_WIDTH;
          canvas.height = image.naturalHeight || DEFAULT_HEIGHT;
          context.drawImage(image, 0, 0);
          finish();
        } catch (e) {
          finish(e instanceof Error ? e : new Error(String(e)));
        }
      };
      image.onerror = () => {
        if (retry) clearTimeout(retry);
        retry = setTimeout(() => {
          if (!current()) finish(new AbandonedStart());
          else image.src = frameUrl();
        }, FRAME_RETRY_MS);
      };
      image.src = frameUrl();
    });
  }

  /** Takes over a start's canvas: encoder, muxer, frame pump and timers. Throws when the encoder cannot start. */
  private adopt(media: MediaSetup, generation: number): void {
    const { canvas } = media;
    let segment = this.segment;
    if (!segment || segment.width !== canvas.width || segment.height !== canvas.height) {
      // A new size needs a new Segment; the old one hands over its last Cluster first.
      this.finalizeSegment();
      segment = new WebmSegmentWriter(canvas.width, canvas.height, (cluster, header) =>
        this.handleCluster(cluster, header),
      );
    }
    const writer = segment;
    const encoder: CanvasVp8Encoder = new CanvasVp8Encoder(
      canvas,
      (data, type, timestamp, meta) => {
        if (encoder !== this.encoder) return;
        try {
          writer.add(data, type, timestamp, meta);
        } catch (e) {
          console.error(`${TAG} Failed to mux a video frame:`, e);
        }
      },
      (cause) => {
        if (encoder !== this.encoder || !this.isRecording) return;
        console.error(`${TAG} Video encoder error:`, cause);
        void this.handleStreamLoss();
      },
    );

    this.segment = segment;
    this.encoder = encoder;
    this.media = media;
    if (this.timelineOrigin === null) {
      this.timelineOrigin = performance.now();
      this.lastFrameTimestamp = -1;
    }
    media.image.onload = () => {
      try {
        media.context.drawImage(media.image, 0, 0, canvas.width, canvas.height);
      } catch (e) {
        console.warn(`${TAG} Failed to draw a frame:`, e);
      }
    };
    media.image.onerror = null;
    this.startFramePump(generation);
    this.isRecording = true;
    this.recordingStartTime = Date.now();
    this.maintenanceTimer = setInterval(() => this.runBufferMaintenance(), MAINTENANCE_INTERVAL_MS);
    this.memoryTimer = setInterval(() => this.checkMemoryPressure(), MEMORY_CHECK_INTERVAL_MS);
    console.log(`${TAG} 🚀 Recording started at ${canvas.width}x${canvas.height}`);
  }

  /** Every 200 ms: encode the canvas as it is (also after a failed load), then load a fresh frame onto it. */
  private startFramePump(generation: number): void {
    const tick = () => {
      this.pumpTimer = null;
      if (!this.isRecording || generation !== this.generation || !this.media) return;
      const encoder = this.encoder;
      if (encoder?.wasLost) {
        console.error(`${TAG} Video encoder closed unexpectedly`);
        void this.handleStreamLoss();
        return;
      }
      if (encoder) this.encodeFrame(encoder);
      this.media.image.src = frameUrl();
      this.pumpTimer = setTimeout(tick, PUMP_INTERVAL_MS);
    };
    this.pumpTimer = setTimeout(tick, PUMP_INTERVAL_MS);
  }

  private encodeFrame(encoder: CanvasVp8Encoder): void {
    const origin = this.timelineOrigin ?? performance.now();
    const timestamp = Math.max(this.lastFrameTimestamp + 1, Math.round((performance.now() - origin) * 1000));
    try {
      if (encoder.encodeCanvas(timestamp) === "encoded") this.lastFrameTimestamp = timestamp;
    } catch (e) {
      console.warn(`${TAG} Failed to encode a frame:`, e);
    }
  }

  private handleCluster(data: Blob, header: Blob): void {
    if (data.size === 0) return;
    const chunk: VideoChunk = { data, timestamp: Date.now(), header };
    this.allChunks.push(chunk);
    this.rollingBuffer.push(chunk);
    this.totalChunksReceived++;
    this.totalBytesReceived += data.size;
    const now = Date.now();
    if (this.lastSummaryLogTime === 0 || now - this.lastSummaryLogTime >= SUMMARY_INTERVAL_MS) {
      this.lastSummaryLogTime = now;
      console.log("[VIDEO_RECORDING] [UNIFIED] Recording stats:", {
        totalChunks: this.totalChunksReceived,
        totalMB: round1(this.totalBytesReceived / BYTES_PER_MB),
        fullRecordingChunks: this.allChunks.length,
        fullRecordingMB: round1(chunkBytes(this.allChunks) / BYTES_PER_MB),
        bufferChunks: this.rollingBuffer.length,
        bufferMB: round1(usageMB(this.rollingBuffer)),
        minutesSinceStart: round1(this.recordingStartTime ? (now - this.recordingStartTime) / 60_000 : 0),
      });
    }
    this.runBufferMaintenance();
  }

  async stopContinuousRecording(): Promise<RecordingResult> {
    try {
      this.isRecording = false;
      this.cleanup();
      return { success: true };
    } catch (e) {
      return { success: false, error: messageOf(e, "Unknown stop error") };
    }
  }

  // --- releasing ---

  /** Stops the pump, the timers and the encoder; the lists, the native capture and the registration stay. */
  private releaseMedia(): void {
    this.stopTimers();
    if (this.encoder) {
      try {
        this.encoder.close();
      } catch (e) {
        console.error(`${TAG} Failed to close the video encoder:`, e);
      }
    }
    this.encoder = null;
    if (this.media) this.media.image.onload = this.media.image.onerror = null;
    this.media = null;
    this.isRecording = false;
  }

  private stopTimers(): void {
    if (this.pumpTimer) clearTimeout(this.pumpTimer);
    if (this.maintenanceTimer) clearInterval(this.maintenanceTimer);
    if (this.memoryTimer) clearInterval(this.memoryTimer);
    this.pumpTimer = this.maintenanceTimer = this.memoryTimer = null;
  }

  private stopNativeCapture(): void {
    invoke("stop_native_capture").catch((e) => console.error(`${TAG} Failed to stop native capture:`, e));
  }

  /** After a failed start: the media and the native capture go, the chunks recorded so far stay. */
  private releaseAfterFailedStart(): void {
    this.stopNativeCapture();
    this.releaseMedia();
    this.cleanupCount = 0;
    this.aggressiveCleanupEnabled = false;
    this.unregisterFromCleanupManager();
  }

  /** The stop: everything, the chunk lists included. */
  private cleanup(): void {
    this.generation++;
    this.startInFlight = null;
    this.stopNativeCapture();
    this.releaseMedia();
    this.finalizeSegment();
    this.timelineOrigin = null;
    this.rollingBuffer = [];
    this.allChunks = [];
    this.listEpoch++;
    this.isRecording = false;
    this.isFullRecordingActive = false;
    this.cleanupCount = 0;
    this.aggressiveCleanupEnabled = false;
    this.unregisterFromCleanupManager();
  }

  private finalizeSegment(): void {
    const segment = this.segment;
    this.segment = null;
    if (!segment) return;
    try {
      segment.finalize();
    } catch (e) {
      console.error(`${TAG} Failed to finish the WebM segment:`, e);
    }
  }

  private releaseOnUnload(): void {
    if (!this.isRecording) return;
    try {
      this.generation++;
      this.releaseMedia();
    } catch (e) {
      console.error(`${TAG} Failed to release the recording on unload:`, e);
    }
  }

  // --- the clean-up manager ---

  // Made once: the first clean-up removes the registration and nothing renews it.
  private async registerWithCleanupManager(): Promise<void> {
    try {
      const { globalCleanupManager } = await import("./GlobalCleanupManager");
      globalCleanupManager.register(SERVICE_NAME, () => this.stopContinuousRecording());
      this.isRegisteredWithCleanup = true;
    } catch (e) {
      console.error(`${TAG} Failed to register with cleanup manager:`, e);
    }
  }

  private unregisterFromCleanupManager(): void {
    if (!this.isRegisteredWithCleanup) return;
    this.isRegisteredWithCleanup = false;
    import("./GlobalCleanupManager")
      .then(({ globalCleanupManager }) => globalCleanupManager.unregister(SERVICE_NAME))
      .catch((e) => console.error(`${TAG} Failed to unregister from cleanup manager:`, e));
  }

  // --- the full recording ---

  async startFullInterviewRecording(): Promise<RecordingResult> {
    if (!this.isRecording) {
      const started = await this.startContinuousRecording();
      if (!started.success) return started;
    }
    this.isFullRecordingActive = true;
    this.fullRecordingStartTime = this.recordingStartTime;
    return { success: true };
  }

  async stopFullInterviewRecording(): Promise<FullRecordingResult> {
    if (!this.isFullRecordingActive && this.allChunks.length === 0) {
      return { success: false, error: "No active full recording to stop" };
    }
    if (this.allChunks.length === 0) {
      return { success: false, error: "No recording data available - recording may have failed to start or was cleared" };
    }
    try {
      const blob = joinChunks(this.allChunks);
      if (blob.size === 0) throw new Error("Final video blob is empty");
      if (blob.size < MIN_VIDEO_BYTES) {
        throw new Error(`Video file too small (${blob.size} bytes) - recording may have failed`);
      }
      const recordingData = await blobToBase64(blob);
      this.isFullRecordingActive = false;
      const duration = Math.round((Date.now() - this.fullRecordingStartTime) / 1000);
      console.log(`${TAG} ✅ Full recording handed over: ${this.allChunks.length} chunks, ${blob.size} bytes`);
      return { success: true, recordingData, duration, size: blob.size };
    } catch (e) {
      this.isFullRecordingActive = false;
      return { success: false, error: messageOf(e, "Unknown error") };
    }
  }

  getFullRecordingStatus(): FullRecordingStatus {
    return {
      isActive: this.isFullRecordingActive,
      duration: this.isFullRecordingActive ? Math.round((Date.now() - this.fullRecordingStartTime) / 1000) : 0,
      chunkCount: this.allChunks.length,
      estimatedSizeMB: Math.round((chunkBytes(this.allChunks) / BYTES_PER_MB) * 100) / 100,
    };
  }

  /** The rolling buffer as one WebM in bare Base64, or null. */
  async captureViolationEvidence(): Promise<string | null> {
    if (!this.isRecording || this.rollingBuffer.length === 0) {
      console.warn("No continuous recording active or buffer empty");
      return null;
    }
    try {
      return await blobToBase64(joinChunks(this.rollingBuffer));
    } catch (e) {
      console.error(`${TAG} Failed to capture violation evidence:`, e);
      return null;
    }
  }

  // --- memory ---

  getState(): VideoRecordingState {
    const memoryUsageMB = usageMB(this.rollingBuffer);
    return {
      isRecording: this.isRecording,
      hasError: false,
      bufferDuration: this.bufferDuration,
      chunkCount: this.rollingBuffer.length,
      memoryUsageMB,
      memoryPressure: classifyPressure(memoryUsageMB, this.memoryPressureThresholds),
      cleanupCount: this.cleanupCount,
    };
  }

  getMemoryStats(): MemoryStats {
    const currentUsageMB = usageMB(this.rollingBuffer);
    const chunkCount = this.rollingBuffer.length;
    return {
      currentUsageMB,
      maxMemoryMB: this.maxMemoryMB,
      chunkCount,
      averageChunkSizeMB: chunkCount === 0 ? 0 : currentUsageMB / chunkCount,
      memoryPressure: classifyPressure(currentUsageMB, this.memoryPressureThresholds),
      cleanupCount: this.cleanupCount,
      aggressiveCleanupEnabled: this.aggressiveCleanupEnabled,
    };
  }

  configureMemoryLimits(maxMemoryMB: number, thresholds?: MemoryThresholds): void {
    this.maxMemoryMB = maxMemoryMB;
    if (thresholds) this.memoryPressureThresholds = { ...thresholds };
    console.log(
      `[VideoRecording] Memory limits updated: max=${maxMemoryMB}MB, thresholds=${JSON.stringify(this.memoryPressureThresholds)}`,
    );
  }

  private runBufferMaintenance(): void {
    this.rollingBuffer = maintainRollingBuffer(this.rollingBuffer, Date.now(), {
      bufferDuration: this.bufferDuration,
      maxMemoryMB: this.maxMemoryMB,
      aggressiveCleanupEnabled: this.aggressiveCleanupEnabled,
    });
  }

  private checkMemoryPressure(): void {
    const usage = usageMB(this.rollingBuffer);
    const pressure = classifyPressure(usage, this.memoryPressureThresholds);
    if (pressure === "high") {
      const beforeCount = this.rollingBuffer.length;
      this.rollingBuffer = halveBuffer(this.rollingBuffer);
      this.cleanupCount++;
      console.log(
        `[VideoRecording] Aggressive cleanup completed: ${beforeCount} → ${this.rollingBuffer.length} chunks, ` +
          `${usage.toFixed(1)}MB → ${usageMB(this.rollingBuffer).toFixed(1)}MB`,
      );
    } else if (pressure === "medium" && !this.aggressiveCleanupEnabled) {
      this.aggressiveCleanupEnabled = true;
    } else if (pressure === "low" && this.aggressiveCleanupEnabled) {
      this.aggressiveCleanupEnabled = false;
    }
  }

  // --- stream loss and the one restart ---

  private async handleStreamLoss(): Promise<void> {
    console.log(`${TAG} Recording stream lost - attempting recovery...`);
    if (this.isRecording && this.encoder && !this.encoder.isClosed) {
      try {
        this.encoder.close();
      } catch (e) {
        console.error(`${TAG} Failed to stop the recorder:`, e);
      }
    }
    if (!this.hasAttemptedRestart && !this.isRestarting) {
      const result = await this.attemptRecordingRestart();
      if (result.success) {
        document.dispatchEvent(
          new CustomEvent("recordingStreamRecovered", {
            detail: {
              service: SERVICE_NAME,
              timestamp: Date.now(),
              preservedChunks: result.preservedChunks,
              restartAttempt: result.restartAttempt,
            },
          }),
        );
        return;
      }
    } else {
      console.log(`${TAG} Restart already attempted or in progress - proceeding to lockout`);
      if (!this.isRestarting) this.releaseMedia();
    }
    document.dispatchEvent(
      new CustomEvent("recordingStreamLoss", {
        detail: {
          service: SERVICE_NAME,
          timestamp: Date.now(),
          wasRecording: this.isRecording,
          bufferChunks: this.rollingBuffer.length,
          restartAttempted: this.hasAttemptedRestart,
          restartSuccess: this.restartSuccess,
        },
      }),
    );
  }

  async attemptRecordingRestart(): Promise<RestartResult> {
    if (this.hasAttemptedRestart || this.isRestarting) {
      return {
        success: false,
        error: "Maximum restart attempts exceeded",
        restartAttempt: this.hasAttemptedRestart ? 1 : 0,
      };
    }
    this.hasAttemptedRestart = true;
    this.isRestarting = true;
    this.restartAttemptTime = Date.now();
    let preservedChunks = 0;
    try {
      const epoch = this.listEpoch;
      const preserved = {
        allChunks: [...this.allChunks],
        rollingBuffer: [...this.rollingBuffer],
        recordingStartTime: this.recordingStartTime,
        isFullRecordingActive: this.isFullRecordingActive,
        fullRecordingStartTime: this.fullRecordingStartTime,
      };
      preservedChunks = preserved.allChunks.length;
      this.writeSessionState();
      this.releaseMedia();

      for (const attempt of RESTART_ATTEMPTS) {
        if (attempt.delay > 0) await sleep(attempt.delay);
        if (this.listEpoch !== epoch) break; // stopped meanwhile
        console.log(`${TAG} Restart attempt "${attempt.name}"`);
        const result = await this.startWithTimeout(attempt.timeout);
        if (this.listEpoch !== epoch) break;
        if (result.success) {
          this.restorePreserved(preserved);
          this.restartSuccess = true;
          console.log(`${TAG} ✅ Recording restarted (${attempt.name}), ${preservedChunks} chunks kept`);
          return { success: true, preservedChunks, restartAttempt: 1 };
        }
        console.warn(`${TAG} Restart attempt "${attempt.name}" failed:`, result.error);
      }
      if (this.listEpoch === epoch) this.restorePreserved(preserved, false);
      return { success: false, error: "All internal restart attempts failed", preservedChunks, restartAttempt: 1 };
    } catch (e) {
      return { success: false, error: messageOf(e, "Unknown restart error"), restartAttempt: 1 };
    } finally {
      this.isRestarting = false;
    }
  }

  private startWithTimeout(timeout: number): Promise<RecordingResult> {
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        // The attempt goes on in the background; abandoning it makes it undo its own set-up when it wakes.
        this.generation++;
        this.startInFlight = null;
        resolve({ success: false, error: `Restart timeout after ${timeout}ms` });
      }, timeout);
      void this.startContinuousRecording().then((result) => {
        clearTimeout(timer);
        resolve(result);
      });
    });
  }

  /**
   * A failed start keeps the lists, so after a restart they already hold every chunk; the copies are only a
   * guard. Chunks that arrived meanwhile are kept after them.
   */
  private restorePreserved(
    preserved: {
      allChunks: VideoChunk[];
      rollingBuffer: VideoChunk[];
      recordingStartTime: number;
      isFullRecordingActive: boolean;
      fullRecordingStartTime: number;
    },
    restoreTimes = true,
  ): void {
    const merge = (kept: VideoChunk[], now: VideoChunk[]) => {
      const known = new Set(kept);
      return [...kept, ...now.filter((c) => !known.has(c))];
    };
    this.allChunks = merge(preserved.allChunks, this.allChunks);
    this.rollingBuffer = merge(preserved.rollingBuffer, this.rollingBuffer);
    this.runBufferMaintenance();
    if (restoreTimes) this.recordingStartTime = preserved.recordingStartTime;
    this.isFullRecordingActive = preserved.isFullRecordingActive;
    this.fullRecordingStartTime = preserved.fullRecordingStartTime;
  }

  getRestartStatus(): RestartStatus {
    return {
      hasAttemptedRestart: this.hasAttemptedRestart,
      isRestarting: this.isRestarting,
      restartSuccess: this.restartSuccess,
      restartAttemptTime: this.restartAttemptTime,
      timeSinceRestartAttempt: this.restartAttemptTime ? Date.now() - this.restartAttemptTime : 0,
    };
  }

  resetRestartState(): void {
    console.warn(`${TAG} Resetting restart state - FOR TESTING ONLY`);
    this.hasAttemptedRestart = false;
    this.isRestarting = false;
    this.restartAttemptTime = 0;
    this.restartSuccess = false;
  }

  // --- session storage ---

  private writeSessionState(): void {
    try {
      sessionStorage.setItem(
        STATE_KEY,
        JSON.stringify({
          recordingStartTime: this.recordingStartTime,
          chunkCount: this.allChunks.length,
          totalSizeMB: chunkBytes(this.allChunks) / BYTES_PER_MB,
          isFullRecordingActive: this.isFullRecordingActive,
          fullRecordingStartTime: this.fullRecordingStartTime,
          lastPreserveTime: Date.now(),
        }),
      );
    } catch (e) {
      console.warn(`${TAG} Failed to preserve recording state:`, e);
    }
  }

  private restoreFromSessionStorage(): void {
    try {
      const text = sessionStorage.getItem(STATE_KEY);
      if (text === null) return;
      const stored = JSON.parse(text) as Partial<Record<string, unknown>>;
      const now = Date.now();
      const lastPreserveTime = typeof stored.lastPreserveTime === "number" ? stored.lastPreserveTime : 0;
      if (now - lastPreserveTime > STORED_STATE_MAX_AGE_MS) {
        console.log(`${TAG} Stored state too old, starting fresh`);
        sessionStorage.removeItem(STATE_KEY);
        return;
      }
      this.recordingStartTime = typeof stored.recordingStartTime === "number" ? stored.recordingStartTime : now;
      this.isFullRecordingActive = stored.isFullRecordingActive === true;
      this.fullRecordingStartTime =
        typeof stored.fullRecordingStartTime === "number" ? stored.fullRecordingStartTime : now;
    } catch (e) {
      console.warn(`${TAG} Failed to restore recording state:`, e);
    }
  }
}

export const videoRecordingService = new VideoRecordingService(30_000);
