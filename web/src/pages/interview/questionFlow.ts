// The question and answer flow of step 1 and the finish: moves, submissions, view reports, the finish
// sequence. The page calls `useQuestionFlow` once and hands the result to the step's components.
import { useCallback, useEffect, useMemo, useRef } from "react";
import { completeInterview as finish } from "./completeInterview";
import type { FlowServices } from "./flowServices";
import { TAG } from "./pageContext";
import { currentQuestionOf, isLastQuestion, type PageStateHandle } from "./pageState";
import { moveQuestion } from "./questionMoves";

export interface QuestionFlowOptions {
  page: PageStateHandle;
  currentLanguage: string;
  /** The page exit; the timer-expired exit ends with it. */
  handleInterviewExit: () => Promise<void>;
  services: FlowServices;
}

export interface QuestionFlow {
  nextQuestion: () => Promise<void>;
  previousQuestion: () => Promise<void>;
  completeInterview: () => Promise<void>;
  /** The timer-expired dialog's exit button. */
  handleTimerExpiredLogout: () => Promise<void>;
}

export function useQuestionFlow({ page, currentLanguage, handleInterviewExit, services }: QuestionFlowOptions): QuestionFlow {
  const { state, stateRef, update } = page;
  // The sequences read these when they run, not when they were made.
  const latest = useRef({ page, currentLanguage, handleInterviewExit, services });
  latest.current = { page, currentLanguage, handleInterviewExit, services };

  const onStep = state.activeStep === 1;
  const question = currentQuestionOf(state);
  const questionId = question?.id;
  const interviewUuid = state.interviewData?.uuid;

  // Each arrival is reported, a return included; not awaited, and a failure changes nothing.
  useEffect(() => {
    if (!onStep || questionId === undefined || !interviewUuid) return;
    const { api } = latest.current.services;
    Promise.resolve()
      .then(() => api.trackQuestionView(interviewUuid, questionId))
      .catch((e: unknown) => console.warn(`${TAG} ⚠️ Question view not reported:`, String(e)));
  }, [onStep, questionId, state.currentQuestionIndex, interviewUuid]);

  // An error view or a lost interview ends any move.
  const halted = state.error !== null || state.interviewData === null;
  useEffect(() => {
    if (halted && stateRef.current.navigationLoading !== "idle") update({ navigationLoading: "idle" });
  }, [halted, stateRef, update]);

  const run = useCallback((fromTimerDialog: boolean) => {
    const { page: p, services: s, currentLanguage: language } = latest.current;
    return finish(p, s, { language, fromTimerDialog });
  }, []);

  const nextQuestion = useCallback(async () => {
    const { page: p, services: s, currentLanguage: language } = latest.current;
    if (!p.stateRef.current.interviewData) return;
    if (isLastQuestion(p.stateRef.current)) {
      void run(false);
      return;
    }
    await moveQuestion(p, s, "next", language);
  }, [run]);

  const previousQuestion = useCallback(async () => {
    const { page: p, services: s, currentLanguage: language } = latest.current;
    await moveQuestion(p, s, "previous", language);
  }, []);

  const completeInterview = useCallback(() => run(false), [run]);

  // Ends at the sign-in screen even when the finish failed.
  const handleTimerExpiredLogout = useCallback(async () => {
    latest.current.page.update({ showTimerExpiredModal: false });
    try {
      await run(true);
    } finally {
      await latest.current.handleInterviewExit();
    }
  }, [run]);

  return useMemo(
    () => ({ nextQuestion, previousQuestion, completeInterview, handleTimerExpiredLogout }),
    [nextQuestion, previousQuestion, completeInterview, handleTimerExpiredLogout],
  );
}
