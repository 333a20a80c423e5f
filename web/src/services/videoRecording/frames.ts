// The newest captured screen frame, loaded from the preview scheme into an image.
import { getPreviewUrl } from "../previewUrl";

export const FIRST_FRAME_TIMEOUT_MS = 10_000;
const FRAME_RETRY_MS = 500;
const DEFAULT_WIDTH = 1920;
const DEFAULT_HEIGHT = 1080;

/** The frame's address, never the same twice, so no cached frame is reused. */
export function frameUrl(): string {
  return `${getPreviewUrl("live.jpg")}?t=${Date.now()}`;
}

/** A canvas of the default size with its 2-D context, and an image that leaves the canvas readable. */
export function createFrameCanvas(): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D; image: HTMLImageElement } {
  const canvas = document.createElement("canvas");
  canvas.width = DEFAULT_WIDTH;
  canvas.height = DEFAULT_HEIGHT;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Canvas 2D context not available");
  const image = new Image();
  image.crossOrigin = "anonymous";
  return { canvas, context, image };
}

/**
 * Loads frames until one arrives (a failed load is retried 500 ms later), sizes the canvas by it and draws it.
 * Rejects with "Screen capture timeout" after 10 s, and with `abandoned()`'s error when `current()` turns false.
 */
export function waitForFirstFrame(
  image: HTMLImageElement,
  canvas: HTMLCanvasElement,
  context: CanvasRenderingContext2D,
  current: () => boolean,
  abandoned: () => Error,
): Promise<void> {
  return new Promise((resolve, reject) => {
    let retry: ReturnType<typeof setTimeout> | null = null;
    let settled = false;
    const finish = (error?: Error) => {
      if (settled) return;
      settled = true;
      clearTimeout(deadline);
      if (retry) clearTimeout(retry);
      image.onload = image.onerror = null;
      if (error) reject(error);
      else resolve();
    };
    const deadline = setTimeout(() => finish(new Error("Screen capture timeout")), FIRST_FRAME_TIMEOUT_MS);
    image.onload = () => {
      try {
        canvas.width = image.naturalWidth || DEFAULT_WIDTH;
        canvas.height = image.naturalHeight || DEFAULT_HEIGHT;
        context.drawImage(image, 0, 0);
        finish();
      } catch (e) {
        finish(e instanceof Error ? e : new Error(String(e)));
      }
    };
    image.onerror = () => {
      if (retry) clearTimeout(retry);
      retry = setTimeout(() => {
        if (!current()) finish(abandoned());
        else image.src = frameUrl();
      }, FRAME_RETRY_MS);
    };
    image.src = frameUrl();
  });
}
