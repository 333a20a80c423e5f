// The language server's status as the language selection manager sees it, with a restart button.
import { Box, Button, IconButton, Tooltip, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import {
  simpleLanguageServerManager,
  type ServerState,
  type ServerStatus,
} from "../services/lsp/SimpleLanguageServerManager";

const TAG = "[SimpleLanguageStatus] ";

export const STATUS_LOOK: Record<ServerState, { icon: string; color: string }> = {
  stopped: { icon: "⏸️", color: "#6c757d" },
  starting: { icon: "🔄", color: "#ffc107" },
  running: { icon: "✅", color: "#28a745" },
  error: { icon: "❌", color: "#dc3545" },
};

const capitalised = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

async function restart(): Promise<void> {
  try {
    if (!(await simpleLanguageServerManager.restartServer())) console.error(TAG + "Failed to restart language server");
  } catch (e) {
    console.error(TAG + "Failed to restart language server", e);
  }
}

export interface SimpleLanguageStatusProps {
  className?: string;
  compact?: boolean;
}

export default function SimpleLanguageStatus({ className = "", compact = true }: SimpleLanguageStatusProps) {
  const [status, setStatus] = useState<ServerStatus | null>(() => simpleLanguageServerManager.getStatus());

  useEffect(() => {
    setStatus(simpleLanguageServerManager.getStatus());
    return simpleLanguageServerManager.onStatusChange(setStatus);
  }, []);

  if (!status) {
    return (
      <Box
        className={className}
        data-testid="language-status"
        sx={{ px: 1, py: 0.5, borderRadius: 1, fontSize: "0.75rem", color: "#6c757d", bgcolor: "#f8f9fa" }}
      >
        No LSP server
      </Box>
    );
  }

  const look = STATUS_LOOK[status.status];
  const word = capitalised(status.status);

  if (compact) {
    return (
      <Box
        className={className}
        data-testid="language-status"
        sx={{
          display: "inline-flex",
          alignItems: "center",
          gap: 0.5,
          px: 1,
          py: 0.25,
          borderRadius: 1,
          fontSize: "0.75rem",
          bgcolor: "rgba(255,255,255,0.9)",
        }}
      >
        <span aria-hidden>{look.icon}</span>
        <span>{status.language}</span>
        <Box component="span" sx={{ color: look.color, fontWeight: 600 }}>
          {word}
        </Box>
        {status.status === "error" && (
          <Tooltip title={`Restart ${status.language} server`}>
            <IconButton size="small" aria-label={`Restart ${status.language} server`} onClick={() => void restart()}>
              🔁
            </IconButton>
          </Tooltip>
        )}
      </Box>
    );
  }

  const canRestart = status.status === "error" || status.status === "running";
  return (
    <Box className={className} data-testid="language-status" sx={{ p: 1.5, borderRadius: 1, bgcolor: "#f8f9fa" }}>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <Box component="span" aria-hidden sx={{ fontSize: 18 }}>
          {look.icon}
        </Box>
        <Typography component="span" sx={{ fontWeight: 700 }}>
          {status.language}
        </Typography>
        <Typography component="span" sx={{ color: look.color }}>
          {word}
        </Typography>
      </Box>
      {status.error && (
        <Box sx={{ mt: 1, p: 1, borderRadius: 1, color: "#dc3545", bgcolor: "#f8d7da", fontSize: "0.875rem" }}>
          Error: {status.error}
        </Box>
      )}
      {status.status === "running" && status.startTime !== undefined && (
        <Typography sx={{ mt: 1, fontSize: "0.75rem", color: "#6c757d" }}>
          Started: {new Date(status.startTime).toLocaleTimeString()}
        </Typography>
      )}
      {canRestart && (
        <Button
          fullWidth
          variant="contained"
          size="small"
          onClick={() => void restart()}
          sx={{
            mt: 1,
            textTransform: "none",
            bgcolor: status.status === "error" ? "#dc3545" : "#6c757d",
            "&:hover": { bgcolor: status.status === "error" ? "#c82333" : "#5a6268" },
          }}
        >
          🔁 Restart Server
        </Button>
      )}
    </Box>
  );
}
