// How a piece of evidence becomes a stored object: its bytes, its content type and its file name.
import { base64ToBlob } from "../VideoUploadService";

const DATA_URL = /^data:([^;,]*)[^,]*,/;

/** The ISO time as it goes into a file name: ":" and "." become "-". */
export function fileTime(date = new Date()): string {
  return date.toISOString().replace(/[:.]/g, "-");
}

/** The media type of a data URL's head, or null for bare Base64. */
export function dataUrlType(data: string): string | null {
  const match = DATA_URL.exec(data);
  return match ? match[1] : null;
}

/** The bytes of bare Base64 or a data URL; throws on text that is not Base64. */
export function evidenceBlob(data: string): Blob {
  const match = DATA_URL.exec(data);
  if (!match) return base64ToBlob(data, "application/octet-stream");
  return base64ToBlob(data.slice(match[0].length), match[1]);
}

const TYPE_CONTENT: Record<string, string> = {
  screenshot: "image/png",
  video: "video/webm",
  security_event: "application/json",
};

export function evidenceContentType(type: string, data: string): string {
  return dataUrlType(data) || TYPE_CONTENT[type] || "application/octet-stream";
}

const CONTENT_EXTENSIONS: [string, string][] = [
  ["png", ".png"],
  ["jpeg", ".jpg"],
  ["webp", ".webp"],
  ["gif", ".gif"],
  ["webm", ".webm"],
  ["mp4", ".mp4"],
  ["json", ".json"],
  ["text", ".txt"],
];
const TYPE_EXTENSIONS: Record<string, string> = { screenshot: ".png", video: ".webm", security_event: ".json" };

export function evidenceExtension(type: string, contentType: string): string {
  const found = CONTENT_EXTENSIONS.find(([part]) => contentType.includes(part));
  return found ? found[1] : (TYPE_EXTENSIONS[type] ?? ".bin");
}

export function evidenceFileName(type: string, contentType: string, date = new Date()): string {
  return `${type}-${fileTime(date)}${evidenceExtension(type, contentType)}`;
}

/** UTF-8 text as Base64 (btoa alone refuses characters beyond Latin-1). */
export function textToBase64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (let at = 0; at < bytes.length; at += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return btoa(binary);
}
