// The dialog in which the candidate explains a violation within its ten minutes.
import { Alert, Box, Button, LinearProgress, TextField, Typography } from "@mui/material";
import { useEffect, useRef, useState } from "react";
import { COLORS } from "../../constants/designSystem";
import { violationExplanationService } from "../../services/violationExplanationService";
import { EXPLANATION_DEADLINE, EXPLANATION_MAX_LENGTH, messageFor } from "../../types/toastTypes";
import BaseModal from "../modal/BaseModal";

export interface ViolationExplanationModalProps {
  open: boolean;
  violationId: string | null | undefined;
  violationType: string | null | undefined;
  onClose: () => void;
  onSubmitted?: (violationId: string) => void;
  /** Tests hand in their own service and clock. */
  service?: Pick<
    typeof violationExplanationService,
    "getPendingExplanation" | "getTimeRemaining" | "updateExplanation" | "submitExplanation"
  >;
  now?: () => number;
  timers?: ModalTimers;
}

export interface ModalTimers {
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

const browserTimers: ModalTimers = {
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export const NETWORK_ERROR_TEXT = "Network error. Please check your connection and try again.";
export const DEADLINE_ERROR_TEXT = "Explanation deadline has expired (10 minutes).";

export function formatTime(ms: number): string {
  if (ms <= 0) return "0:00";
  const seconds = Math.ceil(ms / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

function errorText(error: string | undefined): string {
  if (error?.includes("after 3 attempts")) return NETWORK_ERROR_TEXT;
  if (error?.includes("deadline expired")) return DEADLINE_ERROR_TEXT;
  return error || "Failed to submit explanation";
}

export default function ViolationExplanationModal({
  open,
  violationId,
  violationType,
  onClose,
  onSubmitted,
  service = violationExplanationService,
  now = () => Date.now(),
  timers = browserTimers,
}: ViolationExplanationModalProps) {
  const [text, setText] = useState("");
  const [error, setError] = useState("");
  const [submitted, setSubmitted] = useState(false);
  const [expired, setExpired] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [remaining, setRemaining] = useState(0);
  // timers call the latest onClose, so that a parent's new callback does not restart them
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  // opening loads the stored state; closing resets it
  useEffect(() => {
    if (open && violationId) {
      const entry = service.getPendingExplanation(violationId);
      setText(entry?.explanation ?? "");
      setSubmitted(entry?.submitted ?? false);
    } else {
      setText("");
      setError("");
      setSubmitted(false);
      setExpired(false);
    }
  }, [open, violationId, service]);

  useEffect(() => {
    if (!open || !violationId) return;
    const tick = () => {
      const left = service.getTimeRemaining(violationId);
      setRemaining(left);
      if (left <= 0) setExpired(true);
    };
    tick();
    const timer = timers.setInterval(tick, 1000);
    return () => timers.clearInterval(timer);
  }, [open, violationId, service, timers]);

  useEffect(() => {
    if (!open || !expired) return;
    const timer = timers.setTimeout(() => onCloseRef.current(), 3000);
    return () => timers.clearTimeout(timer);
  }, [open, expired, timers]);

  // the close after a success, cancelled when the dialog goes away first
  const [closeAfterSuccess, setCloseAfterSuccess] = useState(false);
  useEffect(() => {
    if (!closeAfterSuccess) return;
    const timer = timers.setTimeout(() => {
      setCloseAfterSuccess(false);
      onCloseRef.current();
    }, 2000);
    return () => timers.clearTimeout(timer);
  }, [closeAfterSuccess, timers]);

  const row = messageFor(violationType);
  if (!violationId || !violationType || !row) return null;

  const entry = service.getPendingExplanation(violationId);
  const elapsed = entry ? now() - entry.violationTimestamp : EXPLANATION_DEADLINE;
  const progress = Math.min(100, Math.max(0, (elapsed / EXPLANATION_DEADLINE) * 100));
  const editable = !expired && !submitted;

  const change = (value: string) => {
    if (value.length > EXPLANATION_MAX_LENGTH) return; // ignored, not cut: the candidate sees nothing lost
    setText(value);
    setError("");
    service.updateExplanation(violationId, value);
  };

  const submit = async () => {
    if (!violationId || text.trim() === "") return;
    setSubmitting(true);
    setError("");
    try {
      const result = await service.submitExplanation(violationId);
      if (result.success) {
        setSubmitted(true);
        onSubmitted?.(violationId);
        setCloseAfterSuccess(true);
      } else {
        setError(errorText(result.error));
      }
    } catch {
      setError("Unexpected error. Please try again.");
    } finally {
      setSubmitting(false);
    }
  };

  const actions = editable ? (
    <>
      <Button onClick={onClose} disabled={submitting}>
        Cancel
      </Button>
      <Button variant="contained" onClick={submit} disabled={text.trim() === "" || submitting}>
        {submitting ? "Submitting..." : "Submit"}
      </Button>
    </>
  ) : (
    <Button onClick={onClose}>Close</Button>
  );

  return (
    <BaseModal open={open} onClose={onClose} title={`${row.icon} Add Explanation`} maxWidth="sm" fullWidth actions={actions}>
      <Box sx={{ minHeight: 300, display: "flex", flexDirection: "column", gap: 2 }}>
        <Typography variant="subtitle1" color="text.secondary">
          {row.title}
        </Typography>
        {expired ? (
          <Alert severity="error">Explanation deadline has expired</Alert>
        ) : submitted ? (
          <Alert severity="success">Explanation submitted successfully</Alert>
        ) : (
          <Box>
            <Typography variant="body2">Time remaining: {formatTime(remaining)}</Typography>
            <LinearProgress variant="determinate" value={progress} aria-label="time used" />
          </Box>
        )}
        {editable && (
          <>
            <TextField
              label="Your explanation"
              placeholder="Please explain the circumstances of this violation..."
              multiline
              rows={4}
              fullWidth
              value={text}
              onChange={(e) => change(e.target.value)}
              error={error !== ""}
              helperText={error || "Optional: Provide context for this security violation"}
            />
            <Typography
              variant="caption"
              data-testid="explanation-counter"
              sx={{ alignSelf: "flex-end", color: text.length >= EXPLANATION_MAX_LENGTH ? COLORS.error.main : "text.secondary" }}
            >
              {text.length}/{EXPLANATION_MAX_LENGTH}
            </Typography>
            <Alert severity="info">
              <Typography variant="body2" fontWeight={600}>
                Guidelines:
              </Typography>
              <Typography variant="body2">• Be honest and specific about what happened</Typography>
              <Typography variant="body2">• Explain any legitimate reasons for the violation</Typography>
              <Typography variant="body2">• Keep it concise (max {EXPLANATION_MAX_LENGTH})</Typography>
            </Alert>
          </>
        )}
      </Box>
    </BaseModal>
  );
}
