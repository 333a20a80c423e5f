// The common dialog frame: frosted-glass paper over a blurred backdrop, a close icon, a title, the body and an
// optional row of actions, with a "network-error" look.
import CloseIcon from "@mui/icons-material/Close";
import { Dialog, DialogActions, DialogContent, DialogTitle, IconButton } from "@mui/material";
import type { ReactNode } from "react";
import { GLASS_STYLES, KEYFRAMES, PERFORMANCE_STYLES, PHI, TIMING } from "../../constants/designSystem";

export interface BaseModalProps {
  open: boolean;
  onClose: () => void;
  title: string;
  children?: ReactNode;
  actions?: ReactNode;
  maxWidth?: "xs" | "sm" | "md" | "lg";
  fullWidth?: boolean;
  variant?: "default" | "network-error";
}

const CORAL = "#ff6b6b";

const networkErrorLook = {
  borderLeft: `4px solid ${CORAL}`,
  boxShadow: "0 8px 32px rgba(255, 107, 107, 0.2)",
  "& .network-error-icon": { color: CORAL, animation: `${KEYFRAMES.pulse} ${TIMING.slow} infinite` },
};

export default function BaseModal({
  open,
  onClose,
  title,
  children,
  actions,
  maxWidth = "sm",
  fullWidth = true,
  variant = "default",
}: BaseModalProps) {
  const paper = {
    ...GLASS_STYLES.prominent,
    ...PERFORMANCE_STYLES.modal,
    animation: `${KEYFRAMES.scaleIn} ${TIMING.medium} ease-out`,
    borderRadius: PHI * 1.5,
    overflow: "hidden",
    position: "relative",
  } as const;
  return (
    <Dialog
      open={open}
      onClose={() => onClose()}
      maxWidth={maxWidth}
      fullWidth={fullWidth}
      slotProps={{
        paper: { sx: [paper, variant === "network-error" && networkErrorLook] },
        backdrop: { sx: { backgroundColor: "rgba(0, 0, 0, 0.4)", backdropFilter: "blur(25px)" } },
        container: { sx: { ...PERFORMANCE_STYLES.overlay } },
      }}
    >
      <IconButton
        aria-label="close"
        onClick={() => onClose()}
        sx={{ position: "absolute", top: 8, right: 8, zIndex: 1, color: "#666" }}
      >
        <CloseIcon />
      </IconButton>
      {title !== "" && (
        <DialogTitle
          sx={{
            fontSize: "1.25rem",
            fontWeight: 600,
            color: "#1a1a1a",
            pr: 7,
            whiteSpace: "nowrap",
            overflow: "hidden",
            textOverflow: "ellipsis",
          }}
        >
          {title}
        </DialogTitle>
      )}
      <DialogContent>{children}</DialogContent>
      {actions !== undefined && actions !== null && (
        <DialogActions sx={{ justifyContent: "flex-end", gap: 1, px: 3, pb: 2 }}>{actions}</DialogActions>
      )}
    </Dialog>
  );
}
