// The start of the interview: the permission gate, the start call, and the session initialisation that
// switches proctoring on, every step awaited before the next. One start runs at a time: a trigger while one
// runs (a second click during the permission check, before the button is disabled) shares it.
import { HttpService } from "../../services/httpService";
import { messageOf } from "../../utils/errorMessage";
import { timeLimitOf } from "./loadInterview";
import { TAG, type PageContext } from "./pageContext";
import type { PageInterview, UnlockRequestStatus } from "./pageState";

export const PERMISSIONS_MISSING_TEXT = "Please grant all required permissions before starting the interview.";
export const START_FAILED_TEXT = "Failed to start interview. Please try again.";
export const AWAITING_APPROVAL_TEXT = "Interview is awaiting manager approval. Please wait for approval before starting.";
export const SECURITY_INIT_FAILED_TEXT = "Interview security monitoring failed to initialize. Please refresh and try again.";

export const PHOTO_ATTEMPTS = 3;

/** Timed photos: 4 to 6 over the interview, about one per ten minutes. */
export function photoConfigFor(minutes: number) {
  return {
    totalInterviewMinutes: minutes,
    targetPhotoCount: Math.max(4, Math.min(6, Math.floor(minutes / 10))),
    minIntervalMinutes: 8,
    maxIntervalMinutes: 12,
  };
}

/** The unlock state as the interview record tells it; no request is made. */
export function unlockStatusOf(interview: PageInterview | null): UnlockRequestStatus {
  if (!interview?.unlock_requested) return "none";
  if (interview.unlock_approved) return "approved";
  return "pending";
}

function checkUnlockStatus(ctx: PageContext): void {
  ctx.page.update({ unlockStatusLoading: true });
  const status = unlockStatusOf(ctx.page.stateRef.current.interviewData);
  ctx.page.update({ unlockRequestStatus: status, unlockStatusLoading: false });
}

function isRestartRefusal(text: string | undefined): boolean {
  return !!text && (text.includes("cannot be restarted") || text.includes("security reasons"));
}

export async function initializePhotoServiceWithRetry(ctx: PageContext): Promise<void> {
  const config = photoConfigFor(timeLimitOf(ctx.page.stateRef.current.interviewData));
  let last: string | undefined;
  for (let attempt = 1; attempt <= PHOTO_ATTEMPTS; attempt++) {
    try {
      const result = await ctx.services.photos.initialize(config);
      if (result?.success) {
        await ctx.services.photos.startInterviewPhotoCapture();
        console.log(`${TAG} ✅ Timed photos started (attempt ${attempt})`);
        return;
      }
      last = result?.error || "Photo service initialization failed";
    } catch (error) {
      last = messageOf(error) || "Photo service initialization failed";
    }
    console.warn(`${TAG} ⚠️ Photo service attempt ${attempt} of ${PHOTO_ATTEMPTS} failed:`, last);
    if (attempt < PHOTO_ATTEMPTS) await ctx.services.sleep(2 ** attempt * 1000);
  }
  throw new Error(last || "Photo service initialization failed after all retries");
}

/** Opens the network dialog with the start as its Retry. */
function offerNetworkRetry(ctx: PageContext, failure: unknown, retry: () => void): void {
  ctx.page.update({ showNetworkError: true, networkErrorMessage: failure, networkErrorRetryAction: retry });
}

/** A security-session start that failed on the network offers the start again; answers whether it did. */
function retriedSecurityStart(ctx: PageContext, failure: unknown, retry: () => void): boolean {
  if (!HttpService.isNetworkError(failure)) return false;
  console.warn(`${TAG} ⚠️ Security session start hit the network:`, messageOf(failure));
  offerNetworkRetry(ctx, failure, retry);
  return true;
}

async function initializeInterviewSession(ctx: PageContext, retry: () => void): Promise<void> {
  const { services, page } = ctx;
  const interview = page.stateRef.current.interviewData;
  if (!interview) throw new Error("Interview data is missing");

  page.update((s) => ({ activeStep: 1, interviewData: s.interviewData && { ...s.interviewData, status: "started" } }));
  page.update({ interviewStartTime: services.now() });
  page.update({ isProctoring: true });

  try {
    await ctx.proctor.startSession(interview.uuid);
  } catch (error) {
    console.error(`${TAG} ❌ Proctor session did not start:`, messageOf(error));
  }
  await services.realTimeUpload.start(interview.uuid);
  await services.autoSave.startAutoSave(interview.uuid);

  services.webcam.setTotalQuestions(interview.test.questions.length);
  const webcam = await services.webcam.startCapture();
  if (!webcam?.success) console.warn(`${TAG} ⚠️ Webcam capture did not start:`, webcam?.error);

  try {
    await initializePhotoServiceWithRetry(ctx);
  } catch (error) {
    console.error(`${TAG} ❌ Going on without timed photos:`, messageOf(error));
  }

  try {
    const recording = await services.video.startFullInterviewRecording();
    if (!recording?.success) console.error(`${TAG} ❌ Full recording did not start:`, recording?.error);
  } catch (error) {
    console.error(`${TAG} ❌ Full recording did not start:`, messageOf(error));
  }

  if (!interview.uuid) throw new Error("Interview data is invalid - UUID is missing");

  let session: { success: boolean; error?: string };
  try {
    session = await services.security.startSecuritySession({
      interviewUuid: interview.uuid,
      enableVideoRecording: true,
      enableEvidenceCapture: true,
      enableRealTimeAlerts: true,
      maxViolationsBeforeAlert: 3,
    });
  } catch (error) {
    if (retriedSecurityStart(ctx, error, retry)) return;
    console.error(`${TAG} ❌ Security session start threw:`, messageOf(error));
    throw new Error(SECURITY_INIT_FAILED_TEXT);
  }
  if (!session?.success) {
    const failure = new Error(session?.error || "Security monitoring failed");
    if (retriedSecurityStart(ctx, failure, retry)) return;
    throw new Error(`Interview cannot start: ${failure.message}`);
  }

  page.update({ securityModule: services.security.getSecurityOrchestrator() });

  const token = services.api.getTokenInfo();
  if (token) services.explanations.initialize(interview.uuid, token.token);
  console.log(`${TAG} ✅ Interview session initialised`);
}

async function runStart(ctx: PageContext, retry: () => void): Promise<void> {
  const { services, page } = ctx;
  if (!page.stateRef.current.interviewData) return;

  const summary = await services.permissions.checkAllPermissions(true);
  if (!summary.allGranted) {
    page.update({ permissionSummary: summary, error: PERMISSIONS_MISSING_TEXT });
    return;
  }

  page.update({ isLoading: true });
  try {
    const interview = page.stateRef.current.interviewData;
    if (!interview) return;
    const result = await services.api.startInterview(interview.uuid);
    if (result.success) {
      if (!interview.uuid) {
        page.update({ error: "Interview data is missing. Please refresh the page and try again." });
        return;
      }
      if (!interview.test?.questions?.length) {
        page.update({ error: "No questions found for this interview. Please contact support." });
        return;
      }
      try {
        await initializeInterviewSession(ctx, retry);
      } catch (error) {
        if (HttpService.isNetworkError(error)) offerNetworkRetry(ctx, error, retry);
        else page.update({ error: `Interview initialization failed: ${messageOf(error)}` });
      }
      return;
    }
    if (isRestartRefusal(result.error)) {
      checkUnlockStatus(ctx);
      page.update({ showUnlockRequest: true });
      return;
    }
    if (page.stateRef.current.unlockRequestStatus === "pending") {
      page.update({ error: AWAITING_APPROVAL_TEXT, showUnlockRequest: true });
      return;
    }
    page.update({ error: result.error || START_FAILED_TEXT });
  } catch (error) {
    console.error(`${TAG} ❌ Start failed:`, messageOf(error));
    page.update({ error: START_FAILED_TEXT });
  } finally {
    page.update({ isLoading: false });
  }
}

export interface StartSequence {
  /** Runs the start, or answers the one already running. */
  startInterview: () => Promise<void>;
}

export function createStartSequence(ctx: () => PageContext): StartSequence {
  let running: Promise<void> | null = null;
  const startInterview = (): Promise<void> => {
    if (running) {
      console.log(`${TAG} Start already in progress; joining it`);
      return running;
    }
    const retry = () => void startInterview();
    running = runStart(ctx(), retry)
      .catch((error) => console.error(`${TAG} ❌ Start sequence failed:`, messageOf(error)))
      .finally(() => {
        running = null;
      });
    return running;
  };
  return { startInterview };
}
