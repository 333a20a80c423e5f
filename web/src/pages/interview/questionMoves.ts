// A move between questions: the question being left is submitted (also empty or unchanged), then the next
// or previous one is shown with its content.
import { messageOf } from "../../utils/errorMessage";
import { buildAnswer, submitAnswer, type SubmissionServices } from "./answerSubmission";
import { TAG } from "./pageContext";
import { currentQuestionOf, questionContentOf, type PageStateHandle } from "./pageState";

export interface MoveServices extends SubmissionServices {
  webcam: {
    captureQuestionTransition(index: number): unknown;
    captureQuestionMilestone(index: number): unknown;
  };
}

export type Direction = "next" | "previous";

/**
 * Runs one move; does nothing without an interview, past either end, or while another move runs (a second
 * click before the buttons were drawn disabled). A failed submission does not stop it: its error text takes
 * over the page.
 */
export async function moveQuestion(
  page: PageStateHandle,
  services: MoveServices,
  direction: Direction,
  language: string,
): Promise<void> {
  const start = page.stateRef.current;
  const interview = start.interviewData;
  const questions = interview?.test?.questions ?? [];
  const target = start.currentQuestionIndex + (direction === "next" ? 1 : -1);
  if (!interview || target < 0 || target >= questions.length || start.navigationLoading !== "idle") return;

  page.update({ navigationLoading: direction, navigationStage: "saving" });
  try {
    const leaving = currentQuestionOf(start);
    if (leaving?.id) {
      const content = page.stateRef.current.currentContent;
      await submitAnswer(page, services, buildAnswer(interview.uuid, leaving.id, content, language));
    }
    page.update({ navigationStage: "transitioning" });
    page.update((s) => ({
      currentQuestionIndex: target,
      currentContent: questionContentOf(s, questions[target].id),
    }));
    void captureAt(services.webcam, target);
    page.update({ navigationLoading: "idle" });
  } catch (e) {
    page.update({ navigationLoading: "idle" });
    throw e;
  }
}

async function captureAt(webcam: MoveServices["webcam"], index: number): Promise<void> {
  try {
    await webcam.captureQuestionTransition(index);
    await webcam.captureQuestionMilestone(index);
  } catch (e) {
    console.warn(`${TAG} ⚠️ Question capture failed:`, messageOf(e));
  }
}
