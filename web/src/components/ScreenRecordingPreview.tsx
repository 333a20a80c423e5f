// Starts the native screen capture and shows its newest frame, about five times a second. It never stops the
// capture: the screen recording's own clean-up does.
import { useCallback, useEffect, useRef, useState } from "react";
import { Box, Typography } from "@mui/material";
import CheckCircleIcon from "@mui/icons-material/CheckCircle";
import DesktopWindowsIcon from "@mui/icons-material/DesktopWindows";
import MonitorIcon from "@mui/icons-material/Monitor";
import WarningIcon from "@mui/icons-material/Warning";
import { COLORS } from "../constants/designSystem";
import { invoke } from "../platform/native";
import { getPreviewUrl } from "../services/previewUrl";
import PreviewStatusLine from "./PreviewStatusLine";
import { hintSx, pictureFrameSx } from "./previewStyles";

export type StreamIntent = "start" | "stop" | "restart";
export type CaptureState = "stopped" | "starting" | "active" | "failed";

export interface ScreenRecordingPreviewProps {
  streamIntent: StreamIntent;
  onStatusChange?: (granted: boolean, sourceId?: string) => void;
  compact?: boolean;
  onRequestPermission?: () => Promise<unknown>;
  /** Accepted for its owners; never called. */
  onPermissionValidationRequired?: () => void;
}

/** The source identifier handed to onStatusChange: the native capture of all monitors. */
export const NATIVE_CAPTURE_SOURCE = "native-capture";

const POLL_DELAY_MS = 200;
const START_SETTLE_MS = 500;
const RESTART_DELAY_MS = 500;
const PERMISSION_START_DELAY_MS = 1_000;

export default function ScreenRecordingPreview({
  streamIntent,
  onStatusChange,
  compact = false,
  onRequestPermission,
}: ScreenRecordingPreviewProps) {
  const [captureState, setCaptureStateValue] = useState<CaptureState>("stopped");
  const [error, setError] = useState<string | null>(null);
  const [isRequestingPermission, setIsRequestingPermission] = useState(false);
  const [screenCount, setScreenCount] = useState(0);
  const [frameSrc, setFrameSrc] = useState<string | null>(null);

  const stateRef = useRef<CaptureState>("stopped");
  const setCaptureState = (s: CaptureState) => {
    stateRef.current = s;
    setCaptureStateValue(s);
  };
  const statusRef = useRef(onStatusChange);
  statusRef.current = onStatusChange;
  /** Bumped by every stop: a start that finds it changed goes no further. */
  const runRef = useRef(0);
  const mountedRef = useRef(true);
  const poll = useRef<{ running: boolean; frame: number | null; timer: ReturnType<typeof setTimeout> | null }>({
    running: false,
    frame: null,
    timer: null,
  });
  const timersRef = useRef<ReturnType<typeof setTimeout>[]>([]);

  const stopPoll = useCallback(() => {
    const p = poll.current;
    p.running = false;
    if (p.frame !== null) cancelAnimationFrame(p.frame);
    if (p.timer !== null) clearTimeout(p.timer);
    p.frame = p.timer = null;
  }, []);

  const startPoll = useCallback(() => {
    const p = poll.current;
    if (p.running) return;
    p.running = true;
    const step = () => {
      if (!p.running) return;
      setFrameSrc(`${getPreviewUrl("live.jpg")}?t=${Date.now()}`);
      p.frame = requestAnimationFrame(() => {
        p.frame = null;
        p.timer = setTimeout(() => {
          p.timer = null;
          step();
        }, POLL_DELAY_MS);
      });
    };
    step();
  }, []);

  const later = (fn: () => void, ms: number) => {
    timersRef.current.push(setTimeout(fn, ms));
  };

  const fail = (text: string) => {
    setError(text);
    setCaptureState("failed");
    statusRef.current?.(false);
  };

  const startCapture = async () => {
    if (stateRef.current === "active" || stateRef.current === "starting") return;
    const run = runRef.current;
    const current = () => mountedRef.current && run === runRef.current;
    setCaptureState("starting");
    setError(null);
    try {
      const screens = await invoke<unknown[]>("get_available_screens");
      if (!current()) return;
      if (!Array.isArray(screens) || screens.length === 0) {
        fail("No screens detected - permission required");
        return;
      }
      setScreenCount(screens.length);
      const started = await invoke<boolean>("start_automatic_interview_capture");
      if (!current()) return;
      if (!started) {
        fail("Failed to start screen capture");
        return;
      }
      await new Promise((resolve) => later(() => resolve(undefined), START_SETTLE_MS));
      if (!current()) return;
      startPoll();
      setCaptureState("active");
      statusRef.current?.(true, NATIVE_CAPTURE_SOURCE);
    } catch (e) {
      if (!current()) return;
      console.error("[ScreenRecordingPreview] Screen capture start failed:", e);
      fail(e instanceof Error && e.message ? e.message : "Screen recording permission required");
    }
  };

  const stopCapture = () => {
    // A start under way or waiting (a restart's, a permission click's) goes no further.
    runRef.current++;
    timersRef.current.forEach(clearTimeout);
    timersRef.current = [];
    stopPoll();
    setCaptureState("stopped");
    statusRef.current?.(false);
  };

  useEffect(() => {
    if (streamIntent === "start") {
      if (stateRef.current === "stopped" || stateRef.current === "failed") void startCapture();
    } else if (streamIntent === "stop") {
      if (stateRef.current !== "stopped") stopCapture();
    } else if (streamIntent === "restart") {
      stopCapture();
      later(() => void startCapture(), RESTART_DELAY_MS);
    }
    // Acted on when the intent changes only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [streamIntent]);

  useEffect(() => {
    mountedRef.current = true;
    return () => {
      // A start under way ends here; a remount (as in development's strict mode) starts afresh.
      mountedRef.current = false;
      runRef.current++;
      stateRef.current = "stopped";
      timersRef.current.forEach(clearTimeout);
      timersRef.current = [];
      stopPoll();
    };
  }, [stopPoll]);

  const requestPermission = async () => {
    setIsRequestingPermission(true);
    setError(null);
    try {
      await onRequestPermission?.();
      later(() => void startCapture(), PERMISSION_START_DELAY_MS);
    } catch (e) {
      console.error("[ScreenRecordingPreview] Screen permission request failed:", e);
      setError("Failed to grant screen recording permission");
    } finally {
      setIsRequestingPermission(false);
    }
  };

  const starting = captureState === "starting";
  const active = captureState === "active";
  const failed = captureState === "failed";
  const stopped = captureState === "stopped";
  const clickable = (stopped || failed) && !!onRequestPermission && !isRequestingPermission;

  let icon;
  if (starting || isRequestingPermission) icon = <MonitorIcon sx={{ color: COLORS.primary.main }} />;
  else if (active) icon = <CheckCircleIcon sx={{ color: COLORS.success.main }} />;
  else if (failed || error) icon = <WarningIcon sx={{ color: COLORS.error.main }} />;
  else icon = <DesktopWindowsIcon sx={{ color: COLORS.warning.main }} />;

  let statusText: string;
  if (starting) statusText = "Initializing Screen Recording...";
  else if (isRequestingPermission) statusText = "Requesting Permission...";
  else if (active) statusText = "Screen Recording Active" + (screenCount > 1 ? ` (${screenCount} screens)` : "");
  else if (failed) statusText = error || "Permission Required - Click to Set Up";
  else if (error) statusText = error;
  else statusText = "Click to Set Up Screen Recording";

  const size = compact
    ? { width: "clamp(120px, 20vw, 160px)", height: "clamp(67px, 11.25vw, 90px)" }
    : { width: "clamp(140px, 25vw, 200px)", height: "clamp(79px, 14vw, 112px)" };

  return (
    <Box sx={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 1 }}>
      <PreviewStatusLine icon={icon} statusText={statusText} clickable={clickable} highlighted onRequest={() => void requestPermission()} />
      {active && (
        <Box sx={{ ...pictureFrameSx, ...size }}>
          {frameSrc && (
            <img
              src={frameSrc}
              alt="Screen preview"
              style={{ width: "100%", height: "100%", objectFit: "contain", display: "block" }}
            />
          )}
        </Box>
      )}
      {stopped && !error && !isRequestingPermission && (
        <Typography sx={hintSx}>
          {onRequestPermission
            ? "Click status above to grant permission and see screen preview"
            : "Screen recording permission is required to continue"}
        </Typography>
      )}
    </Box>
  );
}
