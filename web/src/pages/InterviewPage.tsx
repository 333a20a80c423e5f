// The interview page: the set-up step, the interview step and the completed step, with the start that
// switches proctoring on, the interruptions and the ways out. Its pieces live in ./interview/.
import { Alert, Box, Chip, Typography } from "@mui/material";
import { keyframes } from "@mui/material/styles";
import { useContext, useEffect, useRef, useState, type ComponentType } from "react";
import { useLocation } from "react-router-dom";
import MediaCameraPreview, { type CameraPreviewProps } from "../components/CameraPreview";
import ErrorBoundary from "../components/ErrorBoundary";
import InterviewTimer from "../components/InterviewTimer";
import { PermissionSetupScreen } from "../components/PermissionSetup";
import type { ScreenRecordingPreviewProps } from "../components/ScreenRecordingPreview";
import { UserContext } from "../contexts/UserContext";
import { useDebugLogger } from "../hooks/useDebugLogger";
import { useLanguageManagement } from "../hooks/useLanguageManagement";
import { useLayoutStyles } from "../hooks/useViewportLayout";
import CompletedStep from "./interview/CompletedStep";
import { resumeInterview, useDocumentEvents, useNetworkInterruptions } from "./interview/interruptions";
import { loadInterview } from "./interview/loadInterview";
import LockOverlay from "./interview/LockOverlay";
import { cleanupOnUnmount, confirmExit, handleInterviewExit, handleInterviewRetry } from "./interview/leaving";
import PageDialogs from "./interview/PageDialogs";
import { TAG, type PageContext } from "./interview/pageContext";
import { currentQuestionOf, usePageState } from "./interview/pageState";
import QuestionNavigation from "./interview/QuestionNavigation";
import { pageFlowServices } from "./interview/flowServices";
import { useQuestionFlow } from "./interview/questionFlow";
import QuestionStep from "./interview/QuestionStep";
import { defaultPageServices, type PageServices } from "./interview/services";
import { useSetupStep } from "./interview/setupStep";
import { createStartSequence } from "./interview/startSequence";
import { usePageDebugEntries } from "./interview/debugEntries";

const DEBUG_CATEGORIES = ["INTERVIEW", "MONACO", "LANGUAGE", "LAYOUT", "PROVIDER", "AUDIT", "SECURITY", "NETWORK"];

const floatingBackdrop = keyframes`
  0%, 100% { background-position: 0% 0%, 100% 100%; }
  50% { background-position: 30% 20%, 70% 80%; }
`;

const pulse = keyframes`
  0%, 100% { opacity: 1; }
  50% { opacity: 0.6; }
`;

// A compositing layer of its own, so that the animated backdrop does not reflow the editor.
const CONTAINED = { contain: "layout style paint", transform: "translate3d(0, 0, 0)", backfaceVisibility: "hidden" } as const;

export interface InterviewPageProps {
  /** The services the page drives; the module instances unless a test hands in its own. */
  services?: PageServices;
  /** The media previews of the set-up step and the interview step. */
  previews?: {
    CameraPreview?: ComponentType<CameraPreviewProps>;
    ScreenPreview?: ComponentType<ScreenRecordingPreviewProps>;
  };
}

export default function InterviewPage({ services: given, previews }: InterviewPageProps = {}) {
  const userContext = useContext(UserContext);
  if (!userContext) throw new Error("InterviewPage must be rendered inside the user context");
  const { validatedUser, setValidatedUser } = userContext;
  const location = useLocation();
  const routeUuid = (location.state as { interviewUuid?: unknown } | null)?.interviewUuid;
  const routeInterviewUuid = typeof routeUuid === "string" && routeUuid ? routeUuid : null;

  const [services] = useState<PageServices>(() => given ?? defaultPageServices());
  const [proctor] = useState(() => services.createProctorService());
  const page = usePageState();
  const { state } = page;

  const debugLogger = useDebugLogger({
    maxLogs: 500,
    logLevel: "INFO",
    categories: DEBUG_CATEGORIES,
    autoShowErrors: true,
    enablePerformanceTracking: true,
    mirrorToConsole: true,
  });
  const language = useLanguageManagement({
    defaultLanguage: "javascript",
    onLanguageChange: (to, from) =>
      debugLogger.info("LANGUAGE", "Language changed successfully", { from, to, step: page.stateRef.current.activeStep }),
    onLanguageError: (error, to) => debugLogger.error("LANGUAGE", `Language switch to ${to} failed`, new Error(error)),
  });
  const { layout, styles } = useLayoutStyles({ headerReserve: 100, footerReserve: 80, minEditorHeight: 300, maxEditorRatio: 0.7 });

  // The sequences read the latest render's values through this record.
  const ctxRef = useRef<PageContext>(null as unknown as PageContext);
  ctxRef.current = {
    services,
    proctor,
    page,
    user: () => validatedUser,
    setValidatedUser,
    routeUuid: () => routeInterviewUuid,
    language: () => language.currentLanguage,
    debug: debugLogger,
  };
  const [{ startInterview }] = useState(() => createStartSequence(() => ctxRef.current));

  const flow = useQuestionFlow({
    page,
    currentLanguage: language.currentLanguage,
    handleInterviewExit: () => handleInterviewExit(ctxRef.current),
    services: pageFlowServices(services, proctor, debugLogger),
  });

  // The cleanup self-test service is loaded and registered before the interview starts.
  useEffect(() => {
    console.log(`${TAG} Cleanup test service status:`, services.cleanupTest.getStatus());
    return () => cleanupOnUnmount(ctxRef.current);
  }, [services]);

  useEffect(() => {
    void loadInterview(ctxRef.current);
  }, [validatedUser, routeInterviewUuid]);

  const interviewUuid = state.interviewData?.uuid ?? null;
  useSetupStep(ctxRef, state.activeStep === 0, interviewUuid);
  useNetworkInterruptions(ctxRef, state.activeStep === 1, state.securityModule);
  useDocumentEvents(ctxRef, startInterview);
  usePageDebugEntries(debugLogger, language, layout, state.activeStep);

  const handleTimerForceSave = () => {
    const current = page.stateRef.current;
    const question = currentQuestionOf(current);
    if (question && current.interviewData) {
      services.autoSave.forceSave(current.interviewData.uuid, question.id, current.currentContent, language.currentLanguage);
    }
  };
  const handleTimeExpired = () => page.update({ showTimerExpiredModal: true, interviewWasCompleted: false });

  const CameraPreview = previews?.CameraPreview ?? MediaCameraPreview;

  const body = () => {
    if (state.error) {
      return (
        <Box sx={{ height: "100%", display: "flex", alignItems: "center", justifyContent: "center" }}>
          <Alert severity="error" sx={{ maxWidth: 400 }} data-testid="interview-error">
            {state.error}
          </Alert>
        </Box>
      );
    }
    if (!state.interviewData) {
      return (
        <Box sx={{ height: "100%", display: "flex", alignItems: "center", justifyContent: "center" }}>
          <Typography>{state.isLoading ? "Loading interview..." : "No interview data found."}</Typography>
        </Box>
      );
    }
    const showTimer = state.isProctoring && state.interviewStartTime !== null && !!state.interviewData.uuid;
    return (
      <>
        {state.isInterviewLocked && (
          <LockOverlay
            reason={state.lockReason}
            proctor={proctor}
            onResume={() => void resumeInterview(ctxRef.current)}
            onRequestUnlock={() => page.update({ showUnlockRequest: true })}
          />
        )}
        {state.activeStep !== 0 && (
          <Box sx={{ display: "flex", justifyContent: "flex-end", alignItems: "center", gap: 1, mb: 1 }}>
            {showTimer && (
              <InterviewTimer
                interviewUuid={state.interviewData.uuid}
                timeLimitMinutes={state.timeLimitMinutes}
                startTimestamp={state.interviewStartTime ?? undefined}
                onTimeExpired={handleTimeExpired}
                onForceSave={handleTimerForceSave}
                isActive={state.activeStep === 1}
                clearOldTimer={state.interviewData.status === "started" && state.unlockRequestStatus === "approved"}
              />
            )}
            {state.isProctoring && (
              <Chip
                label="Monitored Interview"
                size="small"
                color="error"
                data-testid="monitored-chip"
                sx={{ animation: `${pulse} 2s ease-in-out infinite` }}
              />
            )}
          </Box>
        )}
        <Box sx={{ ...styles.contentZone, ...CONTAINED, overflow: state.activeStep === 0 ? "auto" : "hidden" }}>
          {state.activeStep === 0 && (
            <PermissionSetupScreen
              interviewData={state.interviewData}
              isLoading={state.isLoading}
              error={state.error}
              onStartInterview={() => void startInterview()}
              onExitInterview={() => page.update({ exitDialogOpen: true })}
              permissionCheckLoading={state.permissionCheckLoading}
              permissionSummary={state.initialPermissionCheckDone ? state.permissionSummary : null}
              onPermissionChange={(summary) => page.update({ permissionSummary: summary })}
              checkService={services.permissions}
              CameraPreview={previews?.CameraPreview}
              ScreenPreview={previews?.ScreenPreview}
            />
          )}
          {state.activeStep === 1 && (
            <QuestionStep
              ctx={ctxRef.current}
              state={state}
              currentLanguage={language.currentLanguage}
              onLanguageSelect={(next) => void language.handleLanguageSelect(next)}
              editorContainerStyle={styles.editorContainer}
              footer={<QuestionNavigation page={page} flow={flow} currentLanguage={language.currentLanguage} />}
            />
          )}
          {state.activeStep === 2 && <CompletedStep />}
        </Box>
        {state.activeStep === 1 && state.isProctoring && (
          <Box
            data-testid="camera-preview-box"
            sx={{
              position: "fixed",
              left: 24,
              bottom: 24,
              width: 180,
              zIndex: 1200,
              bgcolor: "rgba(255, 255, 255, 0.8)",
              backdropFilter: "blur(10px)",
              borderRadius: 2,
              overflow: "hidden",
              transition: "transform 0.3s",
              "&:hover": { transform: "scale(1.05)" },
            }}
          >
            <CameraPreview
              isActive
              compact
              showDeviceSelection={false}
              onStatusChange={(granted) => console.log(`${TAG} Camera preview status: ${granted ? "granted" : "not granted"}`)}
            />
          </Box>
        )}
        <PageDialogs
          ctx={ctxRef.current}
          state={state}
          debugLogger={debugLogger}
          onConfirmExit={() => void confirmExit(ctxRef.current)}
          onTimerExpiredLogout={() => void flow.handleTimerExpiredLogout()}
        />
      </>
    );
  };

  return (
    <ErrorBoundary
      level="page"
      onRetry={() => void handleInterviewRetry(ctxRef.current)}
      onNavigateHome={() => void handleInterviewExit(ctxRef.current)}
    >
      <Box
        component="main"
        data-testid="interview-page"
        data-step={state.activeStep}
        sx={{
          ...styles.mainContainer,
          ...CONTAINED,
          position: "relative",
          bgcolor: "#ffffff",
          backgroundImage:
            "radial-gradient(circle at 20% 20%, rgba(33,150,243,0.08), transparent 45%), radial-gradient(circle at 80% 80%, rgba(156,39,176,0.06), transparent 45%)",
          backgroundSize: "200% 200%",
          animation: `${floatingBackdrop} 20s ease-in-out infinite`,
          p: state.activeStep === 0 ? 0 : 2,
          boxSizing: "border-box",
        }}
      >
        {body()}
      </Box>
    </ErrorBoundary>
  );
}
