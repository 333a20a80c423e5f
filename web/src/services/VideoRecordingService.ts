// Records the candidate's screen for the whole interview, without any capture dialog. The native side keeps
// the newest frame of all monitors as one JPEG behind the preview scheme; a frame pump loads it every 200 ms
// onto a canvas, and every tick encodes the canvas as VP8 (WebCodecs) into a streaming WebM muxer. Each Cluster
// the muxer hands over (about one second of video) is one chunk, kept in two lists: the full recording and a
// rolling buffer of the last 30 s for violation clips. MediaRecorder records nothing in this webview.
import { invoke } from "../platform/native";
import { CanvasRecording, type FrameCanvas } from "./videoRecording/CanvasRecording";
import { isVp8Supported } from "./videoRecording/CanvasVp8Encoder";
import { ChunkStore } from "./videoRecording/ChunkStore";
import { createFrameCanvas, waitForFirstFrame } from "./videoRecording/frames";
import type { MemoryThresholds } from "./videoRecording/rollingBuffer";
import { readStoredState, writeStoredState, type RecordingTimes } from "./videoRecording/storedState";
import type {
  FullRecordingResult,
  FullRecordingStatus,
  MemoryStats,
  RecordingResult,
  RestartResult,
  RestartStatus,
  VideoRecordingState,
} from "./videoRecording/types";
import { blobToBase64, BYTES_PER_MB, joinChunks, type VideoChunk } from "./videoRecording/webmChunks";

export type { VideoChunk } from "./videoRecording/webmChunks";
export type { MemoryPressure, MemoryThresholds } from "./videoRecording/rollingBuffer";
export type * from "./videoRecording/types";

const SERVICE_NAME = "VideoRecordingService";
const TAG = "[VideoRecordingService]";

const CAPTURE_SETTLE_MS = 500;
const MAINTENANCE_INTERVAL_MS = 5_000;
const MEMORY_CHECK_INTERVAL_MS = 3_000;
const RESTORE_DELAY_MS = 100;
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

export class VideoRecordingService {
  private readonly video = new CanvasRecording((cluster, header) => this.handleCluster(cluster, header));
  private readonly chunks: ChunkStore;
  private isRecording = false;
  private recordingStartTime = 0;
  private isFullRecordingActive = false;
  private fullRecordingStartTime = 0;
  private hasAttemptedRestart = false;
  private isRestarting = false;
  private restartAttemptTime = 0;
  private restartSuccess = false;

  /** Bumped by every stop and abandoned start: a start that finds it changed gives up. */
  private generation = 0;
  private startInFlight: Promise<RecordingResult> | null = null;
  /** Bumped when the chunk lists are discarded. */
  private listEpoch = 0;
  private maintenanceTimer: ReturnType<typeof setInterval> | null = null;
  private memoryTimer: ReturnType<typeof setInterval> | null = null;
  private isRegisteredWithCleanup = false;

  constructor(bufferDuration = 30_000) {
    this.chunks = new ChunkStore(bufferDuration);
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

      const made = createFrameCanvas();
      const { canvas, context } = made;
      image = made.image;
      await waitForFirstFrame(image, canvas, context, current, () => new AbandonedStart());
      ensureCurrent();

      if (!(await isVp8Supported(canvas.width, canvas.height))) {
        console.warn("⚠️ canvas.captureStream not available in this WebView - recording will use periodic screenshots");
        return { success: false, error: "canvas.captureStream not supported in this WebView" };
      }
      ensureCurrent();

      this.adopt({ canvas, context, image });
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

  /** Takes over a start's canvas: encoder, frame pump and timers. Throws when the encoder cannot start. */
  private adopt(media: FrameCanvas): void {
    this.video.begin(media, (cause) => {
      if (!this.isRecording) return;
      console.error(`${TAG} Video encoder lost:`, cause);
      void this.handleStreamLoss();
    });
    this.isRecording = true;
    this.recordingStartTime = Date.now();
    this.maintenanceTimer = setInterval(() => this.chunks.maintain(), MAINTENANCE_INTERVAL_MS);
    this.memoryTimer = setInterval(() => this.chunks.checkMemoryPressure(), MEMORY_CHECK_INTERVAL_MS);
    console.log(`${TAG} 🚀 Recording started at ${media.canvas.width}x${media.canvas.height}`);
  }

  private handleCluster(data: Blob, header: Blob): void {
    if (data.size === 0) return;
    this.chunks.add({ data, timestamp: Date.now(), header }, this.recordingStartTime);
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
    if (this.maintenanceTimer) clearInterval(this.maintenanceTimer);
    if (this.memoryTimer) clearInterval(this.memoryTimer);
    this.maintenanceTimer = this.memoryTimer = null;
    this.video.release();
    this.isRecording = false;
  }

  private stopNativeCapture(): void {
    invoke("stop_native_capture").catch((e) => console.error(`${TAG} Failed to stop native capture:`, e));
  }

  /** After a failed start: the media and the native capture go, the chunks recorded so far stay. */
  private releaseAfterFailedStart(): void {
    this.stopNativeCapture();
    this.releaseMedia();
    this.chunks.resetPressure();
    this.unregisterFromCleanupManager();
  }

  /** The stop: everything, the chunk lists included. */
  private cleanup(): void {
    this.generation++;
    this.startInFlight = null;
    this.stopNativeCapture();
    this.releaseMedia();
    this.video.finish();
    this.chunks.clear();
    this.listEpoch++;
    this.isRecording = false;
    this.isFullRecordingActive = false;
    this.chunks.resetPressure();
    this.unregisterFromCleanupManager();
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
    if (!this.isFullRecordingActive && this.chunks.allChunks.length === 0) {
      return { success: false, error: "No active full recording to stop" };
    }
    if (this.chunks.allChunks.length === 0) {
      return { success: false, error: "No recording data available - recording may have failed to start or was cleared" };
    }
    try {
      const blob = joinChunks(this.chunks.allChunks);
      if (blob.size === 0) throw new Error("Final video blob is empty");
      if (blob.size < MIN_VIDEO_BYTES) {
        throw new Error(`Video file too small (${blob.size} bytes) - recording may have failed`);
      }
      const recordingData = await blobToBase64(blob);
      this.isFullRecordingActive = false;
      const duration = Math.round((Date.now() - this.fullRecordingStartTime) / 1000);
      console.log(`${TAG} ✅ Full recording handed over: ${this.chunks.allChunks.length} chunks, ${blob.size} bytes`);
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
      chunkCount: this.chunks.allChunks.length,
      estimatedSizeMB: Math.round((this.chunks.fullRecordingBytes / BYTES_PER_MB) * 100) / 100,
    };
  }

  /** The rolling buffer as one WebM in bare Base64, or null. */
  async captureViolationEvidence(): Promise<string | null> {
    if (!this.isRecording || this.chunks.rollingBuffer.length === 0) {
      console.warn("No continuous recording active or buffer empty");
      return null;
    }
    try {
      return await blobToBase64(joinChunks(this.chunks.rollingBuffer));
    } catch (e) {
      console.error(`${TAG} Failed to capture violation evidence:`, e);
      return null;
    }
  }

  // --- memory ---

  getState(): VideoRecordingState {
    return {
      isRecording: this.isRecording,
      hasError: false,
      bufferDuration: this.chunks.bufferDuration,
      chunkCount: this.chunks.rollingBuffer.length,
      memoryUsageMB: this.chunks.usageMB,
      memoryPressure: this.chunks.pressure,
      cleanupCount: this.chunks.cleanupCount,
    };
  }

  getMemoryStats(): MemoryStats {
    return this.chunks.memoryStats();
  }

  configureMemoryLimits(maxMemoryMB: number, thresholds?: MemoryThresholds): void {
    this.chunks.configureMemoryLimits(maxMemoryMB, thresholds);
  }

  // --- stream loss and the one restart ---

  private async handleStreamLoss(): Promise<void> {
    console.log(`${TAG} Recording stream lost - attempting recovery...`);
    if (this.isRecording && this.video.hasLiveEncoder) this.video.closeEncoder();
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
          bufferChunks: this.chunks.rollingBuffer.length,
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
        allChunks: [...this.chunks.allChunks],
        rollingBuffer: [...this.chunks.rollingBuffer],
        recordingStartTime: this.recordingStartTime,
        isFullRecordingActive: this.isFullRecordingActive,
        fullRecordingStartTime: this.fullRecordingStartTime,
      };
      preservedChunks = preserved.allChunks.length;
      writeStoredState(preserved, preservedChunks, this.chunks.fullRecordingBytes / BYTES_PER_MB);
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
   * guard, put back in front of whatever came since.
   */
  private restorePreserved(
    preserved: { allChunks: VideoChunk[]; rollingBuffer: VideoChunk[] } & RecordingTimes,
    restoreTimes = true,
  ): void {
    this.chunks.restore(preserved);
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

  private restoreFromSessionStorage(): void {
    const stored = readStoredState();
    if (!stored) return;
    this.recordingStartTime = stored.recordingStartTime;
    this.isFullRecordingActive = stored.isFullRecordingActive;
    this.fullRecordingStartTime = stored.fullRecordingStartTime;
  }
}

export const videoRecordingService = new VideoRecordingService(30_000);
