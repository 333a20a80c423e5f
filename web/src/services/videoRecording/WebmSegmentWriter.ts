// One WebM Segment written as it grows: the init segment once, then one Cluster at a time. The muxer hands a
// Cluster over only when the next one starts (a keyframe at least 1 s after the Cluster began), so each chunk
// arrives about a second late; finalize() hands over the last one.
import { Muxer, StreamTarget } from "webm-muxer";

export type ClusterHandler = (cluster: Blob, header: Blob) => void;

export class WebmSegmentWriter {
  readonly width: number;
  readonly height: number;
  #muxer: Muxer<StreamTarget>;
  #header: Blob | null = null;
  #finalized = false;

  constructor(width: number, height: number, onCluster: ClusterHandler) {
    this.width = width;
    this.height = height;
    this.#muxer = new Muxer({
      target: new StreamTarget({
        onHeader: (data) => {
          this.#header = new Blob([data.slice()]);
        },
        onCluster: (data) => {
          // The header always comes first: the muxer writes it with the first block.
          if (this.#header) onCluster(new Blob([data.slice()]), this.#header);
        },
      }),
      video: { codec: "V_VP8", width, height },
      streaming: true,
      firstTimestampBehavior: "offset",
    });
  }

  /** Adds one encoded frame; `timestamp` in microseconds, rising. */
  add(data: Uint8Array, type: "key" | "delta", timestamp: number, meta?: EncodedVideoChunkMetadata): void {
    if (this.#finalized) return;
    this.#muxer.addVideoChunkRaw(data, type, timestamp, meta);
  }

  /** Hands over the Cluster still open; nothing can be added afterwards. */
  finalize(): void {
    if (this.#finalized) return;
    this.#finalized = true;
    this.#muxer.finalize();
  }
}
