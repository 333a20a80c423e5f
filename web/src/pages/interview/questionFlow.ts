// The question and answer flow of step 1 and the finish: moves, submissions, view reports, the finish
// sequence. The page calls `useQuestionFlow` once and hands the result to the step's components.
import type { MutableRefObject } from "react";
import type { PageContext } from "./pageContext";
import type { PageStateHandle } from "./pageState";

export interface QuestionFlowOptions {
  page: PageStateHandle;
  /** The page's services, proctor session and latest render values. */
  ctx: MutableRefObject<PageContext>;
  currentLanguage: string;
  /** The page exit; the timer-expired exit ends with it. */
  handleInterviewExit: () => Promise<void>;
}

export interface QuestionFlow {
  nextQuestion: () => Promise<void>;
  previousQuestion: () => Promise<void>;
  completeInterview: () => Promise<void>;
  /** The timer-expired dialog's exit button. */
  handleTimerExpiredLogout: () => Promise<void>;
}

export function useQuestionFlow(_options: QuestionFlowOptions): QuestionFlow {
  const nothing = async () => {};
  return { nextQuestion: nothing, previousQuestion: nothing, completeInterview: nothing, handleTimerExpiredLogout: nothing };
}
