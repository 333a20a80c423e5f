// The status line over a camera or screen preview: a click on it asks for the permission while one is missing.
import type { ReactNode } from "react";
import { Box, Typography } from "@mui/material";
import SettingsIcon from "@mui/icons-material/Settings";
import { hintSx, statusLineSx, statusTextSx } from "./previewStyles";

interface PreviewStatusLineProps {
  icon: ReactNode;
  statusText: string;
  clickable: boolean;
  highlighted?: boolean;
  onRequest: () => void;
}

export default function PreviewStatusLine({ icon, statusText, clickable, highlighted, onRequest }: PreviewStatusLineProps) {
  return (
    <>
      <Box sx={statusLineSx(clickable, highlighted)} role={clickable ? "button" : undefined} onClick={clickable ? onRequest : undefined}>
        {icon}
        <Typography sx={statusTextSx}>{statusText}</Typography>
      </Box>
      {clickable && (
        <Box sx={{ ...hintSx, display: "flex", alignItems: "center", gap: 0.5 }}>
          <SettingsIcon sx={{ fontSize: "1em" }} />
          <span>Click status to grant permission</span>
        </Box>
      )}
    </>
  );
}
