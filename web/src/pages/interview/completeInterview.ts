// The finish: the last answer, the service told, the full recording uploaded, every proctoring service
// stopped, and the candidate's data wiped (token, both storages, the debug log) before step 2 shows.
// The order matters: the proctor session stops before the recording so the recording's end is not taken for
// a lost stream; the video goes up before any other service stops; the token goes only after the uploads
// still in flight had their chance to use it.
import type { CompletionStage } from "../../components/modal/completionStages";
import type {
  EvidencePresignedRequest,
  EvidencePresignedResponse,
  EvidenceRegistration,
  PresignedUploadMetadata,
} from "../../types/interview";
import { storageMetadata } from "../../services/UnifiedEvidenceService";
import { messageOf } from "../../utils/errorMessage";
import { buildAnswer, submitAnswer, type SubmissionServices } from "./answerSubmission";
import { TAG } from "./pageContext";
import { currentQuestionOf, type PageStateHandle } from "./pageState";

const FAILED_TEXT = "Failed to complete interview. Please try again.";
const VIDEO_TYPE = "video/webm";
/** The longest the second wait holds the token back for evidence uploads still running. */
export const PENDING_UPLOAD_WAIT_MS = 10_000;

export interface FinishServices extends SubmissionServices {
  api: SubmissionServices["api"] & {
    completeInterview(uuid: string): Promise<{ success: boolean; error?: string }>;
    requestEvidencePresignedURL(request: EvidencePresignedRequest): Promise<EvidencePresignedResponse>;
    uploadEvidenceViaPresignedURL(
      url: string,
      data: Blob,
      contentType: string,
      metadata?: PresignedUploadMetadata,
    ): Promise<unknown>;
    registerEvidenceMetadata(registration: EvidenceRegistration): Promise<unknown>;
    clearInterviewToken(): void;
  };
  autoSave: SubmissionServices["autoSave"] & { stopAutoSave(clearDrafts?: boolean): void };
  photos: { stop(): Promise<void> };
  proctor: { stopSession(): void };
  recorder: {
    stopFullInterviewRecording(): Promise<{ success: boolean; recordingData?: string; error?: string }>;
  };
  security: { stopSecuritySession(forceStop?: boolean): Promise<{ success: boolean; error?: string }> };
  webcam: { stopCapture(): void };
  network: { stopMonitoring(): void };
  realTime: { stop(): void };
  explanations: { clearAll(): void };
  evidence: { waitForPendingUploads(boundMs?: number): Promise<boolean> };
  debugLog: { clearLogs(): void; clearAllErrors(): void };
  /** Local storage, then session storage. */
  storages: () => Storage[];
  base64ToBlob(base64: string, type: string): Blob;
}

export interface FinishOptions {
  language: string;
  /** Started by the timer-expired dialog, which then opens again in its completed form. */
  fromTimerDialog?: boolean;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
// Four steps of 500 ms: the page stays responsive to its timers in between.
async function twoSeconds(): Promise<void> {
  for (let i = 0; i < 4; i++) await wait(500);
}

export async function completeInterview(
  page: PageStateHandle,
  services: FinishServices,
  options: FinishOptions,
): Promise<void> {
  const interview = page.stateRef.current.interviewData;
  if (!interview) return;
  const progress = (completionStage: CompletionStage, completionProgress: number) =>
    page.update({ completionStage, completionProgress });

  page.update({ navigationLoading: "finish", navigationStage: "saving" });
  try {
    const question = currentQuestionOf(page.stateRef.current);
    if (question) {
      const { currentContent } = page.stateRef.current;
      const answer = buildAnswer(interview.uuid, question.id, currentContent, options.language, true);
      // Without the last answer nothing is finished: the draft stays and the error view takes over.
      if (!(await submitAnswer(page, services, answer))) return;
    }

    await services.photos.stop();
    await twoSeconds();

    page.update({
      navigationStage: "finalizing",
      showCompletionModal: true,
      completionStage: "responses",
      completionProgress: 0,
      navigationLoading: "idle",
      isLoading: true,
    });

    const result = await services.api.completeInterview(interview.uuid);
    progress("responses", 80);
    if (result.success) await wrapUp(page, services, options, interview.uuid, progress);
    else page.update({ error: result.error || FAILED_TEXT });
  } catch (e) {
    console.error(`${TAG} ❌ Finish failed:`, messageOf(e));
    page.update({ error: FAILED_TEXT });
  } finally {
    page.update({ isLoading: false, showCompletionModal: false, navigationLoading: "idle" });
  }
}

async function wrapUp(
  page: PageStateHandle,
  services: FinishServices,
  options: FinishOptions,
  uuid: string,
  progress: (stage: CompletionStage, value: number) => void,
): Promise<void> {
  try {
    services.proctor.stopSession();
  } catch (e) {
    console.warn(`${TAG} ⚠️ Proctor session stop failed:`, messageOf(e));
  }
  progress("photos", 0);

  await secureRecording(services, uuid, progress);

  try {
    const stopped = await services.security.stopSecuritySession(true);
    if (!stopped.success) console.warn(`${TAG} ⚠️ Security session stop refused:`, stopped.error);
  } catch (e) {
    console.warn(`${TAG} ⚠️ Security session stop failed:`, messageOf(e));
  }
  const module = page.stateRef.current.securityModule;
  if (module) {
    await module.stopMonitoring();
    page.update({ securityModule: null });
  }
  services.webcam.stopCapture();
  services.network.stopMonitoring();
  services.realTime.stop();

  page.update((s) => ({
    activeStep: 2,
    interviewData: s.interviewData ? { ...s.interviewData, status: "completed" } : s.interviewData,
    isProctoring: false,
    interviewWasCompleted: true,
  }));
  progress("cleanup", 0);
  if (options.fromTimerDialog) page.update({ showTimerExpiredModal: true });

  services.autoSave.stopAutoSave(true);
  progress("cleanup", 25);
  services.explanations.clearAll();
  progress("cleanup", 40);
  progress("cleanup", 50);

  // The evidence registrations still running need the token.
  await twoSeconds();
  const settled = await services.evidence.waitForPendingUploads(PENDING_UPLOAD_WAIT_MS);
  if (!settled) console.warn(`${TAG} ⚠️ Evidence uploads still running as the token goes`);

  services.api.clearInterviewToken();
  progress("cleanup", 70);
  for (const storage of services.storages()) {
    try {
      storage.clear();
    } catch (e) {
      console.error(`${TAG} ❌ Storage not cleared:`, messageOf(e));
    }
  }
  progress("cleanup", 85);
  services.debugLog.clearLogs();
  services.debugLog.clearAllErrors();
  progress("cleanup", 95);
  (window as { gc?: () => void }).gc?.();
  progress("cleanup", 100);
}

// Stops the full recording and puts it on the service; every failure here is logged and the finish goes on.
async function secureRecording(
  services: FinishServices,
  uuid: string,
  progress: (stage: CompletionStage, value: number) => void,
): Promise<void> {
  let recording: { success: boolean; recordingData?: string; error?: string };
  try {
    recording = await services.recorder.stopFullInterviewRecording();
  } catch (e) {
    console.error(`${TAG} ❌ Recording stop failed:`, messageOf(e));
    return;
  }
  if (!recording.success || !recording.recordingData) {
    console.warn(`${TAG} ⚠️ No final recording to upload:`, recording.error);
    return;
  }
  try {
    progress("video", 0);
    progress("video", 15);
    const blob = services.base64ToBlob(recording.recordingData, VIDEO_TYPE);
    progress("video", 30);
    progress("video", 45);
    const filename = `interview_${uuid}_complete.webm`;
    const presign = await services.api.requestEvidencePresignedURL({
      interviewUuid: uuid,
      filename,
      contentType: VIDEO_TYPE,
      evidenceType: "video",
    });
    progress("video", 60);
    progress("video", 70);
    const metadata = storageMetadata(presign.metadata);
    await services.api.uploadEvidenceViaPresignedURL(presign.presignedUrl, blob, VIDEO_TYPE, metadata);
    progress("video", 95);
    await services.api.registerEvidenceMetadata({
      interviewUuid: uuid,
      evidenceId: presign.evidenceId,
      r2Key: presign.r2Key,
      evidenceType: "video",
      description: "Final interview video recording",
      metadata: {},
      timestamp: new Date().toISOString(),
    });
    console.log(`${TAG} ✅ Final video uploaded: ${filename} (${blob.size} bytes)`);
  } catch (e) {
    console.error(`${TAG} ❌ Final video upload failed:`, messageOf(e));
  }
}
