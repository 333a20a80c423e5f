// The recording's pieces and how they are joined into one playable WebM.
//
// Each chunk is one Matroska Cluster. A Cluster alone is not a file: whoever joins chunks puts the init segment
// (EBML header, Segment, Info, Tracks) of the chunk's Segment in front of it, and again wherever a run of chunks
// moves on to another Segment (a new muxer after a change of frame size). A player reads that as chained
// Segments; a clip that starts mid-recording still starts with a header.

/** One piece of the recording: a Cluster of about one second. */
export interface VideoChunk {
  /** the Cluster's bytes */
  data: Blob;
  /** Unix milliseconds when the chunk arrived */
  timestamp: number;
  /** the init segment of the Segment the Cluster belongs to; shared by every chunk of that Segment */
  header: Blob;
}

export const WEBM_TYPE = "video/webm";
export const BYTES_PER_MB = 1_048_576;

/** The chunks in order as one WebM Blob, each Segment's header in front of its first chunk. */
export function joinChunks(chunks: readonly VideoChunk[]): Blob {
  const parts: Blob[] = [];
  let header: Blob | null = null;
  for (const chunk of chunks) {
    if (chunk.header !== header) {
      header = chunk.header;
      parts.push(header);
    }
    parts.push(chunk.data);
  }
  return new Blob(parts, { type: WEBM_TYPE });
}

/** The chunks' own bytes (headers not counted). */
export function chunkBytes(chunks: readonly VideoChunk[]): number {
  let total = 0;
  for (const chunk of chunks) total += chunk.data.size;
  return total;
}

/** The Blob as bare Base64: its data URL without everything up to the first comma. */
export function blobToBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = typeof reader.result === "string" ? reader.result : "";
      const comma = url.indexOf(",");
      resolve(comma < 0 ? "" : url.slice(comma + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error("Failed to read the recording"));
    reader.readAsDataURL(blob);
  });
}
