// The recording's metadata in session storage ("videoRecordingState"), written when a restart begins so a
// reloaded page keeps the full recording's flag and times; it carries no video data.

const KEY = "videoRecordingState";
const MAX_AGE_MS = 600_000;
const TAG = "[VideoRecordingService]";

export interface RecordingTimes {
  recordingStartTime: number;
  isFullRecordingActive: boolean;
  fullRecordingStartTime: number;
}

export function writeStoredState(times: RecordingTimes, chunkCount: number, totalSizeMB: number): void {
  try {
    sessionStorage.setItem(
      KEY,
      JSON.stringify({
        recordingStartTime: times.recordingStartTime,
        chunkCount,
        totalSizeMB,
        isFullRecordingActive: times.isFullRecordingActive,
        fullRecordingStartTime: times.fullRecordingStartTime,
        lastPreserveTime: Date.now(),
      }),
    );
  } catch (e) {
    console.warn(`${TAG} Failed to preserve recording state:`, e);
  }
}

/** The stored times when a record younger than 10 minutes exists; an older one is removed. */
export function readStoredState(): RecordingTimes | null {
  try {
    const text = sessionStorage.getItem(KEY);
    if (text === null) return null;
    const stored = JSON.parse(text) as Record<string, unknown>;
    const now = Date.now();
    const lastPreserveTime = typeof stored.lastPreserveTime === "number" ? stored.lastPreserveTime : 0;
    if (now - lastPreserveTime > MAX_AGE_MS) {
      console.log(`${TAG} Stored state too old, starting fresh`);
      sessionStorage.removeItem(KEY);
      return null;
    }
    return {
      recordingStartTime: typeof stored.recordingStartTime === "number" ? stored.recordingStartTime : now,
      isFullRecordingActive: stored.isFullRecordingActive === true,
      fullRecordingStartTime: typeof stored.fullRecordingStartTime === "number" ? stored.fullRecordingStartTime : now,
    };
  } catch (e) {
    console.warn(`${TAG} Failed to restore recording state:`, e);
    return null;
  }
}
