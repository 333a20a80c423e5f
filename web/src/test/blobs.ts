// jsdom's Blob has no arrayBuffer() or text(); its FileReader reads them (keep setImmediate real under fake timers).

export function blobBytes(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

export async function blobText(blob: Blob): Promise<string> {
  return new TextDecoder().decode(await blobBytes(blob));
}

/** Fake timers that leave FileReader's setImmediate real. */
export const TIMERS_TO_FAKE = ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] as const;
