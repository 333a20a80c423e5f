// What the page's sequences work with: the services, the page's own proctor session, its state, and the
// latest values of the render (user record, route state, editor language), read when a step runs.
import type { ValidatedUser } from "../../contexts/UserContext";
import type { PageStateHandle } from "./pageState";
import type { PageServices, ProctorSession } from "./services";

export interface DebugLog {
  info: (category: string, message: string, context?: unknown) => void;
  warn: (category: string, message: string, context?: unknown) => void;
  error: (category: string, message: string, err?: Error, context?: unknown) => void;
}

export interface PageContext {
  services: PageServices;
  proctor: ProctorSession;
  page: PageStateHandle;
  user: () => ValidatedUser | null;
  setValidatedUser: (user: ValidatedUser | null) => void;
  /** The route state's `interviewUuid`, if any. */
  routeUuid: () => string | null;
  language: () => string;
  debug: DebugLog;
}

export const TAG = "[InterviewPage]";

/** The message of a failure: an Error's message, or a refusal's own text. */
export function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  const message = (error as { message?: unknown } | null | undefined)?.message;
  return typeof message === "string" ? message : String(error);
}
