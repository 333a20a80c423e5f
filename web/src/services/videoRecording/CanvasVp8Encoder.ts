// Encodes a canvas as VP8 with WebCodecs, one frame per call, keyframes at least a second apart.

export const VIDEO_BITS_PER_SECOND = 500_000;
/** Frames per second the frame pump gives the encoder (one every 200 ms). */
export const ENCODER_FRAME_RATE = 5;
/** Microseconds from one requested keyframe to the next; the muxer starts a Cluster at such a keyframe. */
export const KEYFRAME_INTERVAL_US = 1_000_000;
/** Frames waiting in the encoder beyond which a tick is skipped, so a slow encoder never piles up frames. */
export const MAX_ENCODE_QUEUE = 2;

export type EncodedChunkHandler = (
  data: Uint8Array,
  type: "key" | "delta",
  timestamp: number,
  meta?: EncodedVideoChunkMetadata,
) => void;

let mediaStackProbed = false;

/**
 * In this webview the first WebCodecs call of a fresh web process aborts that process unless the media stack
 * was set up first; asking MediaRecorder about a type does that. Runs once, before any WebCodecs call.
 */
export function probeMediaStack(): void {
  if (mediaStackProbed) return;
  mediaStackProbed = true;
  try {
    if (typeof MediaRecorder !== "undefined" && typeof MediaRecorder.isTypeSupported === "function") {
      MediaRecorder.isTypeSupported("video/mp4");
    }
  } catch {
    // Only the side effect matters.
  }
}

export function vp8Config(width: number, height: number): VideoEncoderConfig {
  return { codec: "vp8", width, height, bitrate: VIDEO_BITS_PER_SECOND, framerate: ENCODER_FRAME_RATE };
}

/** True when this webview has VideoEncoder and VideoFrame and takes VP8 at this size. */
export async function isVp8Supported(width: number, height: number): Promise<boolean> {
  probeMediaStack();
  if (typeof VideoEncoder !== "function" || typeof VideoFrame !== "function") return false;
  if (typeof VideoEncoder.isConfigSupported !== "function") return false;
  try {
    const answer = await VideoEncoder.isConfigSupported(vp8Config(width, height));
    return answer.supported === true;
  } catch {
    return false;
  }
}

export type EncodeOutcome = "encoded" | "skipped" | "lost";

export class CanvasVp8Encoder {
  #canvas: HTMLCanvasElement;
  #encoder: VideoEncoder;
  #closedByUs = false;
  #framesIn = 0;
  #lastKeyFrame = 0;

  /** `onLoss` runs once when the encoder fails or is closed by anything but close(). */
  constructor(canvas: HTMLCanvasElement, onChunk: EncodedChunkHandler, onLoss: (cause: unknown) => void) {
    this.#canvas = canvas;
    this.#encoder = new VideoEncoder({
      output: (chunk, meta) => {
        if (this.#closedByUs) return;
        const data = new Uint8Array(chunk.byteLength);
        chunk.copyTo(data);
        if (chunk.type === "key") this.#lastKeyFrame = Math.max(this.#lastKeyFrame, chunk.timestamp);
        onChunk(data, chunk.type, chunk.timestamp, meta);
      },
      error: (e) => {
        if (!this.#closedByUs) onLoss(e);
      },
    });
    this.#encoder.configure(vp8Config(canvas.width, canvas.height));
  }

  /** True when the encoder has been closed, by us or by a failure. */
  get isClosed(): boolean {
    return this.#closedByUs || this.#encoder.state === "closed";
  }

  /** True when something other than close() closed the encoder. */
  get wasLost(): boolean {
    return !this.#closedByUs && this.#encoder.state === "closed";
  }

  /** Encodes the canvas as it is now, stamped `timestamp` (µs, rising). Throws what VideoFrame or encode throw. */
  encodeCanvas(timestamp: number): EncodeOutcome {
    if (this.isClosed) return this.wasLost ? "lost" : "skipped";
    if (this.#encoder.encodeQueueSize > MAX_ENCODE_QUEUE) return "skipped";
    const keyFrame = this.#framesIn === 0 || timestamp - this.#lastKeyFrame >= KEYFRAME_INTERVAL_US;
    const frame = new VideoFrame(this.#canvas, { timestamp });
    try {
      this.#encoder.encode(frame, { keyFrame });
    } finally {
      frame.close();
    }
    this.#framesIn++;
    if (keyFrame) this.#lastKeyFrame = timestamp;
    return "encoded";
  }

  close(): void {
    if (this.#closedByUs) return;
    this.#closedByUs = true;
    if (this.#encoder.state !== "closed") this.#encoder.close();
  }
}
