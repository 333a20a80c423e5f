// The countdown in the interview page's header, with its warnings, the top progress bar and the expiry notice.
import TimerIcon from "@mui/icons-material/Timer";
import WarningAmberIcon from "@mui/icons-material/WarningAmber";
import { Alert, AlertTitle, Box, Chip, LinearProgress, Typography } from "@mui/material";
import { keyframes } from "@mui/material/styles";
import { formatRemaining, timerColor, useInterviewTimer, type InterviewTimerOptions } from "../hooks/useInterviewTimer";

export type InterviewTimerProps = InterviewTimerOptions;

const pulse = keyframes`
  0%, 100% { opacity: 1; }
  50% { opacity: 0.4; }
`;

export default function InterviewTimer(props: InterviewTimerProps) {
  const { remaining, total, isExpired, warning } = useInterviewTimer(props);
  if (!props.isActive) return null;

  const color = timerColor(remaining);
  const showBar = remaining <= 600 && !isExpired;
  const filled = total > 0 ? ((total - remaining) / total) * 100 : 100;

  return (
    <>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <Chip
          data-testid="interview-timer"
          icon={<TimerIcon />}
          label={formatRemaining(remaining)}
          color={color}
          sx={{ fontFamily: "monospace", fontWeight: "bold", fontSize: "0.9rem", minWidth: 85 }}
        />
        {isExpired && (
          <Chip label="TIME UP" color="error" sx={{ fontWeight: "bold", animation: `${pulse} 1s infinite` }} />
        )}
      </Box>

      {showBar && (
        <LinearProgress
          data-testid="interview-timer-bar"
          variant="determinate"
          value={filled}
          color={color === "default" ? "primary" : color}
          sx={{ position: "fixed", top: 0, left: 0, right: 0, height: 3, zIndex: 9999 }}
        />
      )}

      {warning && (
        <Box sx={{ position: "fixed", top: 16, left: "50%", transform: "translateX(-50%)", zIndex: 9998 }}>
          <Alert severity="warning" variant="filled" icon={<WarningAmberIcon />} sx={{ minWidth: 300 }}>
            <Typography sx={{ fontWeight: "bold" }}>⏰ {warning}</Typography>
            <Typography variant="body2">Your interview will auto-submit when time expires.</Typography>
          </Alert>
        </Box>
      )}

      {isExpired && (
        <Box
          sx={{
            position: "fixed",
            top: "50%",
            left: "50%",
            transform: "translate(-50%, -50%)",
            // Above the page's dialogs (MUI's modal layer is 1300).
            zIndex: 1400,
            bgcolor: "rgba(0, 0, 0, 0.8)",
            maxWidth: 400,
            p: 2,
            borderRadius: 2,
          }}
        >
          <Alert severity="error" variant="filled">
            <AlertTitle sx={{ fontWeight: "bold" }}>⏰ Time Expired</AlertTitle>
            Your interview time has ended. Submitting your answers now...
          </Alert>
        </Box>
      )}
    </>
  );
}
