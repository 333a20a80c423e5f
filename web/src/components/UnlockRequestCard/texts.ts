// The card's texts, per request status.
export type UnlockStatus = "none" | "pending" | "approved" | "denied";

export const MIN_REASON = 10;
export const MAX_REASON = 300;

export const PENDING_MESSAGE = "A request has already been submitted and is being reviewed by the hiring manager.";

/** The message line a status sets; "none" clears it. */
export const STATUS_MESSAGES: Record<UnlockStatus, string> = {
  none: "",
  pending: PENDING_MESSAGE,
  approved: "Your unlock request has been approved! You may now restart the interview.",
  denied: "Your unlock request was denied. Please contact the hiring team for assistance.",
};

export const TOO_SHORT = "Please provide a detailed explanation (minimum 10 characters)";
export const TOO_LONG = "Reason too long (maximum 300 characters)";
export const SUBMIT_FAILED = "Failed to submit request. Please try again.";
export const NETWORK_ERROR = "Network error. Please check your connection.";

// Answers of the service that mean a request is already waiting (matched in lower case).
export const DUPLICATE_MARKERS = ["already pending", "duplicate", "pending for this interview"];

export const BUTTON_LABELS: Record<UnlockStatus, string> = {
  none: "Submit Unlock Request",
  pending: "Request Already Submitted",
  approved: "Request Approved",
  denied: "Request Denied",
};
export const SUBMITTING_LABEL = "Submitting Request...";

export const INVALID_REASON_TOOLTIP = "Complete reason to enable (minimum 10 characters)";
export const STATUS_TOOLTIPS: Record<UnlockStatus, string> = {
  none: "",
  pending: "Request already submitted and pending review",
  approved: "Request already approved",
  denied: "Request was denied",
};

export const NOTICE_SEVERITY = {
  pending: "info",
  approved: "success",
  denied: "warning",
  none: "error",
} as const satisfies Record<UnlockStatus, "info" | "success" | "warning" | "error">;

export const FIELD_LABEL = "Detailed explanation for unlock request";
export const FIELD_PLACEHOLDER = [
  "Please provide a comprehensive explanation of what happened:",
  "",
  "• Technical issues (browser crash, network problems, etc.)",
  "• System errors or unexpected behavior",
  "• Hardware problems (computer restart, power issues)",
  "• Time when the issue occurred",
  "• What you were doing when it happened",
  "• Any error messages you saw",
  "",
  "The more detail you provide, the faster your request can be processed.",
].join("\n");
export const FIELD_HELP =
  "Your detailed explanation helps us process your request faster and ensures fair assessment";

export const POLICY = {
  heading: "🔒 Interview Security Policy",
  whyTitle: "Why can't I restart?",
  why:
    "Once you've seen interview questions, the assessment cannot be restarted for security and fairness reasons. " +
    "This prevents candidates from gaining unfair advantages by previewing questions.",
  nextTitle: "What happens next?",
  next: [
    "• Your request will be sent to the hiring manager",
    "• We'll note which questions you've already seen",
    "• The hiring manager may create a new interview with different questions",
    "• You'll receive an email notification when a decision is made",
  ],
  helpTitle: "Need immediate help?",
  help: " Contact the hiring team directly if you're experiencing technical difficulties.",
};

export const SUCCESS = {
  title: "Request Submitted Successfully",
  text:
    "Your unlock request has been sent to the hiring manager. They will review which questions you've seen and " +
    "may create a new interview with different questions. You'll receive an email notification when a decision " +
    "is made.",
};
