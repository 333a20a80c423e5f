// The media harness: a test-only page of the testing executable (media-harness/index.html), never part of the
// shipped interface. End-to-end tests and the recording benchmark drive the screen recording and the video
// upload through `window.mediaHarness` and mount the previews on it.
//
// Address parameters: "record" starts the full recording as the page's first act (the first WebCodecs use in
// the web process); "bench" times the encoder; "animate" keeps part of the window changing, so the captured
// screen is not still; "pagesource=WxH" records a canvas the page draws itself at that size through the
// recorder's own encoder and muxer, started as the page's first act (no native capture needed).
import { createRoot } from "react-dom/client";
import CameraPreview from "../components/CameraPreview";
import ScreenRecordingPreview, { type StreamIntent } from "../components/ScreenRecordingPreview";
import { videoRecordingService } from "../services/VideoRecordingService";
import { VideoUploadService, videoUploadService, type VideoUploadProgress } from "../services/VideoUploadService";
import { installEncoderTiming, type EncoderTiming } from "./encoderTiming";
import { PageCanvasRecording } from "./pageCanvasRecording";

const params = new URLSearchParams(location.search);
const timing: EncoderTiming | null = params.has("bench") ? installEncoderTiming() : null;
const firstStart = params.has("record") ? videoRecordingService.startFullInterviewRecording() : null;

const pageRecording = new PageCanvasRecording();
const pageSize = /^(\d+)x(\d+)$/.exec(params.get("pagesource") ?? "");
const pageStart = pageSize ? pageRecording.start(Number(pageSize[1]), Number(pageSize[2])) : null;
/** The video upload with the page-drawn recording as its clip source, for runs without the native capture. */
const pageUpload = new VideoUploadService({
  captureViolationEvidence: () => (pageRecording.chunks.length ? pageRecording.handOver() : Promise.resolve(null)),
  startContinuousRecording: () => videoRecordingService.startContinuousRecording(),
  stopContinuousRecording: () => videoRecordingService.stopContinuousRecording(),
  getState: () => videoRecordingService.getState(),
});

interface PreviewOptions {
  camera?: boolean;
  screen?: StreamIntent;
  withPermissionRequest?: boolean;
}

const cameraStatus: { granted: boolean; deviceId?: string }[] = [];
const screenStatus: { granted: boolean; sourceId?: string }[] = [];
const progress: VideoUploadProgress[] = [];

const container = document.getElementById("root")!;
const root = createRoot(container);

function mount(options: PreviewOptions): void {
  const request = options.withPermissionRequest ? () => Promise.resolve() : undefined;
  root.render(
    <div style={{ display: "flex", gap: 32, padding: 16 }}>
      {options.camera && (
        <CameraPreview
          isActive
          onStatusChange={(granted, deviceId) => cameraStatus.push({ granted, deviceId })}
          onRequestPermission={request}
        />
      )}
      {options.screen && (
        <ScreenRecordingPreview
          streamIntent={options.screen}
          onStatusChange={(granted, sourceId) => screenStatus.push({ granted, sourceId })}
          onRequestPermission={request}
        />
      )}
      {params.has("animate") && <Animation />}
    </div>,
  );
}

/** A changing picture: a sweeping bar and a running counter. */
function Animation() {
  return (
    <canvas
      width={640}
      height={360}
      ref={(canvas) => {
        if (!canvas || canvas.dataset.running) return;
        canvas.dataset.running = "1";
        const ctx = canvas.getContext("2d")!;
        let n = 0;
        setInterval(() => {
          n++;
          ctx.fillStyle = `hsl(${(n * 3) % 360}, 50%, 85%)`;
          ctx.fillRect(0, 0, 640, 360);
          ctx.fillStyle = "#234";
          ctx.fillRect((n * 8) % 640, 0, 40, 360);
          ctx.font = "32px monospace";
          ctx.fillText(`tick ${n}`, 20, 60 + ((n * 5) % 260));
        }, 100);
      }}
    />
  );
}

const harness = {
  /** The answer of the start made at load ("record"), or of a start now. */
  start: () => firstStart ?? videoRecordingService.startFullInterviewRecording(),
  handOver: () => videoRecordingService.stopFullInterviewRecording(),
  clip: () => videoRecordingService.captureViolationEvidence(),
  state: () => videoRecordingService.getState(),
  status: () => videoRecordingService.getFullRecordingStatus(),
  stop: () => videoRecordingService.stopContinuousRecording(),
  uploadViolation: (interviewUuid: string, violationType: string) =>
    videoUploadService.uploadViolationEvidence(interviewUuid, violationType, undefined, (p) => progress.push(p)),
  progress,
  mount,
  cameraStatus,
  screenStatus,
  encoderTiming: () => timing?.summary() ?? null,
  page: {
    /** The answer of the start made at load ("pagesource"): false when VP8 is refused at that size. */
    started: () => pageStart ?? Promise.resolve(false),
    restart: (width: number, height: number) => pageRecording.restart(width, height),
    handOver: () => pageRecording.handOver(),
    stats: () => ({ chunks: pageRecording.chunks.length, bytes: pageRecording.bytes(), losses: pageRecording.losses }),
    stop: () => pageRecording.stop(),
    uploadViolation: (interviewUuid: string, violationType: string) =>
      pageUpload.uploadViolationEvidence(interviewUuid, violationType, undefined, (p) => progress.push(p)),
  },
};

declare global {
  interface Window {
    mediaHarness: typeof harness;
  }
}

window.mediaHarness = harness;
mount({});
