// The recording's two chunk lists: the full recording (every chunk since the start) and the rolling buffer (the
// same chunk objects, bounded by time, by the memory rules and by a chunk cap).
import {
  classifyPressure,
  halveBuffer,
  maintainRollingBuffer,
  usageMB,
  type MemoryPressure,
  type MemoryThresholds,
} from "./rollingBuffer";
import type { MemoryStats } from "./types";
import { BYTES_PER_MB, chunkBytes, type VideoChunk } from "./webmChunks";

const SUMMARY_INTERVAL_MS = 60_000;

function round1(n: number): number {
  return Math.round(n * 10) / 10;
}

export class ChunkStore {
  allChunks: VideoChunk[] = [];
  rollingBuffer: VideoChunk[] = [];
  readonly bufferDuration: number;
  maxMemoryMB = 500;
  memoryPressureThresholds: MemoryThresholds = { low: 30, medium: 60, high: 80 };
  aggressiveCleanupEnabled = false;
  cleanupCount = 0;
  private totalChunksReceived = 0;
  private totalBytesReceived = 0;
  private lastSummaryLogTime = 0;

  constructor(bufferDuration: number) {
    this.bufferDuration = bufferDuration;
  }

  /** Appends a chunk to both lists, logs the summary at most once a minute, then bounds the buffer. */
  add(chunk: VideoChunk, recordingStartTime: number): void {
    this.allChunks.push(chunk);
    this.rollingBuffer.push(chunk);
    this.totalChunksReceived++;
    this.totalBytesReceived += chunk.data.size;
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
        minutesSinceStart: round1(recordingStartTime ? (now - recordingStartTime) / 60_000 : 0),
      });
    }
    this.maintain();
  }

  maintain(): void {
    this.rollingBuffer = maintainRollingBuffer(this.rollingBuffer, Date.now(), {
      bufferDuration: this.bufferDuration,
      maxMemoryMB: this.maxMemoryMB,
      aggressiveCleanupEnabled: this.aggressiveCleanupEnabled,
    });
  }

  /** High: halve the buffer; medium: trimming by memory on; low: off. */
  checkMemoryPressure(): void {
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

  configureMemoryLimits(maxMemoryMB: number, thresholds?: MemoryThresholds): void {
    this.maxMemoryMB = maxMemoryMB;
    if (thresholds) this.memoryPressureThresholds = { ...thresholds };
    console.log(
      `[VideoRecording] Memory limits updated: max=${maxMemoryMB}MB, thresholds=${JSON.stringify(this.memoryPressureThresholds)}`,
    );
  }

  /** Both lists emptied. */
  clear(): void {
    this.rollingBuffer = [];
    this.allChunks = [];
  }

  /** The memory state back to its start: no halvings counted, trimming by memory off. */
  resetPressure(): void {
    this.cleanupCount = 0;
    this.aggressiveCleanupEnabled = false;
  }

  /** Puts back chunks of `kept` that are missing, in front of those that came since; then bounds the buffer. */
  restore(kept: { allChunks: VideoChunk[]; rollingBuffer: VideoChunk[] }): void {
    const merge = (before: VideoChunk[], now: VideoChunk[]) => {
      const known = new Set(before);
      return [...before, ...now.filter((c) => !known.has(c))];
    };
    this.allChunks = merge(kept.allChunks, this.allChunks);
    this.rollingBuffer = merge(kept.rollingBuffer, this.rollingBuffer);
    this.maintain();
  }

  get usageMB(): number {
    return usageMB(this.rollingBuffer);
  }

  get pressure(): MemoryPressure {
    return classifyPressure(this.usageMB, this.memoryPressureThresholds);
  }

  get fullRecordingBytes(): number {
    return chunkBytes(this.allChunks);
  }

  memoryStats(): MemoryStats {
    const currentUsageMB = this.usageMB;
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
}
