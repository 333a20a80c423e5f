// The bottom sheet that points the candidate at the system's settings for the camera or the screen.
import CloseIcon from "@mui/icons-material/Close";
import { Box, Button, Drawer, IconButton, Typography } from "@mui/material";
import { invoke } from "../../platform/native";

export type GuidanceType = "camera" | "screen";

export interface PermissionGuidanceModalProps {
  open: boolean;
  onClose: () => void;
  permissionType: GuidanceType;
  onRetry: () => void;
  /** The check service's platform name. */
  platform: string;
}

/** The native settings call takes exactly these two values. */
export async function openSystemSettings(settingsUrl: "camera" | "screen_recording"): Promise<void> {
  try {
    await invoke("open_system_preferences", { settingsUrl });
  } catch (error) {
    console.error("Failed to open system preferences:", error);
  }
}

export default function PermissionGuidanceModal({
  open,
  onClose,
  permissionType,
  onRetry,
  platform,
}: PermissionGuidanceModalProps) {
  const settings = platform === "windows" ? "Windows Settings" : "System Preferences";
  const camera = permissionType === "camera";
  return (
    <Drawer
      anchor="bottom"
      open={open}
      onClose={onClose}
      slotProps={{
        paper: {
          role: "dialog",
          "aria-label": "Permission guidance",
          sx: { background: "linear-gradient(135deg, #ff9800 0%, #f57c00 100%)", color: "#fff", p: 3 },
        } as object,
      }}
    >
      <IconButton aria-label="close" onClick={onClose} sx={{ position: "absolute", top: 8, right: 8, color: "#fff" }}>
        <CloseIcon />
      </IconButton>
      <Typography variant="h6" component="h2" sx={{ fontWeight: 700 }}>
        {camera ? "Camera" : "Screen Recording"} Permission Required
      </Typography>
      <Typography sx={{ mt: 1 }}>
        Please grant {camera ? "camera" : "screen recording"} permission in {settings} to continue with the interview.
      </Typography>
      <Box sx={{ display: "flex", gap: 2, mt: 2, flexWrap: "wrap" }}>
        <Button
          variant="contained"
          color="inherit"
          sx={{ color: "#f57c00" }}
          onClick={() => void openSystemSettings(camera ? "camera" : "screen_recording")}
        >
          Open {settings}
        </Button>
        <Button
          variant="outlined"
          color="inherit"
          onClick={() => {
            onClose();
            onRetry();
          }}
        >
          I&apos;ve Granted Permission
        </Button>
      </Box>
    </Drawer>
  );
}
