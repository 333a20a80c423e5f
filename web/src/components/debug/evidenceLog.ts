// The evidence debug panel's reading of console lines and of the evidence services' states.
import { messageOf } from "../../utils/errorMessage";

export const EVIDENCE_MARKER = "[EVIDENCE_DEBUG]";
export const KEPT_LINES = 100;

export type CapturedLevel = "log" | "warn" | "error";

export interface CapturedLine {
  timestamp: number;
  level: CapturedLevel;
  category: string;
  message: string;
  data?: unknown[];
}

export interface ServiceStatus {
  name: string;
  status: "active" | "inactive" | "error";
  details: Record<string, unknown>;
  lastUpdate: number;
}

/** JSON of a logged value; one that cannot be written as JSON (a cycle, a BigInt) as its plain text. */
export function toJson(value: unknown, indent?: number): string {
  try {
    return JSON.stringify(value, null, indent) ?? String(value);
  } catch {
    return String(value);
  }
}

function argText(a: unknown): string {
  if (typeof a === "string") return a;
  if (a instanceof Error) return a.message;
  return toJson(a);
}

/** A console call as a captured line, or null when it carries no evidence marker. */
export function parseEvidenceLine(level: CapturedLevel, args: unknown[], now = Date.now()): CapturedLine | null {
  const text = args.map(argText).join(" ");
  if (!text.includes(EVIDENCE_MARKER)) return null;
  const pieces = text.split("] ");
  const category = pieces.length > 1 ? pieces[1].replace("[", "") : "UNKNOWN";
  const rest = pieces.slice(2).join("] ");
  const line: CapturedLine = { timestamp: now, level, category: category || "UNKNOWN", message: rest || text };
  if (args.length > 1) line.data = args.slice(1);
  return line;
}

/** "key: value" for the first three details other than the error and the update time. */
export function detailSummary(details: Record<string, unknown>): string {
  return Object.entries(details)
    .filter(([k]) => k !== "error" && k !== "lastUpdate")
    .slice(0, 3)
    .map(([k, v]) => `${k}: ${typeof v === "object" && v !== null ? argText(v) : String(v)}`)
    .join(" • ");
}

/** What the panel reads of the evidence services: the webcam capture state, the recording state, photo stats. */
export interface EvidenceSources {
  webcamState: () => unknown;
  recordingState: () => unknown;
  photoStats: () => unknown;
}

const record = (v: unknown): Record<string, unknown> =>
  typeof v === "object" && v !== null ? { ...(v as Record<string, unknown>) } : {};


async function readService(
  name: string,
  read: () => unknown,
  isActive: (details: Record<string, unknown>) => boolean,
  shape: (details: Record<string, unknown>) => Record<string, unknown> = (d) => d,
): Promise<ServiceStatus> {
  const lastUpdate = Date.now();
  try {
    const details = record(await read());
    return { name, status: isActive(details) ? "active" : "inactive", details: shape(details), lastUpdate };
  } catch (e) {
    return { name, status: "error", details: { error: messageOf(e) }, lastUpdate };
  }
}

export function readServiceStatuses(sources: EvidenceSources): Promise<ServiceStatus[]> {
  return Promise.all([
    readService(
      "Webcam Screenshot Service",
      sources.webcamState,
      (d) => d.isActive === true,
      (d) => {
        // The pictures themselves stay out of the panel and its export: their count and size only.
        const shots = Array.isArray(d.screenshots) ? (d.screenshots as Array<{ fileSize?: unknown }>) : [];
        const bytes = shots.reduce((sum, s) => sum + (typeof s?.fileSize === "number" ? s.fileSize : 0), 0);
        return { ...d, screenshots: shots.length, totalSize: `${Math.round(bytes / 1024)} KB` };
      },
    ),
    readService("Video Recording Service", sources.recordingState, (d) => d.isRecording === true),
    readService("General Photo Service", sources.photoStats, (d) => d.isActive === true),
  ]);
}
