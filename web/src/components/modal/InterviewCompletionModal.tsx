// Kept open by the finish sequence while it uploads and cleans up: it cannot be dismissed, names the current
// stage and shows one progress bar over all four stages.
import AssignmentIcon from "@mui/icons-material/Assignment";
import CleaningServicesIcon from "@mui/icons-material/CleaningServices";
import CloudUploadIcon from "@mui/icons-material/CloudUpload";
import VideoLibraryIcon from "@mui/icons-material/VideoLibrary";
import { Alert, Box, CircularProgress, LinearProgress, Typography } from "@mui/material";
import { COLORS, createStaggeredDelay, KEYFRAMES, PHI, TIMING } from "../../constants/designSystem";
import BaseModal from "./BaseModal";
import {
  displayedProgress,
  progressLabel,
  stageConfig,
  stageDots,
  STAGE_CONFIGS,
  type CompletionStage,
  type DotState,
} from "./completionStages";

export type { CompletionStage } from "./completionStages";

export interface InterviewCompletionModalProps {
  open: boolean;
  stage: CompletionStage;
  actualProgress?: number;
  error?: string;
}

const ICONS: Record<CompletionStage, typeof AssignmentIcon> = {
  responses: AssignmentIcon,
  photos: CloudUploadIcon,
  video: VideoLibraryIcon,
  cleanup: CleaningServicesIcon,
};

const reveal = (index: number) => ({
  opacity: 0,
  animation: `${KEYFRAMES.fadeInUp} ${TIMING.medium} ease-out forwards`,
  animationDelay: createStaggeredDelay(index),
});

const pulse = `${KEYFRAMES.pulse} ${TIMING.pulse} ease-in-out infinite`;

const DOT_COLOUR: Record<DotState, string> = {
  current: COLORS.primary.main,
  passed: COLORS.success.main,
  pending: COLORS.gray[300],
};

// Closing does nothing: the close icon, a click outside and Escape leave it open.
const stayOpen = () => {};

export default function InterviewCompletionModal({ open, stage, actualProgress = 0, error }: InterviewCompletionModalProps) {
  const config = stageConfig(stage);
  const progress = displayedProgress(stage, actualProgress);
  const Icon = ICONS[config.stage];
  const dots = stageDots(config.stage, progress);

  return (
    <BaseModal open={open} onClose={stayOpen} title="" maxWidth="md" fullWidth>
      <Box
        sx={{
          position: "relative",
          isolation: "isolate",
          minHeight: PHI * 200,
          display: "flex",
          flexDirection: "column",
          alignItems: "center",
          justifyContent: "center",
          textAlign: "center",
          gap: 2,
          py: 2,
          "&::before": {
            content: '""',
            position: "absolute",
            inset: 0,
            zIndex: -1,
            background: COLORS.background.secondary,
            animation: `${KEYFRAMES.float} ${TIMING.float} ease-in-out infinite`,
          },
        }}
      >
        <Box sx={{ border: `1px solid ${COLORS.warning.light}`, bgcolor: "rgba(255, 152, 0, 0.08)", borderRadius: 2, px: 2, py: 1, animation: pulse }}>
          <Typography sx={{ fontWeight: "bold" }}>Please do not close this window or navigate away</Typography>
          <Typography variant="body2">Your interview is being processed and uploaded securely</Typography>
        </Box>

        <Box sx={{ animation: `${KEYFRAMES.float} ${TIMING.pulse} ease-in-out infinite` }}>
          <Box
            sx={{
              width: PHI * 50,
              height: PHI * 50,
              borderRadius: "50%",
              display: "flex",
              alignItems: "center",
              justifyContent: "center",
              background: `linear-gradient(135deg, ${COLORS.primary.main}, ${COLORS.secondary.main})`,
              animation: pulse,
            }}
          >
            <Icon sx={{ color: "white", fontSize: PHI * 25 }} />
          </Box>
        </Box>

        <Typography variant="h5" sx={{ fontWeight: 600, ...reveal(0) }}>
          {config.title}
        </Typography>
        <Typography color="text.secondary" sx={reveal(1)}>
          {config.description}
        </Typography>

        <Box sx={{ width: "100%", maxWidth: 480, ...reveal(2) }}>
          <Box sx={{ position: "relative", borderRadius: 4, overflow: "hidden" }}>
            <LinearProgress
              variant="determinate"
              value={progress}
              sx={{
                height: 8,
                borderRadius: 4,
                "& .MuiLinearProgress-bar": {
                  background: `linear-gradient(90deg, ${COLORS.primary.main}, ${COLORS.secondary.main})`,
                },
              }}
            />
            {progress < 100 && (
              <Box
                sx={{
                  position: "absolute",
                  inset: 0,
                  background: "linear-gradient(90deg, transparent, rgba(255, 255, 255, 0.4), transparent)",
                  backgroundSize: "200px 100%",
                  backgroundRepeat: "no-repeat",
                  animation: `${KEYFRAMES.shimmer} ${TIMING.shimmer} linear infinite`,
                }}
              />
            )}
          </Box>
          <Box sx={{ display: "flex", alignItems: "center", justifyContent: "center", gap: 1, mt: 1 }}>
            {progress < 100 && <CircularProgress size={16} />}
            <Typography variant="body2" data-testid="completion-progress">
              {progressLabel(progress)}
            </Typography>
          </Box>
        </Box>

        <Box sx={{ display: "flex", gap: 1.5, ...reveal(3) }}>
          {STAGE_CONFIGS.map((c, i) => (
            <Box
              key={c.stage}
              data-testid="completion-stage-dot"
              data-state={dots[i]}
              sx={{
                width: 12,
                height: 12,
                borderRadius: "50%",
                bgcolor: DOT_COLOUR[dots[i]],
                animation: dots[i] === "current" ? pulse : undefined,
              }}
            />
          ))}
        </Box>

        {error && (
          <Alert severity="error" sx={{ width: "100%" }}>
            {error}
          </Alert>
        )}
      </Box>
    </BaseModal>
  );
}
