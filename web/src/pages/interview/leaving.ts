// Leaving the page: the exit dialog's Exit, the page exit, the error boundary's retry and the clean-up at
// unmount, each an ordered list. The security session is asked to stop without force: during an interview it
// refuses (logged), and the orchestrator's stop in the same list then ends the recording and the native
// monitors. The token is left to its expiry: deleting it would also end the native session and drop the
// native upload queue.
import { loadByAccessCode, loadByUuid } from "./loadInterview";
import { messageOf } from "../../utils/errorMessage";
import { TAG, type PageContext } from "./pageContext";
import { currentQuestionOf } from "./pageState";

export const RETRY_MISSING_TEXT = "Unable to retry: missing interview information. Please refresh the page.";
export const RETRY_FAILED_TEXT = "Retry failed. Please refresh the page and try again.";

async function stopSecuritySessionGently(ctx: PageContext): Promise<void> {
  try {
    const result = await ctx.services.security.stopSecuritySession();
    if (!result?.success) console.warn(`${TAG} ⚠️ Security session not stopped:`, result?.error);
  } catch (error) {
    console.warn(`${TAG} ⚠️ Security session stop failed:`, messageOf(error));
  }
}

/** Stops the running security module, if any; answers whether there was one. */
async function stopRunningModule(ctx: PageContext): Promise<boolean> {
  const module = ctx.page.stateRef.current.securityModule;
  if (!module) return false;
  try {
    await module.stopMonitoring();
  } catch (error) {
    console.warn(`${TAG} ⚠️ Security module stop failed:`, messageOf(error));
  }
  return true;
}

/** The module stopped and forgotten. */
async function stopSecurityModule(ctx: PageContext): Promise<void> {
  if (await stopRunningModule(ctx)) ctx.page.update({ securityModule: null });
}

function stopProctorSession(ctx: PageContext): void {
  try {
    ctx.proctor.stopSession();
  } catch (error) {
    console.warn(`${TAG} ⚠️ Proctor session stop failed:`, messageOf(error));
  }
}

/** The exit dialog's Exit. */
export async function confirmExit(ctx: PageContext): Promise<void> {
  const { services, page } = ctx;
  page.update({ exitDialogOpen: false });
  const state = page.stateRef.current;
  const question = currentQuestionOf(state);
  if (question && state.interviewData) {
    services.autoSave.forceSave(state.interviewData.uuid, question.id, state.currentContent, ctx.language());
  }
  await stopSecuritySessionGently(ctx);
  await stopSecurityModule(ctx);
  services.webcam.stopCapture();
  services.network.stopMonitoring();
  // Drafts stay for a return.
  services.autoSave.stopAutoSave(false);
  services.explanations.clearAll();
  services.realTimeUpload.stop();
  ctx.setValidatedUser(null);
}

/** The page exit: the error boundary's home action and the end of the timer-expired exit. */
export async function handleInterviewExit(ctx: PageContext): Promise<void> {
  await stopRunningModule(ctx);
  stopProctorSession(ctx);
  ctx.services.explanations.clearAll();
  ctx.services.realTimeUpload.stop();
  ctx.setValidatedUser(null);
}

/** The error boundary's retry: back to step 0 with the interview loaded afresh. */
export async function handleInterviewRetry(ctx: PageContext): Promise<void> {
  const { services, page } = ctx;
  page.update({ error: null, isLoading: true, activeStep: 0, interviewData: null });
  try {
    await stopSecuritySessionGently(ctx);
    await stopSecurityModule(ctx);
    services.permissions.clearCache();
    page.update({ permissionSummary: null });
    const uuid = ctx.routeUuid();
    if (uuid) await loadByUuid(ctx, uuid);
    else if (ctx.user()?.inviteCode) await loadByAccessCode(ctx);
    else page.update({ error: RETRY_MISSING_TEXT });
  } catch (error) {
    console.error(`${TAG} ❌ Retry failed:`, messageOf(error));
    page.update({ error: RETRY_FAILED_TEXT });
  } finally {
    page.update({ isLoading: false });
  }
}

/** The clean-up when the page goes away; nothing here waits, and the drafts stay. */
export function cleanupOnUnmount(ctx: PageContext): void {
  const { services } = ctx;
  void stopSecuritySessionGently(ctx);
  stopProctorSession(ctx);
  services.webcam.stopCapture();
  services.network.stopMonitoring();
  services.autoSave.stopAutoSave(false);
  const photosStopFailed = (error: unknown) => console.warn(`${TAG} ⚠️ Timed photos stop failed:`, messageOf(error));
  try {
    void Promise.resolve(services.photos.stop()).catch(photosStopFailed);
  } catch (error) {
    photosStopFailed(error);
  }
}
