// The set-up step's body: the Camera, Screen Recording and App Check cards, the screen alerts, the privacy
// notice, the refresh row and the start button. The checks themselves are the check service's; every summary a
// card obtains goes to the page, which hands it back as `permissionSummary`.
import BlockIcon from "@mui/icons-material/Block";
import CheckCircleIcon from "@mui/icons-material/CheckCircle";
import PlayArrowIcon from "@mui/icons-material/PlayArrow";
import ScreenShareIcon from "@mui/icons-material/ScreenShare";
import VideocamIcon from "@mui/icons-material/Videocam";
import WarningIcon from "@mui/icons-material/Warning";
import { Alert, AlertTitle, Box, Button, CircularProgress, Link, Typography } from "@mui/material";
import { keyframes } from "@mui/material/styles";
import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType, type ReactNode } from "react";
import { pluginInvoke } from "../../platform/native";
import MediaCameraPreview, { type CameraPreviewProps } from "../CameraPreview";
import ScreenRecordingPreview, { type ScreenRecordingPreviewProps } from "../ScreenRecordingPreview";
import { permissionCheckService, type PermissionSummary } from "../../services/permissionCheckService";
import PermissionGuidanceModal, { openSystemSettings, type GuidanceType } from "./PermissionGuidanceModal";
import PrivacyTooltip from "./PrivacyTooltip";
import ProhibitedAppsModal from "./ProhibitedAppsModal";
import {
  appsDetectedText,
  appsGrantedText,
  cardsFromRefresh,
  cardsFromSummary,
  startButtonLabel,
  type CardStatus,
} from "./permissionCards";
import { openPrivacyPolicy } from "./privacyPolicy";

/** What the cards hand their previews; the media previews take exactly these. */
export type CameraPreviewSlotProps = CameraPreviewProps;
export type ScreenPreviewSlotProps = ScreenRecordingPreviewProps;

export type PermissionChecks = Pick<
  typeof permissionCheckService,
  "checkAllPermissions" | "requestScreenRecordingPermission" | "getPlatform"
>;

export interface InterviewDataLike {
  test?: { questions?: Array<{ id: unknown; content?: unknown; is_html?: unknown }> | null } | null;
}

export interface PermissionSetupProps {
  interviewData?: InterviewDataLike | null;
  isLoading: boolean;
  error?: string | null;
  onStartInterview: () => void;
  onExitInterview: () => void;
  permissionCheckLoading: boolean;
  permissionSummary?: PermissionSummary | null;
  onPermissionChange: (summary: PermissionSummary) => void;
  /** Collaborators; the defaults are the check service and the media previews. */
  checkService?: PermissionChecks;
  CameraPreview?: ComponentType<CameraPreviewSlotProps>;
  ScreenPreview?: ComponentType<ScreenPreviewSlotProps>;
}

export interface PermissionSetupContentProps extends PermissionSetupProps {
  mounted: boolean;
}

const APPS_REFRESH_DELAY_MS = 1000;
const GREEN = "#4caf50";
const ORANGE = "#ff9800";

const slideIn = keyframes`
  from { opacity: 0; transform: translateY(20px); }
  to { opacity: 1; transform: translateY(0); }
`;

async function restartApp(): Promise<void> {
  try {
    await pluginInvoke("process", "restart");
  } catch (error) {
    console.error("Failed to restart app:", error);
  }
}

const stopAll = (stream: MediaStream) => stream.getTracks().forEach((t) => t.stop());

interface CardProps {
  id: string;
  title: string;
  icon: ReactNode;
  status: CardStatus;
  onClick: () => void;
  children: ReactNode;
}

function PermissionCard({ id, title, icon, status, onClick, children }: CardProps) {
  const denied = status === "denied";
  return (
    <Box
      data-testid={`permission-card-${id}`}
      data-status={status}
      role={denied ? "button" : undefined}
      tabIndex={denied ? 0 : undefined}
      aria-label={`${title}: ${status}`}
      onClick={denied ? onClick : undefined}
      sx={{
        flex: "1 1 0",
        minWidth: 0,
        p: 2,
        borderRadius: 2,
        background: "rgba(255,255,255,0.95)",
        border: `2px solid ${status === "granted" ? GREEN : ORANGE}`,
        cursor: denied ? "pointer" : "default",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        gap: 1,
        textAlign: "center",
      }}
    >
      <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        {icon}
        <Typography component="h3" sx={{ fontWeight: 600 }}>
          {title}
        </Typography>
      </Box>
      {children}
    </Box>
  );
}

function StatusLine({ status, granted, denied }: { status: CardStatus; granted: string; denied: string }) {
  if (status === "checking") {
    return (
      <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <CircularProgress size={16} />
        <Typography variant="body2">Checking...</Typography>
      </Box>
    );
  }
  return (
    <Typography variant="body2" sx={{ color: status === "granted" ? GREEN : ORANGE }}>
      {status === "granted" ? granted : denied}
    </Typography>
  );
}

const PRIVACY_ITEMS = [
  "App processes are scanned only for prohibited apps",
  "You will be alerted before any violation footage is shared",
  "Managers see intermittent screenshots and your coding inputs (like any coding platform)",
  "All recordings and screenshots automatically delete after 30 days",
];

export default function PermissionSetupContent({
  interviewData,
  isLoading,
  error,
  onStartInterview,
  onExitInterview,
  permissionCheckLoading,
  permissionSummary,
  onPermissionChange,
  mounted,
  checkService = permissionCheckService,
  CameraPreview = MediaCameraPreview,
  ScreenPreview = ScreenRecordingPreview,
}: PermissionSetupContentProps) {
  const [cameraStatus, setCameraStatus] = useState<CardStatus>("checking");
  const [screenStatus, setScreenStatus] = useState<CardStatus>("checking");
  const [prohibitedAppsStatus, setProhibitedAppsStatus] = useState<CardStatus>("checking");
  const [detectedApps, setDetectedApps] = useState<string[]>([]);
  const [appsGrantedLine, setAppsGrantedLine] = useState("No prohibited apps");
  const [prohibitedAppsModalOpen, setProhibitedAppsModalOpen] = useState(false);
  const [cameraHasActiveStream, setCameraHasActiveStream] = useState(false);
  const [screenHasActiveStream, setScreenHasActiveStream] = useState(false);
  const [permissionGuidanceOpen, setPermissionGuidanceOpen] = useState(false);
  const [permissionGuidanceType, setPermissionGuidanceType] = useState<GuidanceType>("camera");
  const platform = useMemo(() => checkService.getPlatform(), [checkService]);
  // A click on a preview inside a denied card reaches the card too: one request at a time per card.
  const cameraRequestRunning = useRef(false);
  const screenRequestRunning = useRef(false);

  useEffect(() => {
    if (!permissionSummary) return;
    const next = cardsFromSummary(permissionSummary, { camera: cameraHasActiveStream, screen: screenHasActiveStream });
    if (next.camera) setCameraStatus(next.camera);
    if (next.screen) setScreenStatus(next.screen);
    setProhibitedAppsStatus(next.apps);
    setAppsGrantedLine(appsGrantedText(permissionSummary));
    if (permissionSummary.prohibitedApps?.detectedApps) setDetectedApps(permissionSummary.prohibitedApps.detectedApps);
  }, [permissionSummary, cameraHasActiveStream, screenHasActiveStream]);

  const canStartInterview =
    cameraStatus === "granted" &&
    screenStatus === "granted" &&
    prohibitedAppsStatus === "granted" &&
    !isLoading &&
    !permissionCheckLoading;

  const openGuidance = (type: GuidanceType) => {
    setPermissionGuidanceType(type);
    setPermissionGuidanceOpen(true);
  };

  const passOnCheck = useCallback(async () => {
    onPermissionChange(await checkService.checkAllPermissions());
  }, [checkService, onPermissionChange]);

  const requestCamera = useCallback(async () => {
    if (cameraRequestRunning.current) return;
    cameraRequestRunning.current = true;
    setCameraStatus("checking");
    try {
      stopAll(await navigator.mediaDevices.getUserMedia({ video: true }));
      setCameraStatus("granted");
      await passOnCheck();
    } catch (e) {
      console.error("Camera permission denied:", e);
      setCameraStatus("denied");
      openGuidance("camera");
    } finally {
      cameraRequestRunning.current = false;
    }
  }, [passOnCheck]);

  const requestScreen = useCallback(async () => {
    if (screenRequestRunning.current) return;
    screenRequestRunning.current = true;
    setScreenStatus("checking");
    try {
      await checkService.requestScreenRecordingPermission();
      const summary = await checkService.checkAllPermissions();
      onPermissionChange(summary);
      setScreenStatus(summary.screenRecording.granted ? "granted" : "denied");
    } catch (e) {
      console.error("Screen recording permission failed:", e);
      setScreenStatus("denied");
      openGuidance("screen");
    } finally {
      screenRequestRunning.current = false;
    }
  }, [checkService, onPermissionChange]);

  const onCameraStatus = useCallback(
    (granted: boolean) => {
      setCameraStatus(granted ? "granted" : "denied");
      setCameraHasActiveStream(granted);
      if (granted) passOnCheck().catch((e) => console.error("Permission check failed:", e));
    },
    [passOnCheck],
  );

  const onScreenStatus = useCallback(
    (granted: boolean) => {
      setScreenStatus(granted ? "granted" : "denied");
      setScreenHasActiveStream(granted);
      if (granted) passOnCheck().catch((e) => console.error("Permission check failed:", e));
    },
    [passOnCheck],
  );

  const refreshApps = useCallback(async () => {
    setProhibitedAppsStatus("checking");
    try {
      const summary = await checkService.checkAllPermissions(true);
      onPermissionChange(summary);
      setProhibitedAppsStatus(summary.prohibitedApps?.granted ? "granted" : "denied");
      setDetectedApps(summary.prohibitedApps?.detectedApps ?? []);
      setAppsGrantedLine(appsGrantedText(summary));
    } catch (e) {
      console.error("App check refresh failed:", e);
      setProhibitedAppsStatus("denied");
    }
  }, [checkService, onPermissionChange]);

  const closeAppsModal = () => {
    setProhibitedAppsModalOpen(false);
    // Left running when the screen unmounts: the page still gets the fresh summary.
    setTimeout(() => void refreshApps(), APPS_REFRESH_DELAY_MS);
  };

  const refreshAll = async () => {
    setCameraStatus("checking");
    setScreenStatus("checking");
    setProhibitedAppsStatus("checking");
    try {
      const summary = await checkService.checkAllPermissions(true);
      onPermissionChange(summary);
      const cards = cardsFromRefresh(summary);
      setCameraStatus(cards.camera);
      setScreenStatus(cards.screen);
      setProhibitedAppsStatus(cards.apps);
      setDetectedApps(summary.prohibitedApps?.detectedApps ?? []);
      setAppsGrantedLine(appsGrantedText(summary));
    } catch (e) {
      console.error("Permission refresh failed:", e);
      setCameraStatus("denied");
      setScreenStatus("denied");
      setProhibitedAppsStatus("denied");
    }
  };

  const enter = (ms: number) => (mounted ? { animation: `${slideIn} ${ms}ms ease-out both` } : { opacity: 0 });
  const questions = interviewData?.test?.questions?.length ?? 0;
  const screenEntry = permissionSummary?.screenRecording;
  const busy = isLoading || permissionCheckLoading;

  return (
    <Box sx={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 2, width: "100%" }}>
      <Box sx={{ textAlign: "center", ...enter(1800) }}>
        <Typography sx={{ fontWeight: 600 }}>{questions} Questions • Permission Setup Required</Typography>
        <Typography variant="body2" sx={{ color: "text.secondary" }}>
          If you don&apos;t feel ready, you can{" "}
          <Button size="small" variant="text" onClick={onExitInterview} sx={{ textTransform: "none", p: 0, minWidth: 0 }}>
            exit the interview
          </Button>
        </Typography>
      </Box>

      {screenStatus === "denied" && (
        <Box sx={{ width: "100%", maxWidth: 900, ...enter(1500) }}>
          {screenEntry?.isBlankCapture === true ? (
            <Alert severity="error">
              <AlertTitle>Full Screen Recording Permission Required</AlertTitle>
              The app can only capture its own window. To capture all screens during the interview, please grant full
              permission in <strong>System Preferences → Privacy &amp; Security → Screen Recording</strong>, then
              restart the app.
              <Box sx={{ display: "flex", gap: 1, mt: 1 }}>
                <Button size="small" variant="contained" color="error" onClick={() => void openSystemSettings("screen_recording")}>
                  Open Privacy Settings
                </Button>
                <Button size="small" variant="outlined" color="error" onClick={() => void restartApp()}>
                  Restart App
                </Button>
              </Box>
            </Alert>
          ) : screenEntry?.platform === "macos" ? (
            <Alert severity="warning">
              <AlertTitle>macOS Restart Required</AlertTitle>
              Screen recording permission changes require an app restart on macOS 13+.
              <Box sx={{ mt: 1 }}>
                <Button size="small" variant="contained" color="warning" onClick={() => void restartApp()}>
                  Restart Now
                </Button>
              </Box>
            </Alert>
          ) : null}
        </Box>
      )}

      <Box sx={{ display: "flex", gap: 2, width: "100%", maxWidth: 900, ...enter(2200) }}>
        <PermissionCard
          id="camera"
          title="Camera"
          icon={<VideocamIcon />}
          status={cameraStatus}
          onClick={() => void requestCamera()}
        >
          <CameraPreview
            isActive
            compact
            showDeviceSelection
            onStatusChange={onCameraStatus}
            onRequestPermission={requestCamera}
          />
          <StatusLine status={cameraStatus} granted="Camera ready" denied="Click to grant camera access" />
        </PermissionCard>
        <PermissionCard
          id="screen"
          title="Screen Recording"
          icon={<ScreenShareIcon />}
          status={screenStatus}
          onClick={() => void requestScreen()}
        >
          <ScreenPreview streamIntent="start" compact onStatusChange={onScreenStatus} onRequestPermission={requestScreen} />
          <StatusLine status={screenStatus} granted="Screen recording ready" denied="Click to grant screen recording" />
        </PermissionCard>
        <PermissionCard
          id="apps"
          title="App Check"
          icon={<BlockIcon />}
          status={prohibitedAppsStatus}
          onClick={() => setProhibitedAppsModalOpen(true)}
        >
          {prohibitedAppsStatus === "checking" && (
            <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
              <CircularProgress size={16} />
              <Typography variant="body2">Scanning applications...</Typography>
            </Box>
          )}
          {prohibitedAppsStatus === "granted" && (
            <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
              <CheckCircleIcon sx={{ color: GREEN }} fontSize="small" />
              <Typography variant="body2">{appsGrantedLine}</Typography>
            </Box>
          )}
          {prohibitedAppsStatus === "denied" && (
            <>
              <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
                <WarningIcon sx={{ color: ORANGE }} fontSize="small" />
                <Typography variant="body2">{appsDetectedText(detectedApps.length)}</Typography>
              </Box>
              <Typography variant="caption" sx={{ color: "text.secondary" }}>
                Click card to refresh scan
              </Typography>
            </>
          )}
        </PermissionCard>
      </Box>

      {error && (
        <Alert severity="error" sx={{ width: "100%", maxWidth: 900 }}>
          {error}
        </Alert>
      )}

      <Box
        data-testid="privacy-notice"
        sx={{ width: "100%", maxWidth: 900, p: 2, borderRadius: 2, background: "rgba(255,255,255,0.9)", ...enter(2400) }}
      >
        <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
          <PrivacyTooltip />
          <Typography sx={{ fontWeight: 600 }}>🔒 Privacy Notice:</Typography>
        </Box>
        <Box component="ul" sx={{ m: 0, mt: 1, pl: 3 }}>
          {PRIVACY_ITEMS.map((item) => (
            <Typography component="li" variant="body2" key={item}>
              {item}
            </Typography>
          ))}
          <Typography component="li" variant="body2">
            <Link component="button" type="button" onClick={() => void openPrivacyPolicy()}>
              View full privacy policy
            </Link>
          </Typography>
        </Box>
      </Box>

      {!canStartInterview && !busy && (
        <Box sx={{ display: "flex", alignItems: "center", gap: 1, ...enter(2600) }}>
          <Typography variant="body2">Something not working?</Typography>
          <Button size="small" variant="text" onClick={() => void refreshAll()}>
            Refresh Permissions
          </Button>
        </Box>
      )}

      <Box sx={{ width: "100%", maxWidth: 900, ...enter(2800) }}>
        <Button
          fullWidth
          size="large"
          variant="contained"
          disabled={!canStartInterview}
          startIcon={busy ? <CircularProgress size={18} color="inherit" /> : <PlayArrowIcon />}
          onClick={onStartInterview}
        >
          {startButtonLabel({ isLoading, permissionCheckLoading, screenStatus, canStartInterview })}
        </Button>
      </Box>

      <ProhibitedAppsModal open={prohibitedAppsModalOpen} onClose={closeAppsModal} detectedApps={detectedApps} />
      <PermissionGuidanceModal
        open={permissionGuidanceOpen}
        onClose={() => setPermissionGuidanceOpen(false)}
        permissionType={permissionGuidanceType}
        platform={platform}
        onRetry={() => void (permissionGuidanceType === "camera" ? requestCamera() : requestScreen())}
      />
    </Box>
  );
}
