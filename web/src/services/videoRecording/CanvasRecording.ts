// The video pipeline of the screen recording: a frame pump that loads the newest frame onto a canvas and
// encodes the canvas every 200 ms, one VP8 encoder at a time, and the WebM Segment its frames go into. The
// timeline (µs since the first start) and the Segment outlive an encoder: a restart at the same size writes on
// into the same Segment with rising timecodes; a new size starts a new Segment.
import { CanvasVp8Encoder } from "./CanvasVp8Encoder";
import { frameUrl } from "./frames";
import { WebmSegmentWriter, type ClusterHandler } from "./WebmSegmentWriter";

const PUMP_INTERVAL_MS = 200;
const TAG = "[VideoRecordingService]";

export interface FrameCanvas {
  canvas: HTMLCanvasElement;
  context: CanvasRenderingContext2D;
  image: HTMLImageElement;
}

export class CanvasRecording {
  #onCluster: ClusterHandler;
  #segment: WebmSegmentWriter | null = null;
  #encoder: CanvasVp8Encoder | null = null;
  #media: FrameCanvas | null = null;
  #pumpTimer: ReturnType<typeof setTimeout> | null = null;
  #timelineOrigin: number | null = null;
  #lastFrameTimestamp = -1;

  constructor(onCluster: ClusterHandler) {
    this.#onCluster = onCluster;
  }

  /** True while an encoder runs that nothing has closed. */
  get hasLiveEncoder(): boolean {
    return this.#encoder !== null && !this.#encoder.isClosed;
  }

  /**
   * Starts encoding `media`'s canvas (already sized by its first frame) and the pump 200 ms later. `onLoss` runs
   * when this encoder fails or is closed by anything but us. Throws when the encoder cannot be made.
   */
  begin(media: FrameCanvas, onLoss: (cause: unknown) => void): void {
    const { canvas } = media;
    let segment = this.#segment;
    if (!segment || segment.width !== canvas.width || segment.height !== canvas.height) {
      // A new size needs a new Segment; the old one hands over its last Cluster first.
      this.#finalizeSegment();
      segment = new WebmSegmentWriter(canvas.width, canvas.height, this.#onCluster);
    }
    const writer = segment;
    const encoder: CanvasVp8Encoder = new CanvasVp8Encoder(
      canvas,
      (data, type, timestamp, meta) => {
        if (encoder !== this.#encoder) return;
        try {
          writer.add(data, type, timestamp, meta);
        } catch (e) {
          console.error(`${TAG} Failed to mux a video frame:`, e);
        }
      },
      (cause) => {
        if (encoder === this.#encoder) onLoss(cause);
      },
    );

    this.#segment = segment;
    this.#encoder = encoder;
    this.#media = media;
    if (this.#timelineOrigin === null) {
      this.#timelineOrigin = performance.now();
      this.#lastFrameTimestamp = -1;
    }
    media.image.onload = () => {
      try {
        media.context.drawImage(media.image, 0, 0, canvas.width, canvas.height);
      } catch (e) {
        console.warn(`${TAG} Failed to draw a frame:`, e);
      }
    };
    media.image.onerror = null;
    this.#startPump(encoder, onLoss);
  }

  /** Every 200 ms: encode the canvas as it is (also after a failed load), then load a fresh frame onto it. */
  #startPump(encoder: CanvasVp8Encoder, onLoss: (cause: unknown) => void): void {
    const tick = () => {
      this.#pumpTimer = null;
      const media = this.#media;
      if (encoder !== this.#encoder || !media) return;
      if (encoder.wasLost) {
        onLoss(new Error("Video encoder closed unexpectedly"));
        return;
      }
      this.#encodeFrame(encoder);
      media.image.src = frameUrl();
      this.#pumpTimer = setTimeout(tick, PUMP_INTERVAL_MS);
    };
    this.#pumpTimer = setTimeout(tick, PUMP_INTERVAL_MS);
  }

  #encodeFrame(encoder: CanvasVp8Encoder): void {
    const origin = this.#timelineOrigin ?? performance.now();
    const timestamp = Math.max(this.#lastFrameTimestamp + 1, Math.round((performance.now() - origin) * 1000));
    try {
      if (encoder.encodeCanvas(timestamp) === "encoded") this.#lastFrameTimestamp = timestamp;
    } catch (e) {
      console.warn(`${TAG} Failed to encode a frame:`, e);
    }
  }

  /** Closes the encoder; the pump ends at its next tick. */
  closeEncoder(): void {
    try {
      this.#encoder?.close();
    } catch (e) {
      console.error(`${TAG} Failed to close the video encoder:`, e);
    }
  }

  /** Stops the pump and the encoder; the Segment and the timeline stay for the next start. */
  release(): void {
    if (this.#pumpTimer) clearTimeout(this.#pumpTimer);
    this.#pumpTimer = null;
    this.closeEncoder();
    this.#encoder = null;
    if (this.#media) this.#media.image.onload = this.#media.image.onerror = null;
    this.#media = null;
  }

  /** The end of the recording: the Segment hands over its last Cluster, the timeline starts again. */
  finish(): void {
    this.release();
    this.#finalizeSegment();
    this.#timelineOrigin = null;
  }

  #finalizeSegment(): void {
    const segment = this.#segment;
    this.#segment = null;
    if (!segment) return;
    try {
      segment.finalize();
    } catch (e) {
      console.error(`${TAG} Failed to finish the WebM segment:`, e);
    }
  }
}
