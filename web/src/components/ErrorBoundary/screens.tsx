// The two screens of the error boundary: the short "retrying" card and the recovery card.
import BugReportIcon from "@mui/icons-material/BugReport";
import ContentCopyIcon from "@mui/icons-material/ContentCopy";
import ErrorOutlineIcon from "@mui/icons-material/ErrorOutline";
import ExpandLessIcon from "@mui/icons-material/ExpandLess";
import ExpandMoreIcon from "@mui/icons-material/ExpandMore";
import HomeIcon from "@mui/icons-material/Home";
import RefreshIcon from "@mui/icons-material/Refresh";
import SecurityIcon from "@mui/icons-material/Security";
import WarningAmberIcon from "@mui/icons-material/WarningAmber";
import Alert from "@mui/material/Alert";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Card from "@mui/material/Card";
import Chip from "@mui/material/Chip";
import Collapse from "@mui/material/Collapse";
import LinearProgress from "@mui/material/LinearProgress";
import Typography from "@mui/material/Typography";
import type { ReactNode } from "react";
import { COLORS, GLASS_STYLES, KEYFRAMES, PHI, SPACING, TIMING } from "../../constants/designSystem";
import AnimatedButton from "../ui/AnimatedButton";
import { RETRYING_TEXT, chipLabel, textsOf, type BoundaryLevel, type ErrorType, type Severity } from "./classify";

function TypeIcon({ type, size }: { type: ErrorType; size: number }) {
  const sx = { fontSize: size };
  switch (type) {
    case "network":
      return <WarningAmberIcon sx={{ ...sx, color: COLORS.warning.main }} />;
    case "security":
      return <SecurityIcon sx={{ ...sx, color: COLORS.error.main }} />;
    case "data":
      return <BugReportIcon sx={{ ...sx, color: COLORS.warning.main }} />;
    default:
      return <ErrorOutlineIcon sx={{ ...sx, color: COLORS.error.main }} />;
  }
}

const pulsing = (duration: string) => ({ animation: `${KEYFRAMES.pulse} ${duration} ease-in-out infinite` });
const entering = (delay: string) => ({ animation: `${KEYFRAMES.fadeInUp} ${TIMING.medium} ease-out both`, animationDelay: delay });

export function RetryingScreen({ type }: { type: ErrorType }) {
  return (
    <Box
      sx={{ minHeight: "100vh", display: "flex", alignItems: "center", justifyContent: "center", background: COLORS.background.primary }}
    >
      <Card
        data-testid="error-boundary-retrying"
        sx={{
          ...GLASS_STYLES.primary,
          width: "100%",
          maxWidth: 400,
          p: SPACING.xl,
          textAlign: "center",
          animation: `${KEYFRAMES.scaleIn} 800ms ease-out`,
        }}
      >
        <Box sx={{ display: "inline-flex", mb: SPACING.sm, ...pulsing("2s") }}>
          <TypeIcon type={type} size={48} />
        </Box>
        <Typography variant="h6" sx={{ color: COLORS.text.primary, mb: SPACING.md }}>
          {RETRYING_TEXT[type]}
        </Typography>
        <LinearProgress
          sx={{
            mb: SPACING.md,
            borderRadius: PHI,
            "& .MuiLinearProgress-bar": {
              background: `linear-gradient(90deg, ${COLORS.primary.main}, ${COLORS.secondary.main})`,
            },
          }}
        />
        <Typography variant="body2" sx={{ color: COLORS.text.hint }}>
          Please wait while we fix this...
        </Typography>
      </Card>
    </Box>
  );
}

export interface RecoveryScreenProps {
  type: ErrorType;
  level: BoundaryLevel | undefined;
  severity: Severity;
  errorId: string;
  errorMessage: string;
  stack: string | undefined;
  retriesLeft: number;
  retryCount: number;
  showDetails: boolean;
  onRetry: () => void;
  onHome: () => void;
  onCopy: () => void;
  onToggleDetails: () => void;
}

// The slow red and amber tint behind an application-level error.
const HIGH_SEVERITY_BACKDROP = {
  minHeight: "100vh",
  background: COLORS.background.primary,
  position: "relative",
  overflow: "hidden",
  "&::before": {
    content: '""',
    position: "absolute",
    inset: "-10%",
    background:
      "radial-gradient(circle at 30% 30%, rgba(244,67,54,0.25), transparent 55%), " +
      "radial-gradient(circle at 70% 70%, rgba(255,152,0,0.25), transparent 55%)",
    animation: `${KEYFRAMES.float} ${TIMING.float} ease-in-out infinite`,
    pointerEvents: "none",
  },
} as const;

export function RecoveryScreen(p: RecoveryScreenProps) {
  const { title, message } = textsOf(p.type, p.severity);
  const high = p.severity === "high";
  const home: ReactNode =
    p.severity === "low" ? null : (
      <AnimatedButton variant="secondary" animation="none" startIcon={<HomeIcon />} onClick={p.onHome}>
        {high ? "Restart App" : "Go Home"}
      </AnimatedButton>
    );
  return (
    <Box
      data-testid="error-boundary-recovery"
      sx={{
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        p: SPACING.md,
        boxSizing: "border-box",
        animation: `${KEYFRAMES.fadeIn} 600ms ease-out`,
        ...(high ? HIGH_SEVERITY_BACKDROP : { minHeight: 400, background: "transparent" }),
      }}
    >
      <Card sx={{ ...GLASS_STYLES.primary, position: "relative", width: "100%", maxWidth: 600, p: SPACING.xl }}>
        <Box sx={{ textAlign: "center", mb: SPACING.md }}>
          <Box sx={{ display: "inline-flex", mb: SPACING.sm, ...pulsing(TIMING.pulse) }}>
            <TypeIcon type={p.type} size={48} />
          </Box>
          <Typography variant="h5" component="h2" sx={{ fontWeight: 600, color: COLORS.text.primary }}>
            {title}
          </Typography>
          <Typography variant="caption" sx={{ fontFamily: "monospace", color: COLORS.text.hint }}>
            Error ID: {p.errorId}
          </Typography>
          <Box sx={{ mt: SPACING.sm }}>
            <Chip size="small" label={chipLabel(p.type)} />
          </Box>
        </Box>

        <Alert severity={p.type === "network" ? "warning" : "error"} sx={{ mb: SPACING.md, ...entering("0.2s") }}>
          {message}
        </Alert>

        <Box sx={{ display: "flex", flexWrap: "wrap", gap: SPACING.sm, justifyContent: "center", ...entering("0.4s") }}>
          {p.retriesLeft > 0 && (
            <AnimatedButton variant="primary" animation="none" startIcon={<RefreshIcon />} onClick={p.onRetry}>
              {`Try Again (${p.retriesLeft} left)`}
            </AnimatedButton>
          )}
          {home}
          <AnimatedButton variant="ghost" animation="none" startIcon={<ContentCopyIcon />} onClick={p.onCopy}>
            Copy Error Info
          </AnimatedButton>
        </Box>

        <Box sx={{ mt: SPACING.md, textAlign: "center", ...entering("0.6s") }}>
          <Button
            size="small"
            onClick={p.onToggleDetails}
            endIcon={p.showDetails ? <ExpandLessIcon /> : <ExpandMoreIcon />}
            sx={{ textTransform: "none", color: COLORS.text.hint }}
            aria-expanded={p.showDetails}
          >
            Technical Details
          </Button>
          <Collapse in={p.showDetails} unmountOnExit>
            <Box
              data-testid="error-boundary-details"
              sx={{ mt: SPACING.sm, p: SPACING.sm, textAlign: "left", bgcolor: "rgba(0,0,0,0.04)", borderRadius: 1 }}
            >
              <Typography variant="body2" sx={{ fontFamily: "monospace", wordBreak: "break-word" }}>
                {p.errorMessage}
              </Typography>
              {p.stack && (
                <Box
                  component="pre"
                  sx={{ maxHeight: 200, overflow: "auto", fontSize: "0.75rem", whiteSpace: "pre-wrap", m: 0, mt: SPACING.sm }}
                >
                  {p.stack}
                </Box>
              )}
              <Typography variant="caption" sx={{ display: "block", mt: SPACING.sm, color: COLORS.text.hint }}>
                {`Level: ${p.level ?? "component"} | Retry Count: ${p.retryCount} | Timestamp: ${new Date().toLocaleString()}`}
              </Typography>
            </Box>
          </Collapse>
        </Box>
      </Card>
    </Box>
  );
}
