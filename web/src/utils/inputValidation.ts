// Checks for Base64 uploads, file names and upload metadata. None of them throws.

export interface ValidationResult {
  isValid: boolean;
  error?: string;
  mimeType?: string;
  sizeBytes?: number;
}

export interface UploadLimits {
  maxSize: number;
  allowedMimeTypes: readonly string[];
}

const MiB = 1024 * 1024;
const IMAGE_TYPES = ["image/jpeg", "image/png", "image/gif", "image/webp"] as const;

export const UPLOAD_CONFIGS = {
  IMAGE: { maxSize: 5 * MiB, allowedMimeTypes: [...IMAGE_TYPES] },
  VIDEO: { maxSize: 50 * MiB, allowedMimeTypes: ["video/mp4", "video/webm", "video/quicktime"] },
  EVIDENCE: {
    maxSize: 20 * MiB,
    allowedMimeTypes: [...IMAGE_TYPES, "video/mp4", "video/webm", "application/json", "text/plain"],
  },
} as const satisfies Record<string, UploadLimits>;

const DATA_URL_PREFIX = /^data:[^;,]+;base64,/;
const BASE64_BODY = /^[A-Za-z0-9+/]+={0,2}$/;

function stripDataUrlPrefix(text: string): string {
  return text.replace(DATA_URL_PREFIX, "");
}

export function validateBase64Format(text: unknown): ValidationResult {
  if (typeof text !== "string" || text === "") return { isValid: false, error: "Base64 string is required" };
  const body = stripDataUrlPrefix(text);
  if (!BASE64_BODY.test(body)) return { isValid: false, error: "Invalid base64 format" };
  try {
    atob(body);
  } catch {
    return { isValid: false, error: "Base64 decoding failed" };
  }
  return { isValid: true };
}

/** The MIME type of a data URL ("data:{type};..." or "data:{type},..."), or null. */
export function extractMimeType(dataUrl: string): string | null {
  const match = /^data:([^;,]+)[;,]/.exec(dataUrl);
  return match ? match[1] : null;
}

/** The decoded size in bytes of Base64 text or a Base64 data URL. */
export function calculateBase64Size(text: string): number {
  const body = stripDataUrlPrefix(text);
  const padding = body.split("=").length - 1;
  return Math.floor((body.length * 3) / 4 - padding);
}

export function validateBase64Upload(
  data: unknown,
  maxSize: number = 10 * MiB,
  allowedMimeTypes: readonly string[] = [],
): ValidationResult {
  const format = validateBase64Format(data);
  if (!format.isValid) return format;
  const text = data as string;
  const sizeBytes = calculateBase64Size(text);
  if (sizeBytes > maxSize) {
    return { isValid: false, error: `File size ${sizeBytes} bytes exceeds maximum ${maxSize} bytes`, sizeBytes };
  }
  const mimeType = text.startsWith("data:") ? (extractMimeType(text) ?? undefined) : undefined;
  if (mimeType !== undefined && allowedMimeTypes.length > 0 && !allowedMimeTypes.includes(mimeType)) {
    return { isValid: false, error: `MIME type ${mimeType} is not allowed`, mimeType, sizeBytes };
  }
  return mimeType !== undefined ? { isValid: true, mimeType, sizeBytes } : { isValid: true, sizeBytes };
}

const MAX_FILE_NAME = 255;

/** A file name without path separators, reserved characters or NULs, trimmed of dots and white space. */
export function sanitizeFileName(name: unknown): string {
  if (typeof name !== "string" || name === "") return "untitled";
  const cleaned = name.replace(/[/\\<>:"|?*\0]/g, "").replace(/^[.\s]+|[.\s]+$/g, "");
  // Cut by code points, so a name never ends in half a surrogate pair.
  const cut = Array.from(cleaned).slice(0, MAX_FILE_NAME).join("");
  return cut === "" ? "untitled" : cut;
}

export interface UploadMetadata {
  fileName?: string;
  description?: string;
  timestamp?: number;
}

const MAX_DESCRIPTION = 1000;

export function validateUploadMetadata(value: unknown): {
  isValid: boolean;
  error?: string;
  sanitized?: UploadMetadata;
} {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return { isValid: true, sanitized: {} };
  const input = value as Record<string, unknown>;
  const sanitized: UploadMetadata = {};
  if (input.fileName !== undefined) {
    if (typeof input.fileName !== "string") return { isValid: false, error: "fileName must be a string" };
    sanitized.fileName = sanitizeFileName(input.fileName);
  }
  if (input.description !== undefined) {
    if (typeof input.description !== "string") return { isValid: false, error: "description must be a string" };
    sanitized.description = input.description.slice(0, MAX_DESCRIPTION).replace(/[<>]/g, "");
  }
  if (input.timestamp !== undefined) {
    if (typeof input.timestamp !== "number") return { isValid: false, error: "timestamp must be a number" };
    sanitized.timestamp = input.timestamp;
  }
  return { isValid: true, sanitized };
}
