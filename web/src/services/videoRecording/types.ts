// The screen recording's answers.
import type { MemoryPressure } from "./rollingBuffer";

export interface VideoRecordingState {
  isRecording: boolean;
  /** always false */
  hasError: boolean;
  /** never set */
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
  /** bare Base64 */
  recordingData?: string;
  /** seconds */
  duration?: number;
  /** bytes */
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
