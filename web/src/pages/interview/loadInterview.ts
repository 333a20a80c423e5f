// Where the page's interview comes from: the route state's UUID, the user record's own interview, or the
// access code; and the checks a loaded record must pass before the page takes it.
import type { ValidatedUser } from "../../contexts/UserContext";
import type { Interview } from "../../types/interview";
import { messageOf } from "../../utils/errorMessage";
import { TAG, type PageContext } from "./pageContext";
import { DEFAULT_TIME_LIMIT_MINUTES, type PageInterview } from "./pageState";

export type LoadSource =
  | { kind: "uuid"; uuid: string }
  | { kind: "record"; interview: PageInterview }
  | { kind: "code" }
  | { kind: "none" };

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

/** A user-record interview is taken as it stands only with a UUID and a question list. */
function usableRecord(interview: unknown): interview is PageInterview {
  if (!isObject(interview) || !interview.uuid) return false;
  const test = interview.test;
  return isObject(test) && Array.isArray(test.questions);
}

export function pickLoadSource(routeUuid: string | null, user: ValidatedUser | null): LoadSource {
  if (routeUuid) return { kind: "uuid", uuid: routeUuid };
  if (user?.interview) {
    if (usableRecord(user.interview)) return { kind: "record", interview: user.interview };
    return { kind: "code" };
  }
  if (user?.inviteCode) return { kind: "code" };
  return { kind: "none" };
}

const MISSING_TEST = "Invalid interview data: Missing test information. Please try again.";
const NO_QUESTIONS = "Invalid interview data: No questions found. Please contact support.";

/** The first defect of a loaded record, or none. */
export function recordDefect(interview: Interview, missingIdText: string): string | null {
  if (!interview.uuid) return missingIdText;
  if (!interview.test) return MISSING_TEST;
  if (!Array.isArray(interview.test.questions) || interview.test.questions.length === 0) return NO_QUESTIONS;
  return null;
}

export function timeLimitOf(interview: PageInterview | null): number {
  const minutes = interview?.test?.time_limit_minutes;
  return minutes ? minutes : DEFAULT_TIME_LIMIT_MINUTES;
}

/** Makes a record the page's interview, with its time limit. */
export function takeInterview(ctx: PageContext, interview: PageInterview | null): void {
  ctx.page.update({ interviewData: interview, timeLimitMinutes: timeLimitOf(interview) });
}

// Each load gets a number; a load overtaken by a newer one (the user record changed meanwhile) leaves the
// state to the newer one.
let loadCounter = 0;

async function runLoad(ctx: PageContext, load: () => Promise<{ interview?: PageInterview; error?: string }>) {
  const id = ++loadCounter;
  ctx.page.update({ isLoading: true, error: null });
  try {
    const outcome = await load();
    if (id !== loadCounter) return;
    if (outcome.interview) takeInterview(ctx, outcome.interview);
    else ctx.page.update({ error: outcome.error ?? null });
  } finally {
    if (id === loadCounter) ctx.page.update({ isLoading: false });
  }
}

export function loadByAccessCode(ctx: PageContext): Promise<void> {
  return runLoad(ctx, async () => {
    const user = ctx.user();
    if (!user) return { error: "Failed to load interview data." };
    try {
      const result = await ctx.services.api.validateAccessCode({
        email: user.email,
        name: user.name,
        inviteCode: user.inviteCode,
      });
      if (!result.success || !result.interview) return { error: result.error || "Failed to load interview data." };
      const defect = recordDefect(result.interview, "Invalid interview data: Missing interview ID. Please try again.");
      return defect ? { error: defect } : { interview: result.interview };
    } catch (error) {
      console.error(`${TAG} ❌ Loading the interview by access code failed:`, messageOf(error));
      return { error: "Failed to load interview. Please check your connection." };
    }
  });
}

export function loadByUuid(ctx: PageContext, uuid: string): Promise<void> {
  return runLoad(ctx, async () => {
    try {
      const interview = await ctx.services.api.getInterview(uuid);
      if (!interview) return { error: "Interview not found or you do not have access to this interview." };
      const defect = recordDefect(interview, "Invalid interview data: Missing interview ID. Please check the invitation link.");
      if (defect) return { error: defect };
      // The access code is the interview's UUID: the user record follows the interview the page shows.
      const user = ctx.user();
      if (user && user.inviteCode !== interview.uuid) ctx.setValidatedUser({ ...user, inviteCode: interview.uuid });
      return { interview };
    } catch (error) {
      console.error(`${TAG} ❌ Loading the interview by UUID failed:`, messageOf(error));
      return { error: "Failed to load interview. Please check the invitation link or try again." };
    }
  });
}

/** Loads the interview from the first source there is. */
export async function loadInterview(ctx: PageContext): Promise<void> {
  const source = pickLoadSource(ctx.routeUuid(), ctx.user());
  switch (source.kind) {
    case "uuid":
      return loadByUuid(ctx, source.uuid);
    case "record":
      ++loadCounter;
      ctx.page.update({ error: null });
      takeInterview(ctx, source.interview);
      return;
    case "code":
      return loadByAccessCode(ctx);
    case "none":
      return;
  }
}
