// Shown when the interview's time is up; its one button leads to the finish and exit. It cannot be dismissed.
import ExitToAppIcon from "@mui/icons-material/ExitToApp";
import TimerIcon from "@mui/icons-material/Timer";
import WarningAmberIcon from "@mui/icons-material/WarningAmber";
import { Alert, AlertTitle, Box, Button, Dialog, DialogActions, DialogContent, DialogTitle, Typography } from "@mui/material";
import { GLASS_STYLES } from "../../constants/designSystem";

export interface TimerExpiredModalProps {
  open: boolean;
  onLogout: () => void;
  interviewCompleted?: boolean;
}

const TEXTS = {
  completed: {
    severity: "success",
    icon: <TimerIcon />,
    title: "✅ Interview Completed Successfully",
    text: "Your responses have been submitted and the interview is now complete.",
    paragraph:
      "Thank you for completing the interview. The hiring team will review your submission and contact you soon.",
  },
  expired: {
    severity: "info",
    icon: <WarningAmberIcon />,
    title: "⏰ Time Expired",
    text: "The interview time limit has been reached. Any unsaved work has been automatically saved.",
    paragraph:
      "Your interview session has ended due to the time limit being reached. All your work has been saved automatically.",
  },
} as const;

export default function TimerExpiredModal({ open, onLogout, interviewCompleted = false }: TimerExpiredModalProps) {
  const t = interviewCompleted ? TEXTS.completed : TEXTS.expired;
  return (
    <Dialog
      open={open}
      // Neither Escape nor a click outside closes it.
      onClose={() => {}}
      disableEscapeKeyDown
      maxWidth="sm"
      fullWidth
      slotProps={{ paper: { sx: { ...GLASS_STYLES.primary } } }}
    >
      <DialogTitle sx={{ display: "flex", alignItems: "center", gap: 1.5 }}>
        <TimerIcon color="primary" fontSize="large" />
        <Box>
          <Typography variant="h6" component="span" sx={{ display: "block", fontWeight: 600 }}>
            Interview Time Completed
          </Typography>
          <Typography variant="body2" color="text.secondary">
            Your interview session has ended
          </Typography>
        </Box>
      </DialogTitle>
      <DialogContent>
        <Alert severity={t.severity} variant="filled" icon={t.icon} sx={{ mb: 2 }}>
          <AlertTitle>{t.title}</AlertTitle>
          {t.text}
        </Alert>
        <Typography sx={{ mb: 2 }}>{t.paragraph}</Typography>
        <Typography variant="caption" color="text.secondary">
          Click "Exit Application" below to close the interview application. You may safely close this window.
        </Typography>
      </DialogContent>
      <DialogActions sx={{ px: 3, pb: 3 }}>
        <Button variant="contained" size="large" fullWidth startIcon={<ExitToAppIcon />} onClick={onLogout}>
          Exit Application
        </Button>
      </DialogActions>
    </Dialog>
  );
}
