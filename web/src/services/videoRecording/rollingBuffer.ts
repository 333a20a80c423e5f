// The rolling buffer's bounds: its time window, the memory rules and the chunk cap.
import { BYTES_PER_MB, chunkBytes, type VideoChunk } from "./webmChunks";

export type MemoryPressure = "low" | "medium" | "high";

export interface MemoryThresholds {
  low: number;
  medium: number;
  high: number;
}

export interface BufferLimits {
  bufferDuration: number;
  maxMemoryMB: number;
  aggressiveCleanupEnabled: boolean;
}

export function usageMB(chunks: readonly VideoChunk[]): number {
  return chunkBytes(chunks) / BYTES_PER_MB;
}

/** "high" above the high threshold, "medium" above the medium one, else "low"; the low one takes no part. */
export function classifyPressure(mb: number, thresholds: MemoryThresholds): MemoryPressure {
  if (mb > thresholds.high) return "high";
  if (mb > thresholds.medium) return "medium";
  return "low";
}

/** The buffer after its maintenance at `now` (Unix ms); the input is not changed. */
export function maintainRollingBuffer(buffer: readonly VideoChunk[], now: number, limits: BufferLimits): VideoChunk[] {
  const before = buffer.length;
  let kept = buffer.filter((c) => c.timestamp > now - limits.bufferDuration);

  if (limits.aggressiveCleanupEnabled && usageMB(kept) > limits.maxMemoryMB) {
    const window = limits.bufferDuration * 0.7;
    kept = kept.filter((c) => c.timestamp > now - window);
    console.log(
      `[VideoRecording] Memory-based cleanup: reduced buffer to ${(window / 1000).toFixed(1)}s due to memory pressure`,
    );
  }

  const cap = Math.floor(limits.maxMemoryMB / 2);
  if (kept.length > cap) {
    kept = kept.slice(kept.length - cap);
    console.warn(`[VideoRecording] Emergency cleanup: limited to ${cap} chunks`);
  }

  const removed = before - kept.length;
  if (removed >= 5) {
    console.log(`[VideoRecording] Buffer maintenance: ${before} → ${kept.length} chunks (removed ${removed})`);
  }
  return kept;
}

/** The newest half (rounded down) of the buffer, as the high-pressure clean-up keeps it. */
export function halveBuffer(buffer: readonly VideoChunk[]): VideoChunk[] {
  const keep = Math.floor(buffer.length * 0.5);
  return keep === 0 ? [] : buffer.slice(buffer.length - keep);
}
