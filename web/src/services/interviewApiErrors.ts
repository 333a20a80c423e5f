// Reading the interview service's failures: the status and body of a library error, and the service's own
// message in that body.
import axios from "axios";

export function statusOf(error: unknown): number | undefined {
  return axios.isAxiosError(error) ? error.response?.status : undefined;
}

export function bodyOf(error: unknown): unknown {
  return axios.isAxiosError(error) ? error.response?.data : undefined;
}

/** True when no answer came back, or the library names a refused connection or a network failure. */
export function isConnectionFailure(error: unknown): boolean {
  if (!axios.isAxiosError(error)) return false;
  return !error.response || error.code === "ECONNREFUSED" || error.code === "NETWORK_ERROR";
}

/** A text field of the answer body (`message`, `error`, ...), when it is one. */
export function bodyText(error: unknown, field: string): string | undefined {
  const body = bodyOf(error);
  if (body === null || typeof body !== "object") return undefined;
  const value = (body as Record<string, unknown>)[field];
  return typeof value === "string" && value !== "" ? value : undefined;
}

/** The service's message M: the body's `error`, else its `message`, else the body itself as text. */
export function serviceMessage(error: unknown): string | undefined {
  const body = bodyOf(error);
  if (body === undefined || body === null || body === "") return undefined;
  if (typeof body === "string") return body;
  return bodyText(error, "error") ?? bodyText(error, "message") ?? JSON.stringify(body);
}

export function errorMessage(error: unknown): string | undefined {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" && message !== "" ? message : undefined;
}

/** Logs a failed evidence request: the answer's status and the service's message, and what was sent. */
export function logBackendError(operation: string, error: unknown, requestBody: unknown): void {
  const response = axios.isAxiosError(error) ? error.response : undefined;
  console.error(`[BACKEND_ERROR] ${operation} failed`, {
    status: response?.status,
    statusText: response?.statusText,
    message: serviceMessage(error),
    requestBody,
  });
}

/** Turns every value of a metadata object into text. */
export function stringValues(metadata: Record<string, unknown> | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(metadata ?? {})) {
    if (typeof value === "string") out[key] = value;
    else out[key] = value !== null && typeof value === "object" ? JSON.stringify(value) : String(value);
  }
  return out;
}
