// Shown once per machine before the set-up: why the interview asks for these permissions. Its only way out is
// its button; the page stores the acknowledgement.
import ArrowForwardIcon from "@mui/icons-material/ArrowForward";
import LockIcon from "@mui/icons-material/Lock";
import ScreenShareIcon from "@mui/icons-material/ScreenShare";
import VideocamIcon from "@mui/icons-material/Videocam";
import { Box, Button, Dialog, Typography } from "@mui/material";
import type { ReactNode } from "react";

export const PERMISSIONS_EXPLAINED_KEY = "talvoro_permissions_explained";

/** True while this machine has not acknowledged the explanation (any non-empty stored value counts). */
export function needsPermissionsExplanation(): boolean {
  try {
    return !localStorage.getItem(PERMISSIONS_EXPLAINED_KEY);
  } catch {
    return true;
  }
}

export function acknowledgePermissionsExplanation(): void {
  try {
    localStorage.setItem(PERMISSIONS_EXPLAINED_KEY, "true");
  } catch (error) {
    console.error("Failed to store the permissions acknowledgement:", error);
  }
}

export interface PermissionsExplanationModalProps {
  open: boolean;
  onContinue: () => void;
}

const REASONS: Array<{ icon: ReactNode; title: string; purpose: string; why: string; when: string }> = [
  {
    icon: <ScreenShareIcon />,
    title: "Screen Recording",
    purpose: "Monitor your screen during the interview",
    why: "Ensures academic integrity and prevents unauthorized assistance",
    when: "Active only during interview questions",
  },
  {
    icon: <VideocamIcon />,
    title: "Camera Access",
    purpose: "Record video throughout the interview process",
    why: "Provides verification and maintains interview integrity alongside screen recording",
    when: "Continuously recorded during the entire interview session",
  },
  {
    icon: <LockIcon />,
    title: "Secure Storage",
    purpose: "Securely store your interview session",
    why: "Protects your credentials using system-level encryption",
    when: "Once when you start the interview",
  },
];

function Line({ label, text }: { label: string; text: string }) {
  return (
    <Typography variant="body2" sx={{ mt: 0.5 }}>
      <Box component="strong" sx={{ mr: 0.5 }}>
        {label}
      </Box>
      {text}
    </Typography>
  );
}

export default function PermissionsExplanationModal({ open, onContinue }: PermissionsExplanationModalProps) {
  return (
    <Dialog
      open={open}
      // Neither the backdrop nor Escape leaves: only the button does.
      onClose={() => {}}
      disableEscapeKeyDown
      maxWidth="md"
      fullWidth
      aria-labelledby="permissions-explanation-title"
      slotProps={{ backdrop: { sx: { backgroundColor: "rgba(0, 0, 0, 0.5)", backdropFilter: "blur(25px)" } } }}
    >
      <Box sx={{ p: 4, textAlign: "center" }}>
        <Typography id="permissions-explanation-title" variant="h5" component="h2" sx={{ fontWeight: 700 }}>
          Interview Permissions
        </Typography>
        <Typography sx={{ mt: 1, color: "text.secondary" }}>
          We request these permissions to ensure a secure and fair interview experience
        </Typography>
        <Box sx={{ display: "flex", gap: 2, mt: 3, flexWrap: "wrap", justifyContent: "center" }}>
          {REASONS.map((r) => (
            <Box
              key={r.title}
              data-testid="explanation-card"
              sx={{ flex: "1 1 220px", p: 2, borderRadius: 2, border: "1px solid #e0e0e0", textAlign: "left" }}
            >
              <Box sx={{ display: "flex", alignItems: "center", gap: 1, color: "#2A8FF7" }}>
                {r.icon}
                <Typography component="h3" sx={{ fontWeight: 600, color: "#1a1a1a" }}>
                  {r.title}
                </Typography>
              </Box>
              <Line label="Purpose:" text={r.purpose} />
              <Line label="Why:" text={r.why} />
              <Line label="When:" text={r.when} />
            </Box>
          ))}
        </Box>
        <Button variant="contained" size="large" endIcon={<ArrowForwardIcon />} onClick={onContinue} sx={{ mt: 3 }}>
          Continue to Setup
        </Button>
        <Typography variant="caption" component="p" sx={{ mt: 2, color: "text.secondary" }}>
          Your privacy is protected. All data is encrypted and used solely for interview integrity.
        </Typography>
      </Box>
    </Dialog>
  );
}
