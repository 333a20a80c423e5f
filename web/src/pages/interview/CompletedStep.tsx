// Step 2: the card shown after a successful finish; it stays until the application closes.
import CheckCircleIcon from "@mui/icons-material/CheckCircle";
import Box from "@mui/material/Box";
import Paper from "@mui/material/Paper";
import Typography from "@mui/material/Typography";
import { COLORS } from "../../constants/designSystem";

// The build's support address (TALVORO_SUPPORT_EMAIL).
const SUPPORT_EMAIL: string = __TALVORO_SUPPORT_EMAIL__;

export default function CompletedStep() {
  return (
    <Box sx={{ display: "flex", justifyContent: "center", p: 2 }}>
      <Paper elevation={3} sx={{ maxWidth: 600, width: "100%", p: 4, textAlign: "center", borderRadius: 3 }}>
        <CheckCircleIcon sx={{ fontSize: 80, color: COLORS.success.main, mb: 2 }} />
        <Typography component="h2" variant="h4" sx={{ fontWeight: 700, mb: 2, color: COLORS.text.primary }}>
          Interview Complete!
        </Typography>
        <Typography variant="body1" sx={{ mb: 1.5 }}>
          Thank you for completing the interview. Your responses have been submitted successfully.
        </Typography>
        <Typography variant="body1" sx={{ mb: 3 }}>
          You may now close this application. The hiring team will review your submission and contact you soon.
        </Typography>
        <Typography sx={{ fontSize: 13, color: COLORS.text.secondary }}>
          If you encountered any technical difficulties or have feedback on the platform, please reach out to{" "}
          <Box component="strong" sx={{ fontWeight: 700 }}>
            {SUPPORT_EMAIL}
          </Box>
        </Typography>
      </Paper>
    </Box>
  );
}
