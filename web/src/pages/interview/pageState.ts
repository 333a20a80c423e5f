// The interview page's state: one record per mounted page, nothing of it survives a reload. The async
// sequences of the page (load, start, finish, leaving) read the latest values through `stateRef` and write
// through `update`, so a step that awaits never works on a stale copy.
import { useCallback, useMemo, useRef, useState, type MutableRefObject } from "react";
import type { CompletionStage } from "../../components/modal/completionStages";
import type { DraftAnswer } from "../../services/AutoSaveService";
import type { NetworkStatus } from "../../services/NetworkMonitorService";
import type { PermissionSummary } from "../../services/permissionCheckService";
import type { Answer, Interview } from "../../types/interview";
import type { SecurityModule } from "./services";

export type InterviewStep = 0 | 1 | 2;
export type UnlockRequestStatus = "none" | "pending" | "approved" | "denied";
export type NavigationLoading = "idle" | "previous" | "next" | "finish";
export type NavigationStage = "saving" | "transitioning" | "finalizing";

/** The interview record as the page holds it; the unlock flags come only from services that send them. */
export type PageInterview = Interview & { unlock_requested?: boolean; unlock_approved?: boolean };

export const DEFAULT_TIME_LIMIT_MINUTES = 45;

export interface InterviewPageState {
  activeStep: InterviewStep;
  interviewData: PageInterview | null;
  /** A load, the start call or the completion call is in progress. */
  isLoading: boolean;
  /** While set, the page shows nothing but this text. */
  error: string | null;
  timeLimitMinutes: number;
  /** Unix ms; set when the interview step begins. */
  interviewStartTime: number | null;
  isProctoring: boolean;
  /** The orchestrator of the running security session. */
  securityModule: SecurityModule | null;

  isInterviewPaused: boolean;
  isInterviewLocked: boolean;
  lockReason: string;
  networkStatus: NetworkStatus | null;
  showNetworkAlert: boolean;

  unlockRequestStatus: UnlockRequestStatus;
  unlockStatusLoading: boolean;
  showUnlockRequest: boolean;

  showTimerExpiredModal: boolean;
  interviewWasCompleted: boolean;

  showNetworkError: boolean;
  /** The failure that opened the network dialog. */
  networkErrorMessage: unknown;
  /** What the dialog's Retry runs; none hides the button. */
  networkErrorRetryAction: (() => void) | null;

  showPermissionsExplanation: boolean;
  permissionSummary: PermissionSummary | null;
  permissionCheckLoading: boolean;
  initialPermissionCheckDone: boolean;

  exitDialogOpen: boolean;
  explanationModalOpen: boolean;
  selectedViolationId: string | null;
  selectedViolationType: string | null;
  showDebugPanel: boolean;

  // The question flow.
  currentQuestionIndex: number;
  /** The last successfully submitted answer of each question, by question id. */
  answers: Record<string, Answer>;
  /** Drafts found in storage when the interview was loaded, by question id. */
  draftAnswers: Record<string, DraftAnswer>;
  /** The editor's text for the shown question. */
  currentContent: string;
  navigationLoading: NavigationLoading;
  navigationStage: NavigationStage;

  // The finish.
  showCompletionModal: boolean;
  completionStage: CompletionStage;
  /** 0 to 100 within the stage. */
  completionProgress: number;
}

export function initialPageState(): InterviewPageState {
  return {
    activeStep: 0,
    interviewData: null,
    isLoading: false,
    error: null,
    timeLimitMinutes: DEFAULT_TIME_LIMIT_MINUTES,
    interviewStartTime: null,
    isProctoring: false,
    securityModule: null,
    isInterviewPaused: false,
    isInterviewLocked: false,
    lockReason: "",
    networkStatus: null,
    showNetworkAlert: false,
    unlockRequestStatus: "none",
    unlockStatusLoading: false,
    showUnlockRequest: false,
    showTimerExpiredModal: false,
    interviewWasCompleted: false,
    showNetworkError: false,
    networkErrorMessage: null,
    networkErrorRetryAction: null,
    showPermissionsExplanation: false,
    permissionSummary: null,
    permissionCheckLoading: false,
    initialPermissionCheckDone: false,
    exitDialogOpen: false,
    explanationModalOpen: false,
    selectedViolationId: null,
    selectedViolationType: null,
    showDebugPanel: false,
    currentQuestionIndex: 0,
    answers: {},
    draftAnswers: {},
    currentContent: "",
    navigationLoading: "idle",
    navigationStage: "saving",
    showCompletionModal: false,
    completionStage: "responses",
    completionProgress: 0,
  };
}

export type StatePatch = Partial<InterviewPageState> | ((state: InterviewPageState) => Partial<InterviewPageState>);

/** Applies a patch; a function patch sees the state as it is at that moment. */
export function applyPatch(state: InterviewPageState, patch: StatePatch): InterviewPageState {
  const changes = typeof patch === "function" ? patch(state) : patch;
  return { ...state, ...changes };
}

export interface PageStateHandle {
  state: InterviewPageState;
  /** Always the latest state, also inside a sequence that awaited since its last render. */
  stateRef: MutableRefObject<InterviewPageState>;
  update: (patch: StatePatch) => void;
}

export function usePageState(initial: () => InterviewPageState = initialPageState): PageStateHandle {
  const [state, setState] = useState<InterviewPageState>(initial);
  const stateRef = useRef<InterviewPageState>(state);
  const update = useCallback((patch: StatePatch) => {
    stateRef.current = applyPatch(stateRef.current, patch);
    setState(stateRef.current);
  }, []);
  // A new handle only when the state changed: effects that depend on it do not run at every render.
  return useMemo(() => ({ state, stateRef, update }), [state, update]);
}

// Derived values of the question flow.

export function currentQuestionOf(state: Pick<InterviewPageState, "interviewData" | "currentQuestionIndex">) {
  return state.interviewData?.test?.questions?.[state.currentQuestionIndex] ?? null;
}

export function questionCountOf(state: Pick<InterviewPageState, "interviewData">): number {
  return state.interviewData?.test?.questions?.length ?? 0;
}

export function isLastQuestion(state: Pick<InterviewPageState, "interviewData" | "currentQuestionIndex">): boolean {
  return state.currentQuestionIndex === questionCountOf(state) - 1;
}

/** The content the editor shows for a question: its submitted answer, else its draft, else nothing. */
export function questionContentOf(
  state: Pick<InterviewPageState, "answers" | "draftAnswers">,
  questionId: string,
): string {
  const answered = state.answers[questionId]?.content;
  if (answered) return answered;
  const draft = state.draftAnswers[questionId]?.content;
  return draft ? draft : "";
}
