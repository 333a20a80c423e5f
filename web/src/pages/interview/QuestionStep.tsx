// Step 1: the current question above the code editor, the network-loss banner, and the footer slot of the
// question flow. Editing goes to the page's content and to auto-save; while paused the editor is dimmed and
// takes no input.
import { Alert, Box, Chip, Paper, Typography } from "@mui/material";
import { useEffect, type CSSProperties, type ReactNode } from "react";
import LanguageSelector from "../../components/LanguageSelector";
import SimpleLanguageStatus from "../../components/SimpleLanguageStatus";
import UniversalCodeEditor from "../../components/editor/UniversalCodeEditor";
import type { PageContext } from "./pageContext";
import { currentQuestionOf, questionContentOf, questionCountOf, type InterviewPageState } from "./pageState";

export interface QuestionStepProps {
  ctx: PageContext;
  state: InterviewPageState;
  currentLanguage: string;
  onLanguageSelect: (language: string) => void;
  editorContainerStyle?: CSSProperties;
  /** The footer: the saved-answer note and the navigation buttons. */
  footer?: ReactNode;
}

function NetworkBanner({ state }: { state: InterviewPageState }) {
  const status = state.networkStatus;
  const count = status?.disconnectionCount ?? 0;
  return (
    <Alert
      severity="error"
      variant="filled"
      data-testid="network-alert"
      sx={{ mb: 2 }}
      action={
        status ? (
          <Typography variant="caption" sx={{ alignSelf: "center" }}>
            Connection quality: {status.connectionQuality}
          </Typography>
        ) : undefined
      }
    >
      <Typography sx={{ fontWeight: 700 }}>⚠️ Network Connection Lost</Typography>
      <Typography variant="body2">
        Your interview is paused. Please check your internet connection and wait for reconnection.
        {count > 1 ? ` (${count} disconnections so far)` : ""}
      </Typography>
    </Alert>
  );
}

export default function QuestionStep({ ctx, state, currentLanguage, onLanguageSelect, editorContainerStyle, footer }: QuestionStepProps) {
  const question = currentQuestionOf(state);
  const questionId = question?.id ?? null;
  const interviewUuid = state.interviewData?.uuid ?? "";

  // Entering the step, and every change of question, shows that question's answer or draft.
  const { update } = ctx.page;
  useEffect(() => {
    if (questionId === null) return;
    update((s) => ({ currentContent: questionContentOf(s, questionId) }));
  }, [update, questionId]);

  if (!question) return null;

  const onChange = (text: string) => {
    ctx.page.update({ currentContent: text });
    ctx.services.autoSave.onContentChange(interviewUuid, question.id, text, currentLanguage);
  };

  return (
    <Box sx={{ display: "flex", flexDirection: "column", gap: 2, contain: "layout style paint" }}>
      <Paper elevation={1} sx={{ p: 2, borderRadius: 2 }}>
        <Box sx={{ display: "flex", alignItems: "center", justifyContent: "space-between", gap: 2, mb: 1 }}>
          <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
            <Typography variant="h6" component="h2">
              Question {state.currentQuestionIndex + 1} of {questionCountOf(state)}
            </Typography>
            {state.draftAnswers[question.id] && (
              <Chip label="Draft Restored" size="small" variant="outlined" color="info" data-testid="draft-restored" />
            )}
          </Box>
          <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
            <LanguageSelector selectedLanguage={currentLanguage} onLanguageChange={onLanguageSelect} compact chipMode />
            <SimpleLanguageStatus compact />
          </Box>
        </Box>
        <Typography data-testid="question-content" sx={{ whiteSpace: "pre-wrap" }}>
          {question.content}
        </Typography>
      </Paper>

      {state.showNetworkAlert && <NetworkBanner state={state} />}

      <Box
        data-testid="editor-area"
        sx={{
          bgcolor: "#1e1e1e",
          borderRadius: 2,
          overflow: "hidden",
          opacity: state.isInterviewPaused ? 0.6 : 1,
          transition: "opacity 0.3s",
          pointerEvents: state.isInterviewPaused ? "none" : "auto",
        }}
        style={editorContainerStyle}
      >
        {/* One editor per question: the editor holds back an outside change of its text for a moment after a
            keystroke, and typing on in the next question within it would add to the previous answer. */}
        <UniversalCodeEditor
          key={question.id}
          value={state.currentContent}
          onChange={onChange}
          language={currentLanguage}
          height="100%"
          theme="dark"
          enableLsp
          placeholder=""
        />
      </Box>

      {footer}
    </Box>
  );
}
