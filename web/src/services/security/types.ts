// Records shared by the security orchestrator, its monitors and whoever listens for its events.

export type SecurityViolationType =
  | "prohibited_app"
  | "clipboard_access"
  | "window_focus_lost"
  | "poor_network"
  | "multiple_monitors_detected"
  | "display_change_detected"
  | "suspicious_browser_activity";

export interface SecurityViolation {
  type: SecurityViolationType | string;
  /** Unix ms of the detection. */
  timestamp: number;
  description: string;
  evidence: Record<string, unknown>;
  blocked: boolean;
}

/** The detail of a `securityViolation` DOM event. */
export interface SecurityViolationEventDetail extends SecurityViolation {
  violationId: string;
}

/** The native calls the security modules make; tests hand in the real module over a fake bridge. */
export interface NativeCalls {
  invoke<T = unknown>(cmd: string, args?: object): Promise<T>;
  isInApp(): boolean;
}

/** The message of a failure: an Error's message, or a native refusal's own text. */
export function failureText(e: unknown): string | undefined {
  if (typeof e === "string") return e;
  if (e && typeof (e as { message?: unknown }).message === "string") return (e as { message: string }).message;
  return undefined;
}
