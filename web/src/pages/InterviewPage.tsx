// The interview page's place in the shell; the interview page replaces this.
import Box from "@mui/material/Box";
import Typography from "@mui/material/Typography";
import { COLORS, GLASS_STYLES, SPACING } from "../constants/designSystem";

export default function InterviewPage() {
  return (
    <Box
      component="main"
      sx={{ height: "100vh", display: "flex", alignItems: "center", justifyContent: "center", background: COLORS.background.primary }}
    >
      <Box sx={{ ...GLASS_STYLES.primary, p: SPACING.xl }}>
        <Typography component="h1" variant="h4" sx={{ fontWeight: 600, color: COLORS.text.primary }}>
          Interview
        </Typography>
      </Box>
    </Box>
  );
}
