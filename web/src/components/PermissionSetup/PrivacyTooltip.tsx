// The round shield button beside the privacy notice; it opens the privacy policy.
import ShieldIcon from "@mui/icons-material/Shield";
import { IconButton, Tooltip } from "@mui/material";
import { openPrivacyPolicy } from "./privacyPolicy";

export interface PrivacyTooltipProps {
  position?: "top" | "bottom" | "left" | "right";
}

export default function PrivacyTooltip({ position = "top" }: PrivacyTooltipProps) {
  return (
    <Tooltip title="Click to view full privacy policy" placement={position} arrow>
      <IconButton
        aria-label="Click to view full privacy policy"
        size="small"
        onClick={() => void openPrivacyPolicy()}
        sx={{ borderRadius: "50%", bgcolor: "rgba(42,143,247,0.1)", color: "#2A8FF7" }}
      >
        <ShieldIcon fontSize="small" />
      </IconButton>
    </Tooltip>
  );
}
