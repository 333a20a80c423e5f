// Shown when a start step fails for a network reason; Retry runs the step again.
import RefreshIcon from "@mui/icons-material/Refresh";
import WifiOffIcon from "@mui/icons-material/WifiOff";
import { Box, Button, Typography } from "@mui/material";
import { HttpService } from "../../services/httpService";
import BaseModal from "./BaseModal";

export interface NetworkErrorModalProps {
  open: boolean;
  onClose: () => void;
  error?: unknown;
  onRetry?: () => void;
  title?: string;
}

const NO_FAILURE_MESSAGE = "Network connection issue detected. Please verify your internet connection.";

export default function NetworkErrorModal({ open, onClose, error, onRetry, title = "Connection Issue" }: NetworkErrorModalProps) {
  const message = error === undefined || error === null ? NO_FAILURE_MESSAGE : HttpService.getNetworkErrorMessage(error);

  const retry = () => {
    try {
      onRetry?.();
    } finally {
      onClose();
    }
  };

  return (
    <BaseModal
      open={open}
      onClose={onClose}
      title={title}
      maxWidth="sm"
      variant="network-error"
      actions={
        <>
          <Button variant="outlined" onClick={onClose}>
            Close
          </Button>
          {onRetry && (
            <Button
              variant="contained"
              startIcon={<RefreshIcon />}
              onClick={retry}
              sx={{ bgcolor: "#ff6b6b", "&:hover": { bgcolor: "#ff5252" } }}
            >
              Retry
            </Button>
          )}
        </>
      }
    >
      <Box sx={{ display: "flex", alignItems: "flex-start", gap: 2 }}>
        <WifiOffIcon className="network-error-icon" fontSize="large" />
        <Box>
          <Typography>{message}</Typography>
          <Typography variant="body2" sx={{ color: "text.secondary", mt: 1 }}>
            This usually resolves itself within a few moments. Please check your internet connection and try again.
          </Typography>
        </Box>
      </Box>
    </BaseModal>
  );
}
