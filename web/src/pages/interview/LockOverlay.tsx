// The full-page lock raised when a recording stream is lost: the reason, the state of both streams, what to
// do, and the ways out (a resume once both streams are back, or a manual unlock request).
import SecurityIcon from "@mui/icons-material/Security";
import { Box, Button, Chip, Paper, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import type { ProctorSession } from "./services";

export const STREAM_POLL_MS = 1000;

const ADVICE = [
  "• Check your camera and screen sharing permissions",
  "• Try refreshing your browser",
  "• If streams are restored, the interview will unlock automatically",
  "• Contact support if you continue experiencing issues",
];

export interface LockOverlayProps {
  reason: string;
  proctor: Pick<ProctorSession, "isCameraActive" | "isScreenRecordingActive">;
  onResume: () => void;
  onRequestUnlock: () => void;
}

function StreamChip({ label, ok }: { label: string; ok: boolean }) {
  return <Chip label={`${label}: ${ok ? "OK" : "Lost"}`} color={ok ? "success" : "error"} size="small" />;
}

export default function LockOverlay({ reason, proctor, onResume, onRequestUnlock }: LockOverlayProps) {
  const read = () => ({ camera: proctor.isCameraActive(), screen: proctor.isScreenRecordingActive() });
  const [streams, setStreams] = useState(read);
  // The streams change without an event of their own: read them again while the lock is shown.
  useEffect(() => {
    const timer = setInterval(() => setStreams(read()), STREAM_POLL_MS);
    return () => clearInterval(timer);
  }, [proctor]);

  return (
    <Box
      role="alertdialog"
      aria-label="Interview Locked"
      data-testid="interview-lock-overlay"
      sx={{
        position: "fixed",
        inset: 0,
        zIndex: 2000,
        bgcolor: "rgba(0, 0, 0, 0.85)",
        backdropFilter: "blur(8px)",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        p: 2,
      }}
    >
      <Paper elevation={8} sx={{ maxWidth: 520, width: "100%", p: 4, borderRadius: 3, textAlign: "center" }}>
        <SecurityIcon sx={{ fontSize: 56, color: "#d32f2f", mb: 1 }} />
        <Typography variant="h5" component="h2" sx={{ fontWeight: 700, mb: 1 }}>
          Interview Locked
        </Typography>
        <Typography variant="body1" sx={{ mb: 2 }}>
          {reason}
        </Typography>
        <Box sx={{ display: "flex", gap: 1, justifyContent: "center", mb: 2 }}>
          <StreamChip label="Camera" ok={streams.camera} />
          <StreamChip label="Screen" ok={streams.screen} />
        </Box>
        <Box sx={{ textAlign: "left", bgcolor: "#f5f5f5", borderRadius: 2, p: 2, mb: 3 }}>
          <Typography variant="subtitle2" sx={{ fontWeight: 600, mb: 0.5 }}>
            What should I do?
          </Typography>
          {ADVICE.map((line) => (
            <Typography key={line} variant="body2">
              {line}
            </Typography>
          ))}
        </Box>
        <Box sx={{ display: "flex", gap: 2, justifyContent: "center" }}>
          {streams.camera && streams.screen && (
            <Button variant="contained" color="success" onClick={onResume}>
              Resume Interview
            </Button>
          )}
          <Button variant="outlined" onClick={onRequestUnlock}>
            Request Manual Unlock
          </Button>
        </Box>
      </Paper>
    </Box>
  );
}
