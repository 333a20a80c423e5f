// What the recovery screen says about a caught error: its kind from the message, the severity from where the
// boundary sits, and the texts for both.
import { messageOf } from "../../utils/errorMessage";

export type ErrorType = "render" | "network" | "security" | "data" | "unknown";
export type BoundaryLevel = "app" | "page" | "component";
export type Severity = "high" | "medium" | "low";

// First match wins.
const RULES: [Exclude<ErrorType, "unknown">, string[]][] = [
  ["render", ["element type is invalid", "minified react error #130"]],
  ["network", ["network", "fetch"]],
  ["security", ["security", "permission"]],
  ["data", ["undefined", "null"]],
];


export function classifyError(error: unknown): ErrorType {
  const message = messageOf(error).toLowerCase();
  for (const [type, words] of RULES) {
    if (words.some((w) => message.includes(w))) return type;
    // This webview reports a failed fetch as "TypeError: Load failed", not "Failed to fetch".
    if (type === "network" && error instanceof TypeError && message === "load failed") return type;
  }
  return "unknown";
}

export function severityOf(level: BoundaryLevel | undefined): Severity {
  if (level === "app") return "high";
  if (level === "page") return "medium";
  return "low";
}

/** "err_{ms}_{up to 9 base-36 digits}". */
export function makeErrorId(now = Date.now(), random = Math.random()): string {
  return `err_${now}_${random.toString(36).substring(2, 11)}`;
}

interface Texts {
  title: string;
  message: string;
}

const KNOWN: Record<Exclude<ErrorType, "unknown">, Texts> = {
  render: {
    title: "Interface Error",
    message: "The interface encountered a rendering issue. This usually resolves after a retry.",
  },
  network: {
    title: "Connection Issue",
    message: "There was a connection problem. Please check your internet connection and try again.",
  },
  security: {
    title: "Security Error",
    message: "A security check failed. Please refresh the page or restart the application.",
  },
  data: {
    title: "Data Error",
    message: "The application received unexpected data. A retry should fix this issue.",
  },
};

const UNKNOWN: Record<Severity, Texts> = {
  high: {
    title: "Application Error",
    message: "Something went wrong with the application. We're working to fix this issue.",
  },
  medium: {
    title: "Page Error",
    message: "This page encountered an error. You can try refreshing or return to the home page.",
  },
  low: {
    title: "Component Error",
    message: "A component failed to load properly. You can try refreshing the page.",
  },
};

export function textsOf(type: ErrorType, severity: Severity): Texts {
  return type === "unknown" ? UNKNOWN[severity] : KNOWN[type];
}

export const RETRYING_TEXT: Record<ErrorType, string> = {
  render: "Restarting interface...",
  network: "Reconnecting...",
  security: "Reinitializing security...",
  data: "Reloading data...",
  unknown: "Retrying...",
};

/** "Network Error", "Unknown Error", ... */
export function chipLabel(type: ErrorType): string {
  return `${type[0].toUpperCase()}${type.slice(1)} Error`;
}
