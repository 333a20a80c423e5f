// The overlay card on which a candidate asks the hiring manager to unlock an interview that cannot be started
// again, and which shows the state of an earlier request. Every text from the service is shown as plain text.
import { useEffect, useState } from "react";
import Alert from "@mui/material/Alert";
import AlertTitle from "@mui/material/AlertTitle";
import Box from "@mui/material/Box";
import Chip from "@mui/material/Chip";
import IconButton from "@mui/material/IconButton";
import TextField from "@mui/material/TextField";
import Tooltip from "@mui/material/Tooltip";
import Typography from "@mui/material/Typography";
import CheckCircleIcon from "@mui/icons-material/CheckCircle";
import CloseIcon from "@mui/icons-material/Close";
import LockOpenIcon from "@mui/icons-material/LockOpen";
import SendIcon from "@mui/icons-material/Send";
import AnimatedButton from "../ui/AnimatedButton";
import { COLORS, SPACING } from "../../constants/designSystem";
import { interviewApiService } from "../../services/interviewApiService";
import * as s from "./styles";
import {
  BUTTON_LABELS,
  DUPLICATE_MARKERS,
  FIELD_HELP,
  FIELD_LABEL,
  FIELD_PLACEHOLDER,
  INVALID_REASON_TOOLTIP,
  MAX_REASON,
  MIN_REASON,
  NETWORK_ERROR,
  NOTICE_SEVERITY,
  PENDING_MESSAGE,
  POLICY,
  STATUS_MESSAGES,
  STATUS_TOOLTIPS,
  SUBMITTING_LABEL,
  SUBMIT_FAILED,
  SUCCESS,
  TOO_LONG,
  TOO_SHORT,
  type UnlockStatus,
} from "./texts";

export type { UnlockStatus } from "./texts";

export interface UnlockRequestCardProps {
  interviewUuid: string;
  unlockStatus?: UnlockStatus;
  isStatusLoading?: boolean;
  onRequestSubmitted?: () => void;
  onClose?: () => void;
}

const validLength = (text: string) => text.length >= MIN_REASON && text.length <= MAX_REASON;

export default function UnlockRequestCard({
  interviewUuid,
  unlockStatus = "none",
  isStatusLoading = false,
  onRequestSubmitted,
  onClose,
}: UnlockRequestCardProps) {
  const [reason, setReason] = useState("");
  const [isSubmitting, setIsSubmitting] = useState(false);
  const [submitted, setSubmitted] = useState(false);
  const [message, setMessage] = useState("");
  const [hasPendingRequest, setHasPendingRequest] = useState(unlockStatus === "pending");

  useEffect(() => {
    if (unlockStatus === "pending") setHasPendingRequest(true);
    if (unlockStatus === "none") setHasPendingRequest(false);
    setMessage(STATUS_MESSAGES[unlockStatus]);
  }, [unlockStatus]);

  // The button looks at the text as typed; the submission at the trimmed text.
  const reasonValid = validLength(reason);
  const canSubmit = !isSubmitting && reasonValid && !hasPendingRequest && unlockStatus === "none";

  async function submit() {
    if (hasPendingRequest || unlockStatus === "pending") {
      setMessage(PENDING_MESSAGE);
      return;
    }
    const trimmed = reason.trim();
    if (trimmed.length < MIN_REASON) {
      setMessage(TOO_SHORT);
      return;
    }
    if (trimmed.length > MAX_REASON) {
      setMessage(TOO_LONG);
      return;
    }
    setIsSubmitting(true);
    setMessage("");
    try {
      const result = await interviewApiService.submitUnlockRequest(interviewUuid, trimmed);
      if (result.success) {
        setSubmitted(true);
        onRequestSubmitted?.();
        return;
      }
      const text = result.error || SUBMIT_FAILED;
      const lower = text.toLowerCase();
      if (DUPLICATE_MARKERS.some((marker) => lower.includes(marker))) {
        setHasPendingRequest(true);
        setMessage(PENDING_MESSAGE);
      } else {
        setMessage(text);
      }
    } catch (error) {
      console.error("[UnlockRequestCard] Unlock request failed:", error);
      setMessage(NETWORK_ERROR);
    } finally {
      setIsSubmitting(false);
    }
  }

  const label = isSubmitting ? SUBMITTING_LABEL : BUTTON_LABELS[unlockStatus];
  const tooltip = !reasonValid ? INVALID_REASON_TOOLTIP : STATUS_TOOLTIPS[unlockStatus];

  return (
    <Box sx={s.backdrop} role="presentation">
      <Box sx={s.card} role="dialog" aria-modal="true" aria-labelledby="unlock-request-title">
        {submitted ? (
          <Box sx={s.successView}>
            <CheckCircleIcon sx={{ fontSize: 64, color: COLORS.success.main, ...(s.pulse as object) }} />
            <Typography component="h2" variant="h5" sx={{ fontWeight: 700, my: SPACING.sm }}>
              {SUCCESS.title}
            </Typography>
            <Typography sx={{ color: COLORS.text.secondary, mb: SPACING.md }}>{SUCCESS.text}</Typography>
            <AnimatedButton variant="primary" animation="none" onClick={onClose}>
              Close
            </AnimatedButton>
          </Box>
        ) : (
          <>
            <Box sx={s.header}>
              <LockOpenIcon sx={{ color: COLORS.primary.main, ...(s.pulse as object) }} />
              <Typography id="unlock-request-title" component="h2" sx={s.title}>
                Request Interview Unlock
              </Typography>
              <IconButton aria-label="Close" onClick={onClose} sx={s.reveal(1)}>
                <CloseIcon />
              </IconButton>
            </Box>

            <Box sx={s.infoBox}>
              <Typography sx={{ fontWeight: 700, mb: SPACING.sm }}>{POLICY.heading}</Typography>
              <p>
                <strong>{POLICY.whyTitle}</strong> {POLICY.why}
              </p>
              <p>
                <strong>{POLICY.nextTitle}</strong>
                {POLICY.next.map((line) => (
                  <Box component="span" key={line} sx={{ display: "block" }}>
                    {line}
                  </Box>
                ))}
              </p>
              <p>
                <strong>{POLICY.helpTitle}</strong>
                {POLICY.help}
              </p>
            </Box>

            {!isStatusLoading && unlockStatus === "none" && (
              <Box sx={{ mb: SPACING.md, ...(s.reveal(3) as object) }}>
                <TextField
                  required
                  fullWidth
                  multiline
                  rows={4}
                  label={FIELD_LABEL}
                  placeholder={FIELD_PLACEHOLDER}
                  value={reason}
                  error={message !== ""}
                  onChange={(event) => {
                    setReason(event.target.value.slice(0, MAX_REASON));
                    setMessage("");
                  }}
                />
                <Box sx={s.fieldFooter}>
                  <span>{FIELD_HELP}</span>
                  <Chip
                    size="small"
                    label={`${reason.length}/${MAX_REASON}`}
                    color={reasonValid ? "success" : "default"}
                    sx={reason.length > 0 ? s.pulse : undefined}
                  />
                </Box>
              </Box>
            )}

            {isStatusLoading && (
              <Alert severity="info" sx={{ mb: SPACING.md }}>
                Checking unlock request status...
              </Alert>
            )}

            {!isStatusLoading && message !== "" && (
              <Alert severity={NOTICE_SEVERITY[unlockStatus]} sx={{ mb: SPACING.md }}>
                {unlockStatus === "pending" && <AlertTitle>Request Already Submitted</AlertTitle>}
                {unlockStatus === "approved" && <AlertTitle>Request Approved</AlertTitle>}
                {message}
                {unlockStatus === "pending" && (
                  <Box component="span" sx={{ display: "block", mt: SPACING.xs }}>
                    You&apos;ll receive an email notification once the hiring manager reviews your request.
                  </Box>
                )}
              </Alert>
            )}

            {!isStatusLoading && (
              <Tooltip title={tooltip}>
                {/* A disabled button fires no pointer events: the tooltip listens on its wrapper. */}
                <Box component="span" sx={{ display: "block", ...(s.reveal(4) as object) }}>
                  <AnimatedButton
                    fullWidth
                    variant="primary"
                    animation={isSubmitting ? "shimmer" : "none"}
                    disabled={!canSubmit}
                    onClick={() => void submit()}
                    endIcon={<SendIcon sx={canSubmit ? s.pulse : undefined} />}
                  >
                    {label}
                  </AnimatedButton>
                </Box>
              </Tooltip>
            )}
          </>
        )}
      </Box>
    </Box>
  );
}
