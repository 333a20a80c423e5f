// Catches file downloads offered through a Blob address and a link click (jsdom has no object URLs and does not
// navigate). Each download: the file name, the Blob's type and its text (read through jsdom's FileReader, which
// needs real timers).
import { vi } from "vitest";

export interface CapturedDownload {
  fileName: string;
  type: string;
  text: () => Promise<string>;
}

export function captureDownloads(): CapturedDownload[] {
  const downloads: CapturedDownload[] = [];
  const blobs = new Map<string, Blob>();
  let n = 0;
  Object.defineProperty(URL, "createObjectURL", {
    configurable: true,
    value: (blob: Blob) => {
      const url = `blob:test/${++n}`;
      blobs.set(url, blob);
      return url;
    },
  });
  Object.defineProperty(URL, "revokeObjectURL", { configurable: true, value: (url: string) => blobs.delete(url) });
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    const blob = blobs.get(this.href);
    if (!blob) return;
    downloads.push({
      fileName: this.download,
      type: blob.type,
      text: () =>
        new Promise((resolve, reject) => {
          const reader = new FileReader();
          reader.onload = () => resolve(String(reader.result));
          reader.onerror = () => reject(reader.error);
          reader.readAsText(blob);
        }),
    });
  });
  return downloads;
}
