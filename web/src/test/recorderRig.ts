// Shared set-up of the screen recorder's tests: fake timers, the fake bridge answering the capture commands,
// the fake media, and a service of its own for each test.
import { vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "./fakeBridge";
import { installScreenMedia, useRecorderTimers, type ScreenMedia } from "./fakeScreenMedia";
import { base64ToBytes, readWebm, type WebmLayout } from "./ebml";
import { VideoRecordingService } from "../services/VideoRecordingService";

export interface RecorderRig {
  bridge: FakeBridge;
  media: ScreenMedia;
  service: VideoRecordingService;
  /** events of the service by name, in order */
  events: { type: string; detail: Record<string, unknown> }[];
  advance: (ms: number) => Promise<void>;
  /** starts and waits until the first frame is in: the answer of the start */
  start: () => Promise<{ success: boolean; error?: string }>;
  handOver: () => Promise<WebmLayout>;
  dispose: () => void;
}

export function makeRecorderRig(options: { webCodecs?: boolean } = {}): RecorderRig {
  useRecorderTimers();
  const bridge = installFakeBridge();
  bridge.answer("start_automatic_interview_capture", true).answer("stop_native_capture", null);
  const media = installScreenMedia(options);
  const service = new VideoRecordingService();
  const events: RecorderRig["events"] = [];
  const record = (e: Event) => events.push({ type: e.type, detail: (e as CustomEvent).detail });
  document.addEventListener("recordingStreamLoss", record);
  document.addEventListener("recordingStreamRecovered", record);
  const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms).then(() => undefined);
  return {
    bridge,
    media,
    service,
    events,
    advance,
    async start() {
      const answer = service.startContinuousRecording();
      await advance(600);
      return answer;
    },
    async handOver() {
      const result = await service.stopFullInterviewRecording();
      if (!result.success) throw new Error(`hand-over failed: ${result.error}`);
      return readWebm(base64ToBytes(result.recordingData!));
    },
    dispose() {
      document.removeEventListener("recordingStreamLoss", record);
      document.removeEventListener("recordingStreamRecovered", record);
      void service.stopContinuousRecording();
      vi.useRealTimers();
      vi.unstubAllGlobals();
    },
  };
}
