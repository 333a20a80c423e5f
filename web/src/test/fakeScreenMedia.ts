// Stand-ins for what the screen recorder uses of the webview: the frame image, the canvas's 2-D context,
// WebCodecs' VideoEncoder and VideoFrame, and MediaRecorder's type check. Installed as globals, so the code
// under test runs unchanged; the real muxer stays.
import { vi } from "vitest";

export type FrameAnswer = "ok" | "error" | "pending";

/** How the preview scheme answers frame loads: each load settles after `latency` ms of fake time. */
export class FrameSource {
  answer: FrameAnswer = "ok";
  width = 1920;
  height = 1080;
  latency = 0;
  readonly requested: string[] = [];
}

export class FakeVideoFrame {
  static open = 0;
  readonly timestamp: number;
  closed = false;
  constructor(_source: unknown, init: { timestamp: number }) {
    this.timestamp = init.timestamp;
    FakeVideoFrame.open++;
  }
  close(): void {
    if (!this.closed) FakeVideoFrame.open--;
    this.closed = true;
  }
}

interface EncoderInit {
  output: (chunk: unknown, meta?: unknown) => void;
  error: (e: unknown) => void;
}

export class FakeVideoEncoder {
  static instances: FakeVideoEncoder[] = [];
  static supported = true;
  static configChecks: unknown[] = [];
  /** bytes of each encoded frame */
  static frameBytes = 2_500;
  static onCall: (name: string) => void = () => {};
  static async isConfigSupported(config: unknown) {
    FakeVideoEncoder.onCall("isConfigSupported");
    FakeVideoEncoder.configChecks.push(config);
    return { supported: FakeVideoEncoder.supported, config };
  }

  state: "unconfigured" | "configured" | "closed" = "unconfigured";
  encodeQueueSize = 0;
  config: Record<string, unknown> | null = null;
  readonly encoded: { timestamp: number; keyFrame: boolean }[] = [];
  readonly init: EncoderInit;

  constructor(init: EncoderInit) {
    this.init = init;
    FakeVideoEncoder.onCall("new VideoEncoder");
    FakeVideoEncoder.instances.push(this);
  }

  configure(config: Record<string, unknown>): void {
    this.config = config;
    this.state = "configured";
  }

  encode(frame: FakeVideoFrame, options?: { keyFrame?: boolean }): void {
    if (this.state !== "configured") throw new DOMException("not configured", "InvalidStateError");
    if (frame.closed) throw new TypeError("frame is closed");
    const keyFrame = options?.keyFrame === true || this.encoded.length === 0;
    this.encoded.push({ timestamp: frame.timestamp, keyFrame });
    const size = FakeVideoEncoder.frameBytes;
    const timestamp = frame.timestamp;
    // Encoders answer asynchronously.
    queueMicrotask(() => {
      if (this.state !== "configured") return;
      this.init.output({
        type: keyFrame ? "key" : "delta",
        timestamp,
        byteLength: size,
        copyTo(dest: Uint8Array) {
          dest.fill(keyFrame ? 0x9d : 0x11);
        },
      });
    });
  }

  close(): void {
    this.state = "closed";
  }

  /** The encoder failing as WebCodecs does: closed, then the error callback. */
  fail(): void {
    this.state = "closed";
    this.init.error(new DOMException("Encoding failed", "EncodingError"));
  }

  static reset(): void {
    FakeVideoEncoder.instances = [];
    FakeVideoEncoder.supported = true;
    FakeVideoEncoder.configChecks = [];
    FakeVideoEncoder.frameBytes = 2_500;
    FakeVideoEncoder.onCall = () => {};
    FakeVideoFrame.open = 0;
  }
}

export interface ScreenMedia {
  frames: FrameSource;
  drawImage: ReturnType<typeof vi.fn>;
  typeChecks: string[];
  /** the order of media-stack calls: "isTypeSupported", "isConfigSupported" */
  calls: string[];
  encoders: () => FakeVideoEncoder[];
  lastEncoder: () => FakeVideoEncoder;
}

/** Installs the fakes; `vi.unstubAllGlobals()` and `vi.restoreAllMocks()` (restoreMocks) take them away. */
export function installScreenMedia(options: { webCodecs?: boolean } = {}): ScreenMedia {
  FakeVideoEncoder.reset();
  const frames = new FrameSource();
  const calls: string[] = [];
  const typeChecks: string[] = [];

  class FakeImage {
    crossOrigin: string | null = null;
    naturalWidth = 0;
    naturalHeight = 0;
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    #src = "";
    #load = 0;
    get src(): string {
      return this.#src;
    }
    set src(url: string) {
      this.#src = url;
      frames.requested.push(url);
      const load = ++this.#load;
      const answer = frames.answer;
      const { width, height } = frames;
      if (answer === "pending") return;
      setTimeout(() => {
        if (load !== this.#load) return; // a newer source replaced this load
        if (answer === "ok") {
          this.naturalWidth = width;
          this.naturalHeight = height;
          this.onload?.();
        } else {
          this.onerror?.();
        }
      }, frames.latency);
    }
  }

  vi.stubGlobal("Image", FakeImage);
  const drawImage = vi.fn();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
    () => ({ drawImage }) as unknown as CanvasRenderingContext2D,
  );
  vi.stubGlobal("MediaRecorder", {
    isTypeSupported: (type: string) => {
      calls.push("isTypeSupported");
      typeChecks.push(type);
      return false;
    },
  });
  if (options.webCodecs !== false) {
    FakeVideoEncoder.onCall = (name) => calls.push(name);
    vi.stubGlobal("VideoEncoder", FakeVideoEncoder);
    vi.stubGlobal("VideoFrame", FakeVideoFrame);
  } else {
    vi.stubGlobal("VideoEncoder", undefined);
    vi.stubGlobal("VideoFrame", undefined);
  }
  return {
    frames,
    drawImage,
    typeChecks,
    calls,
    encoders: () => FakeVideoEncoder.instances,
    lastEncoder: () => FakeVideoEncoder.instances[FakeVideoEncoder.instances.length - 1]!,
  };
}

/** Fake timers for the recorder: timers, Date and performance; FileReader's setImmediate stays real. */
export function useRecorderTimers(): void {
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance"],
    now: new Date("2025-03-01T10:00:00Z"),
  });
}
