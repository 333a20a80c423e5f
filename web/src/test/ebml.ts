// A small reader of WebM files for tests: walks the elements in order (entering every master element, whether
// its size is known or unknown, as streaming writers leave it) and reports what the checks need.

const MASTERS = new Set([
  0x1a45dfa3, // EBML
  0x18538067, // Segment
  0x114d9b74, // SeekHead
  0x4dbb, // Seek
  0x1549a966, // Info
  0x1654ae6b, // Tracks
  0xae, // TrackEntry
  0xe0, // Video
  0x55b0, // Colour
  0x1f43b675, // Cluster
  0xa0, // BlockGroup
  0x1c53bb6b, // Cues
  0xbb, // CuePoint
  0xb7, // CueTrackPositions
]);

export const EBML_ID = 0x1a45dfa3;
export const SEGMENT_ID = 0x18538067;
export const TRACKS_ID = 0x1654ae6b;
export const CLUSTER_ID = 0x1f43b675;

export interface WebmCluster {
  offset: number;
  timecode: number;
  /** each block's keyframe flag and timecode relative to the Cluster, in order */
  blocks: { key: boolean; relative: number }[];
}

export interface WebmSegmentInfo {
  /** offset of the EBML header that opens it */
  offset: number;
  width: number | null;
  height: number | null;
  codec: string | null;
  clusters: WebmCluster[];
}

export interface WebmLayout {
  /** the ids of the top-level-ish structure in order: "EBML", "Segment", "Tracks", "Cluster" */
  order: string[];
  segments: WebmSegmentInfo[];
}

function readVint(bytes: Uint8Array, pos: number, keepMarker: boolean): { value: number; length: number; unknown: boolean } {
  const first = bytes[pos];
  if (first === undefined || first === 0) throw new Error(`bad variable-length integer at ${pos}`);
  let length = 1;
  while (!(first & (0x80 >> (length - 1)))) length++;
  let value = keepMarker ? first : first & (0xff >> length);
  let allOnes = value === (0xff >> length);
  for (let i = 1; i < length; i++) {
    const b = bytes[pos + i];
    if (b === undefined) throw new Error(`truncated integer at ${pos}`);
    value = value * 256 + b;
    if (b !== 0xff) allOnes = false;
  }
  return { value, length, unknown: !keepMarker && allOnes };
}

function readUint(bytes: Uint8Array, pos: number, size: number): number {
  let v = 0;
  for (let i = 0; i < size; i++) v = v * 256 + bytes[pos + i]!;
  return v;
}

/** Reads the layout of a WebM file; throws on bytes that are no EBML. */
export function readWebm(input: Uint8Array): WebmLayout {
  const layout: WebmLayout = { order: [], segments: [] };
  let segment: WebmSegmentInfo | null = null;
  let cluster: WebmCluster | null = null;
  let pos = 0;
  while (pos < input.length) {
    const start = pos;
    const id = readVint(input, pos, true);
    pos += id.length;
    const size = readVint(input, pos, false);
    pos += size.length;
    const dataStart = pos;
    switch (id.value) {
      case EBML_ID:
        segment = { offset: start, width: null, height: null, codec: null, clusters: [] };
        layout.segments.push(segment);
        cluster = null;
        layout.order.push("EBML");
        break;
      case SEGMENT_ID:
        layout.order.push("Segment");
        break;
      case TRACKS_ID:
        layout.order.push("Tracks");
        break;
      case CLUSTER_ID:
        if (!segment) throw new Error(`Cluster at ${start} before any header`);
        cluster = { offset: start, timecode: -1, blocks: [] };
        segment.clusters.push(cluster);
        layout.order.push("Cluster");
        break;
      case 0xe7: // Cluster Timestamp
        if (cluster) cluster.timecode = readUint(input, dataStart, size.value);
        break;
      case 0xb0: // PixelWidth
        if (segment) segment.width = readUint(input, dataStart, size.value);
        break;
      case 0xba: // PixelHeight
        if (segment) segment.height = readUint(input, dataStart, size.value);
        break;
      case 0x86: // CodecID
        if (segment) segment.codec = new TextDecoder().decode(input.subarray(dataStart, dataStart + size.value));
        break;
      case 0xa3: // SimpleBlock: track vint, int16 relative timecode, flags
      case 0xa1: {
        // Block
        if (!cluster) throw new Error(`block at ${start} outside a Cluster`);
        const track = readVint(input, dataStart, false);
        const rel = (input[dataStart + track.length]! << 8) | input[dataStart + track.length + 1]!;
        const relative = rel & 0x8000 ? rel - 0x10000 : rel;
        const flags = input[dataStart + track.length + 2]!;
        cluster.blocks.push({ key: id.value === 0xa3 && (flags & 0x80) !== 0, relative });
        break;
      }
    }
    if (MASTERS.has(id.value)) continue; // enter it
    if (size.unknown) throw new Error(`unknown size on a leaf element at ${start}`);
    pos = dataStart + size.value;
  }
  if (pos !== input.length) throw new Error("trailing bytes");
  return layout;
}

export function base64ToBytes(base64: string): Uint8Array {
  const binary = atob(base64);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}
