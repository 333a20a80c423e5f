// Records and texts of the violation toasts and the candidate's explanations.

export type ViolationType =
  | "window_focus_lost"
  | "clipboard_access"
  | "multiple_monitors_detected"
  | "display_change_detected"
  | "prohibited_app";

export interface SecurityToast {
  /** The event's `violationId`. */
  id: string;
  violationType: string;
  timestamp: number;
  title: string;
  description: string;
  icon: string;
  canExplain: boolean;
}

export interface ToastQueueItem {
  toast: SecurityToast;
  timeoutId: unknown;
}

export interface PendingExplanation {
  violationId: string;
  violationType: string;
  /** Unix ms when the toast appeared. */
  violationTimestamp: number;
  deadline: number;
  explanation?: string;
  submitted: boolean;
}

export interface ViolationExplanation {
  violationId: string;
  violationType: string;
  explanation: string;
  timestamp: number;
  deadline: number;
}

export interface ViolationMessage {
  icon: string;
  title: string;
  description: string;
}

export type ViolationMessages = Record<ViolationType, ViolationMessage>;

export const TOAST_DURATION = 6000;
export const MAX_TOAST_QUEUE = 3;
export const EXPLANATION_DEADLINE = 600000;
export const EXPLANATION_MAX_LENGTH = 150;

export const VIOLATION_MESSAGES: ViolationMessages = {
  window_focus_lost: { icon: "⚠️", title: "Interview window lost focus", description: "Please return to the interview" },
  clipboard_access: { icon: "📋", title: "Clipboard activity detected", description: "Clipboard access during interview" },
  multiple_monitors_detected: { icon: "🖥️", title: "Multiple monitors detected", description: "Single monitor mode required" },
  display_change_detected: {
    icon: "🔄",
    title: "Display configuration changed",
    description: "Monitor setup modified during interview",
  },
  prohibited_app: { icon: "🚫", title: "Unauthorized application detected", description: "Please close prohibited applications" },
};

/** The table's row for a known type. */
export function messageFor(type: string | null | undefined): ViolationMessage | undefined {
  return type && Object.prototype.hasOwnProperty.call(VIOLATION_MESSAGES, type)
    ? VIOLATION_MESSAGES[type as ViolationType]
    : undefined;
}
