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
