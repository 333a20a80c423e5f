// The recorder's own video pipeline (pump, VP8 encoder, streaming WebM muxer) fed by a canvas the page draws
// itself instead of the captured screen frame. It checks the encoder and the muxer in this webview, and times
// them at a chosen size, where no native capture runs.
import { CanvasRecording, type FrameCanvas } from "../services/videoRecording/CanvasRecording";
import { isVp8Supported } from "../services/videoRecording/CanvasVp8Encoder";
import { blobToBase64, joinChunks, type VideoChunk } from "../services/videoRecording/webmChunks";

/** An image that never loads: the pump's frame loads go nowhere and the canvas keeps what the page drew. */
function silentImage(): HTMLImageElement {
  const image = { onload: null, onerror: null, crossOrigin: "anonymous", naturalWidth: 0, naturalHeight: 0 };
  Object.defineProperty(image, "src", { set: () => undefined, get: () => "" });
  return image as unknown as HTMLImageElement;
}

/** A still background with a 640x360 part that changes ten times a second, like a screen with one live area. */
function animate(canvas: HTMLCanvasElement, context: CanvasRenderingContext2D): () => void {
  const gradient = context.createLinearGradient(0, 0, canvas.width, canvas.height);
  gradient.addColorStop(0, "#dfe7f1");
  gradient.addColorStop(1, "#6a7f99");
  context.fillStyle = gradient;
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.fillStyle = "#123";
  context.font = "28px monospace";
  for (let y = 480; y < canvas.height; y += 40) context.fillText(`line ${y} `.repeat(40), 16, y);
  let n = 0;
  const timer = setInterval(() => {
    n++;
    context.fillStyle = `hsl(${(n * 3) % 360}, 50%, 85%)`;
    context.fillRect(0, 0, 640, 360);
    context.fillStyle = "#234";
    context.fillRect((n * 8) % 640, 0, 40, 360);
    context.font = "32px monospace";
    context.fillText(`tick ${n}`, 20, 60 + ((n * 5) % 260));
  }, 100);
  return () => clearInterval(timer);
}

export class PageCanvasRecording {
  readonly chunks: VideoChunk[] = [];
  losses: string[] = [];
  #video = new CanvasRecording((data, header) => this.chunks.push({ data, header, timestamp: Date.now() }));
  #stopAnimation: (() => void) | null = null;

  /** Starts at `width` x `height`; false when this webview refuses VP8 at that size. */
  async start(width: number, height: number): Promise<boolean> {
    if (!(await isVp8Supported(width, height))) return false;
    this.#begin(width, height);
    return true;
  }

  /** Releases the encoder and starts a new one, as a restart does: at the same size, or at a new one. */
  restart(width: number, height: number): void {
    this.#video.release();
    this.#begin(width, height);
  }

  /** Everything so far as one WebM in bare Base64 (the open Cluster comes only with stop()). */
  handOver(): Promise<string> {
    return blobToBase64(joinChunks(this.chunks));
  }

  bytes(): number {
    return this.chunks.reduce((n, c) => n + c.data.size, 0);
  }

  stop(): void {
    this.#stopAnimation?.();
    this.#stopAnimation = null;
    this.#video.finish();
  }

  #begin(width: number, height: number): void {
    this.#stopAnimation?.();
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) throw new Error("Canvas 2D context not available");
    this.#stopAnimation = animate(canvas, context);
    const media: FrameCanvas = { canvas, context, image: silentImage() };
    this.#video.begin(media, (cause) => this.losses.push(String(cause)));
  }
}
