// Step 1's footer: the saved-answer note and the Previous / Next buttons.
import Box from "@mui/material/Box";
import CircularProgress from "@mui/material/CircularProgress";
import Typography from "@mui/material/Typography";
import AnimatedButton from "../../components/ui/AnimatedButton";
import { COLORS, SPACING } from "../../constants/designSystem";
import { messageOf } from "../../utils/errorMessage";
import { navigationButtons } from "./navigationButtons";
import { TAG } from "./pageContext";
import { currentQuestionOf, isLastQuestion, type PageStateHandle } from "./pageState";
import type { QuestionFlow } from "./questionFlow";

export interface QuestionNavigationProps {
  page: PageStateHandle;
  flow: QuestionFlow;
  currentLanguage: string;
}

const BLUE = "#2196F3";
const spinner = <CircularProgress size={16} color="inherit" />;

export default function QuestionNavigation({ page, flow }: QuestionNavigationProps) {
  const { state } = page;
  const question = currentQuestionOf(state);
  const saved = question !== null && state.answers[question.id] !== undefined;
  const { previous, next } = navigationButtons({
    isLoading: state.isLoading,
    isPaused: state.isInterviewPaused,
    isLocked: state.isInterviewLocked,
    navigationLoading: state.navigationLoading,
    navigationStage: state.navigationStage,
    isFirst: state.currentQuestionIndex === 0,
    isLast: isLastQuestion(state),
  });
  const report = (what: string) => (e: unknown) =>
    console.error(`${TAG} ❌ ${what} failed:`, messageOf(e));

  return (
    <Box sx={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: SPACING.md / 8, py: 1 }}>
      <Box>
        {saved && (
          <Typography variant="body2" sx={{ color: COLORS.success.main, fontWeight: 600 }}>
            Answer saved
          </Typography>
        )}
      </Box>
      <Box sx={{ display: "flex", gap: 2 }}>
        <AnimatedButton
          variant="ghost"
          animation="shimmer"
          staggerIndex={1}
          disabled={previous.disabled}
          startIcon={previous.busy ? spinner : undefined}
          onClick={() => void flow.previousQuestion().catch(report("Previous question"))}
          sx={{ minWidth: 160, color: BLUE, borderColor: BLUE }}
        >
          {previous.text}
        </AnimatedButton>
        <AnimatedButton
          variant="primary"
          animation="shimmer"
          staggerIndex={2}
          disabled={next.disabled}
          startIcon={next.busy ? spinner : undefined}
          onClick={() => void flow.nextQuestion().catch(report("Next question"))}
          sx={{ minWidth: 160 }}
        >
          {next.text}
        </AnimatedButton>
      </Box>
    </Box>
  );
}
