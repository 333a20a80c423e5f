// Addresses of the native preview scheme's files (the newest captured screen frame is "live.jpg").

// Where the framework's custom schemes are reached over plain HTTP (its convention on Windows webviews).
const WINDOWS_PREVIEW_BASE = "http://preview.localhost/";
const PREVIEW_BASE = "preview://localhost/";

const onWindows = typeof navigator !== "undefined" && navigator.userAgent.includes("Windows");

export function getPreviewUrl(path: string): string {
  return (onWindows ? WINDOWS_PREVIEW_BASE : PREVIEW_BASE) + path;
}
