// One answer to the interview service: the record a move or the finish sends, and what a success or a
// failure leaves behind (the page's maps, the question's draft, the error text).
import type { Answer } from "../../types/interview";
import { messageOf } from "../../utils/errorMessage";
import { TAG } from "./pageContext";
import type { PageStateHandle } from "./pageState";

const FAILED_TEXT = "Failed to save answer. Please try again.";

/** The record of one submission; `content` goes as it is, also empty or unchanged. */
export function buildAnswer(
  interviewUuid: string,
  questionId: string,
  content: string,
  language: string,
  finalSubmission = false,
): Answer {
  const metadata: Record<string, string> = { submitted_at: new Date().toISOString() };
  if (finalSubmission) metadata.final_submission = "true";
  return { interview_uuid: interviewUuid, question_id: questionId, content, language, metadata };
}

export interface SubmissionServices {
  api: { submitAnswer(answer: Answer): Promise<{ success: boolean; error?: string }> };
  autoSave: {
    disableAutoSaveForQuestion(interviewUuid: string, questionId: string): void;
    forceSave(interviewUuid: string, questionId: string, content: string, language?: string): void;
  };
}

/**
 * Submits one answer; answers whether the service took it, never throws. Either way the content stays as the
 * question's draft: after a success the next start of the page opens it with the answer the service holds
 * (instead of an empty editor whose next move would send "" over it); after a failure the error view is a
 * dead end and the draft is what the candidate's work survives in.
 */
export async function submitAnswer(
  page: Pick<PageStateHandle, "update">,
  services: SubmissionServices,
  answer: Answer,
): Promise<boolean> {
  const { interview_uuid: uuid, question_id: questionId, content, language } = answer;
  let result: { success: boolean; error?: string };
  try {
    result = await services.api.submitAnswer(answer);
  } catch (e) {
    console.error(`${TAG} ❌ Answer submission threw:`, messageOf(e));
    result = { success: false };
  }
  if (result.success) {
    page.update((s) => {
      const draftAnswers = { ...s.draftAnswers };
      delete draftAnswers[questionId];
      return { answers: { ...s.answers, [questionId]: answer }, draftAnswers };
    });
    // Disabled first: edits after this write no draft; the forced save still writes the submitted text.
    services.autoSave.disableAutoSaveForQuestion(uuid, questionId);
    services.autoSave.forceSave(uuid, questionId, content, language);
    return true;
  }
  const failure = result.error || FAILED_TEXT;
  console.error(`${TAG} ❌ Answer for question ${questionId} not saved: ${failure}`);
  services.autoSave.forceSave(uuid, questionId, content, language);
  page.update({ error: failure });
  return false;
}
