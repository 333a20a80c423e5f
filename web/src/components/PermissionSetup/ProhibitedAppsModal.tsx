// The applications the candidate must close; every way out of it is the one close action.
import BlockIcon from "@mui/icons-material/Block";
import { Alert, Box, Button, Typography } from "@mui/material";
import BaseModal from "../modal/BaseModal";

export interface ProhibitedAppsModalProps {
  open: boolean;
  onClose: () => void;
  detectedApps: string[];
  onRefresh?: () => void;
}

const capitalised = (name: string) => name.charAt(0).toUpperCase() + name.slice(1);

export default function ProhibitedAppsModal({ open, onClose, detectedApps }: ProhibitedAppsModalProps) {
  return (
    <BaseModal
      open={open}
      onClose={onClose}
      title="App Check"
      actions={
        <Button variant="contained" onClick={onClose}>
          Got it
        </Button>
      }
    >
      <Alert severity="warning" sx={{ mb: 2 }}>
        Please close these applications to continue with your interview:
      </Alert>
      <Box component="ul" sx={{ listStyle: "none", p: 0, m: 0 }}>
        {detectedApps.map((name, i) => (
          <Box component="li" key={`${i}:${name}`} sx={{ display: "flex", alignItems: "center", gap: 1, py: 0.5 }}>
            <BlockIcon fontSize="small" sx={{ color: "#f44336" }} />
            <Typography>{capitalised(name)}</Typography>
          </Box>
        ))}
      </Box>
      <Typography variant="body2" sx={{ mt: 2, color: "text.secondary" }}>
        After closing the applications, the system will automatically recheck.
      </Typography>
    </BaseModal>
  );
}
