// The page's dialogs and cards over the steps: exit confirmation, toasts and explanations, the permissions
// explanation, the timer-expired and completion dialogs, the network dialog, the unlock card and the debug panels.
import DebugEvidencePanel from "../../components/debug/DebugEvidencePanel";
import DebugPanel from "../../components/debug/DebugPanel";
import InterviewCompletionModal from "../../components/modal/InterviewCompletionModal";
import NetworkErrorModal from "../../components/modal/NetworkErrorModal";
import TimerExpiredModal from "../../components/modal/TimerExpiredModal";
import PermissionsExplanationModal from "../../components/PermissionSetup/PermissionsExplanationModal";
import SecurityToastManager from "../../components/SecurityToastManager";
import UnlockRequestCard from "../../components/UnlockRequestCard";
import ViolationExplanationModal from "../../components/ViolationExplanationModal";
import type { DebugLogger } from "../../hooks/useDebugLogger";
import ExitDialog from "./ExitDialog";
import { TAG, type PageContext } from "./pageContext";
import type { InterviewPageState } from "./pageState";
import { acknowledgeExplanation } from "./setupStep";

export interface PageDialogsProps {
  ctx: PageContext;
  state: InterviewPageState;
  debugLogger: DebugLogger;
  onConfirmExit: () => void;
  onTimerExpiredLogout: () => void;
}

export default function PageDialogs({ ctx, state, debugLogger, onConfirmExit, onTimerExpiredLogout }: PageDialogsProps) {
  const { update } = ctx.page;
  return (
    <>
      <ExitDialog open={state.exitDialogOpen} onCancel={() => update({ exitDialogOpen: false })} onExit={onConfirmExit} />
      <SecurityToastManager
        onExplanationRequest={(violationId, violationType) =>
          update({ selectedViolationId: violationId, selectedViolationType: violationType, explanationModalOpen: true })
        }
      />
      <ViolationExplanationModal
        open={state.explanationModalOpen}
        violationId={state.selectedViolationId}
        violationType={state.selectedViolationType}
        onClose={() => update({ explanationModalOpen: false, selectedViolationId: null, selectedViolationType: null })}
        onSubmitted={(violationId) => console.log(`${TAG} Explanation submitted for violation ${violationId}`)}
      />
      <PermissionsExplanationModal open={state.showPermissionsExplanation} onContinue={() => acknowledgeExplanation(ctx)} />
      <TimerExpiredModal
        open={state.showTimerExpiredModal}
        onLogout={onTimerExpiredLogout}
        interviewCompleted={state.interviewWasCompleted}
      />
      <InterviewCompletionModal open={state.showCompletionModal} stage={state.completionStage} actualProgress={state.completionProgress} />
      <NetworkErrorModal
        open={state.showNetworkError}
        onClose={() => update({ showNetworkError: false })}
        error={state.networkErrorMessage}
        onRetry={state.networkErrorRetryAction ?? undefined}
      />
      {state.showUnlockRequest && state.interviewData && (
        <UnlockRequestCard
          interviewUuid={state.interviewData.uuid}
          unlockStatus={state.unlockRequestStatus}
          isStatusLoading={state.unlockStatusLoading}
          onRequestSubmitted={() => update({ unlockRequestStatus: "pending" })}
          onClose={() => update({ showUnlockRequest: false })}
        />
      )}
      <DebugPanel
        debugState={debugLogger.debugState}
        onClose={debugLogger.hideDebugPanel}
        onClearLogs={debugLogger.clearLogs}
        onExportLogs={debugLogger.exportLogs}
        onResolveError={debugLogger.resolveError}
        onHideError={debugLogger.hideError}
        onClearAllErrors={debugLogger.clearAllErrors}
      />
      <DebugEvidencePanel isVisible={state.showDebugPanel} onClose={() => update({ showDebugPanel: false })} />
    </>
  );
}
