// Times the screen recording's encoder for the benchmark: the page's VideoEncoder and VideoFrame are replaced by
// subclasses that note how long each frame takes to make, to hand to the encoder, and to come back encoded.

export interface EncoderTimingSummary {
  frames: number;
  encodedBytes: number;
  /** keyframes among the frames, and their bytes */
  keyFrames: number;
  keyBytes: number;
  /** VideoFrame from the canvas plus encode(), on the page's thread, ms */
  submitMedianMs: number;
  submitP95Ms: number;
  /** encode() to the encoded chunk, ms */
  latencyMedianMs: number;
  latencyP95Ms: number;
}

export interface EncoderTiming {
  summary(): EncoderTimingSummary;
}

function quantile(values: number[], q: number): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
}

export function installEncoderTiming(): EncoderTiming {
  // The media stack first, as the recorder itself does before any WebCodecs use.
  try {
    MediaRecorder.isTypeSupported("video/mp4");
  } catch {
    // only the side effect matters
  }
  const submit: number[] = [];
  const latency: number[] = [];
  let frames = 0;
  let encodedBytes = 0;
  let keyFrames = 0;
  let keyBytes = 0;
  let frameStart = 0;
  const BaseFrame = VideoFrame;
  const BaseEncoder = VideoEncoder;

  class TimedFrame extends BaseFrame {
    constructor(source: CanvasImageSource, init?: VideoFrameInit) {
      const began = performance.now();
      super(source, init);
      frameStart = began;
    }
  }

  class TimedEncoder extends BaseEncoder {
    #sent = new Map<number, number>();
    constructor(init: VideoEncoderInit) {
      const sent = new Map<number, number>();
      super({
        output: (chunk, meta) => {
          const at = sent.get(chunk.timestamp);
          if (at !== undefined) {
            latency.push(performance.now() - at);
            sent.delete(chunk.timestamp);
          }
          frames++;
          encodedBytes += chunk.byteLength;
          if (chunk.type === "key") {
            keyFrames++;
            keyBytes += chunk.byteLength;
          }
          init.output(chunk, meta);
        },
        error: init.error,
      });
      this.#sent = sent;
    }
    /** "encoderconfig" (JSON) overrides the recorder's settings, for trying others in the benchmark. */
    override configure(config: VideoEncoderConfig): void {
      const extra = new URLSearchParams(location.search).get("encoderconfig");
      super.configure(extra ? { ...config, ...(JSON.parse(extra) as Partial<VideoEncoderConfig>) } : config);
    }
    override encode(frame: VideoFrame, options?: VideoEncoderEncodeOptions): void {
      const handed = performance.now();
      this.#sent.set(frame.timestamp, handed);
      super.encode(frame, options);
      submit.push(performance.now() - (frameStart || handed));
      frameStart = 0;
    }
  }

  Object.defineProperty(globalThis, "VideoFrame", { value: TimedFrame, configurable: true, writable: true });
  Object.defineProperty(globalThis, "VideoEncoder", { value: TimedEncoder, configurable: true, writable: true });
  return {
    summary: () => ({
      frames,
      encodedBytes,
      keyFrames,
      keyBytes,
      submitMedianMs: quantile(submit, 0.5),
      submitP95Ms: quantile(submit, 0.95),
      latencyMedianMs: quantile(latency, 0.5),
      latencyP95Ms: quantile(latency, 0.95),
    }),
  };
}
