// The live webcam picture, mirrored, with a status line the candidate can click to ask for the camera, and a
// choice among several cameras.
import { useCallback, useEffect, useRef, useState } from "react";
import { Box, MenuItem, Select, Typography } from "@mui/material";
import CheckCircleIcon from "@mui/icons-material/CheckCircle";
import VideocamIcon from "@mui/icons-material/Videocam";
import VideocamOffIcon from "@mui/icons-material/VideocamOff";
import WarningIcon from "@mui/icons-material/Warning";
import { COLORS } from "../constants/designSystem";
import { invoke } from "../platform/native";
import { globalCleanupManager } from "../services/GlobalCleanupManager";
import PreviewStatusLine from "./PreviewStatusLine";
import { hintSx, pictureFrameSx, statusTextSx } from "./previewStyles";

export interface CameraPreviewProps {
  isActive: boolean;
  onStatusChange?: (granted: boolean, deviceId?: string) => void;
  compact?: boolean;
  showDeviceSelection?: boolean;
  onRequestPermission?: () => Promise<unknown>;
}

export interface CameraDevice {
  deviceId: string;
  label: string;
}

interface CameraPermissionAnswer {
  permission_type: string;
  is_granted: boolean;
  requires_system_prompt: boolean;
}

const CLEANUP_NAME = "CameraPreview";

async function listCameras(): Promise<CameraDevice[]> {
  const all = await navigator.mediaDevices.enumerateDevices();
  return all
    .filter((d) => d.kind === "videoinput")
    .map((d) => ({ deviceId: d.deviceId, label: d.label || `Camera ${d.deviceId.slice(0, 8)}` }));
}

/**
 * The status text of a failed start. This webview reports a missing camera as OverconstrainedError with no
 * video input listed, never as NotFoundError, so the device list decides.
 */
async function cameraErrorText(e: unknown): Promise<string> {
  const name = e && typeof e === "object" && "name" in e ? String((e as { name: unknown }).name) : "";
  if (name === "NotAllowedError") return "Camera permission denied";
  if (name === "NotFoundError") return "No camera found";
  let cameras: CameraDevice[] | null = null;
  try {
    cameras = await listCameras();
  } catch {
    cameras = null;
  }
  if (cameras !== null && cameras.length === 0) return "No camera found";
  if (name === "OverconstrainedError") return "Camera constraints not supported";
  return "Camera permission required";
}

export default function CameraPreview({
  isActive,
  onStatusChange,
  compact = false,
  showDeviceSelection = true,
  onRequestPermission,
}: CameraPreviewProps) {
  const [isPermissionGranted, setIsPermissionGranted] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [devices, setDevices] = useState<CameraDevice[]>([]);
  const [selectedDeviceId, setSelectedDeviceId] = useState("");
  const [isLoading, setIsLoading] = useState(false);
  const [isRequestingPermission, setIsRequestingPermission] = useState(false);
  const [apiCallFailed, setApiCallFailed] = useState(false);

  const videoRef = useRef<HTMLVideoElement | null>(null);
  const streamRef = useRef<MediaStream | null>(null);
  /** Bumped by every start and stop: a start that finds it changed lets its stream go. */
  const runRef = useRef(0);
  const activeRef = useRef(isActive);
  activeRef.current = isActive;
  const statusRef = useRef(onStatusChange);
  statusRef.current = onStatusChange;
  const timersRef = useRef<ReturnType<typeof setTimeout>[]>([]);

  const stopPreview = useCallback(() => {
    runRef.current++;
    const stream = streamRef.current;
    streamRef.current = null;
    stream?.getTracks().forEach((t) => t.stop());
    if (videoRef.current) videoRef.current.srcObject = null;
  }, []);

  const startPreview = useCallback(
    async (deviceId: string) => {
      stopPreview();
      const run = runRef.current;
      setIsLoading(true);
      setApiCallFailed(false);
      try {
        const stream = await navigator.mediaDevices.getUserMedia({
          video: {
            ...(deviceId ? { deviceId: { exact: deviceId } } : {}),
            width: { ideal: compact ? 320 : 640 },
            height: { ideal: compact ? 240 : 480 },
            frameRate: { ideal: 30 },
          },
        });
        if (run !== runRef.current) {
          stream.getTracks().forEach((t) => t.stop());
          return;
        }
        streamRef.current = stream;
        for (const track of stream.getVideoTracks()) {
          track.addEventListener("ended", () => {
            if (streamRef.current !== stream) return;
            setIsPermissionGranted(false);
            setError("Camera stream lost");
            statusRef.current?.(false);
            streamRef.current = null;
            if (videoRef.current) videoRef.current.srcObject = null;
          });
        }
        const video = videoRef.current;
        if (video) {
          video.srcObject = stream;
          video.play()?.catch((e: unknown) => console.warn("[CameraPreview] Video play failed:", e));
        }
        setIsPermissionGranted(true);
        setError(null);
        statusRef.current?.(true, deviceId);

        const cameras = await listCameras();
        if (run !== runRef.current) return;
        setDevices(cameras);
        if (!deviceId && cameras.length > 0) setSelectedDeviceId(cameras[0]!.deviceId);
      } catch (e) {
        if (run !== runRef.current) return;
        console.error("[CameraPreview] Camera start failed:", e);
        const text = await cameraErrorText(e);
        if (run !== runRef.current) return;
        setError(text);
        setIsPermissionGranted(false);
        setApiCallFailed(true);
        statusRef.current?.(false);
        setIsRequestingPermission(false);
      } finally {
        if (run === runRef.current) setIsLoading(false);
      }
    },
    [compact, stopPreview],
  );

  useEffect(() => {
    if (isActive) void startPreview(selectedDeviceId);
    else stopPreview();
  }, [isActive, selectedDeviceId, startPreview, stopPreview]);

  useEffect(() => {
    globalCleanupManager.register(CLEANUP_NAME, () => stopPreview());
    return () => {
      globalCleanupManager.unregister(CLEANUP_NAME);
      timersRef.current.forEach(clearTimeout);
      stopPreview();
    };
  }, [stopPreview]);

  const restartLater = (ms: number) => {
    timersRef.current.push(
      setTimeout(() => {
        if (activeRef.current) void startPreview(selectedDeviceId);
      }, ms),
    );
  };

  const requestPermission = async () => {
    setIsRequestingPermission(true);
    setError(null);
    setApiCallFailed(false);
    try {
      const answer = await invoke<CameraPermissionAnswer>("request_camera_access");
      if (answer?.is_granted) {
        restartLater(500);
        return;
      }
      if (answer?.requires_system_prompt) {
        setError("Please enable camera access in System Preferences, then click Retry.");
        return;
      }
      console.log("[CameraPreview] Falling back to browser permission request");
      await onRequestPermission?.();
      restartLater(1_000);
    } catch (e) {
      console.error("[CameraPreview] Camera permission request failed:", e);
      setError("Failed to grant camera permission. Please check your system settings.");
    } finally {
      setIsRequestingPermission(false);
    }
  };

  const clickable =
    (!isPermissionGranted || apiCallFailed || error !== null) && !!onRequestPermission && !isRequestingPermission;

  let icon;
  if (error) icon = <WarningIcon sx={{ color: COLORS.error.main }} />;
  else if (isRequestingPermission) icon = <VideocamIcon sx={{ color: COLORS.primary.main }} />;
  else if (isPermissionGranted) icon = <CheckCircleIcon sx={{ color: COLORS.success.main }} />;
  else icon = <VideocamOffIcon sx={{ color: COLORS.gray[500] }} />;

  const statusText = error
    ? "Camera Error"
    : isRequestingPermission
      ? "Requesting Permission..."
      : isPermissionGranted
        ? "Camera Active"
        : "Camera Access";

  const size = compact
    ? { width: "clamp(120px, 20vw, 160px)", height: "clamp(90px, 15vw, 120px)" }
    : { width: "clamp(140px, 25vw, 200px)", height: "clamp(105px, 18.75vw, 150px)" };

  return (
    <Box sx={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 1 }}>
      <PreviewStatusLine icon={icon} statusText={statusText} clickable={clickable} onRequest={() => void requestPermission()} />

      {/* The video element stays mounted so a stream can be attached before the picture is shown; the box also
          shows while an error is set, so its text is seen. */}
      <Box sx={{ ...pictureFrameSx, ...size, display: isPermissionGranted || error ? "block" : "none" }}>
        <video
          ref={videoRef}
          data-testid="camera-video"
          muted
          playsInline
          autoPlay
          style={{ width: "100%", height: "100%", objectFit: "cover", transform: "scaleX(-1)" }}
        />
        {isLoading && (
          <Box sx={overlaySx}>
            <Typography sx={{ ...statusTextSx, color: "#fff" }}>Loading camera...</Typography>
          </Box>
        )}
        {error && (
          <Box sx={overlaySx}>
            <VideocamOffIcon sx={{ color: "#fff" }} />
            <Typography sx={{ ...hintSx, color: "#fff" }}>{error || "Camera not available"}</Typography>
          </Box>
        )}
      </Box>

      {devices.length > 1 && isPermissionGranted && showDeviceSelection && (
        <Select
          size="small"
          value={selectedDeviceId}
          onChange={(e) => setSelectedDeviceId(String(e.target.value))}
          inputProps={{ "aria-label": "Camera" }}
          sx={{ minWidth: 160, fontSize: "0.8rem" }}
        >
          {devices.map((d) => (
            <MenuItem key={d.deviceId} value={d.deviceId}>
              {d.label}
            </MenuItem>
          ))}
        </Select>
      )}
      {!isPermissionGranted && !error && !isLoading && !isRequestingPermission && !onRequestPermission && (
        <Typography sx={hintSx}>Click status above to grant camera permission</Typography>
      )}
    </Box>
  );
}

const overlaySx = {
  position: "absolute",
  inset: 0,
  display: "flex",
  flexDirection: "column",
  alignItems: "center",
  justifyContent: "center",
  gap: 0.5,
  backgroundColor: "rgba(0, 0, 0, 0.5)",
} as const;
