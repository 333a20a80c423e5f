// The sign-in form: e-mail, full name and access code, consent to monitoring, and the start of the interview.
// The fields are checked by the webview's own form validation (required, type="email") before a submission
// starts; the values go to the service as typed.
import PlayArrowIcon from "@mui/icons-material/PlayArrow";
import SportsEsportsIcon from "@mui/icons-material/SportsEsports";
import Alert from "@mui/material/Alert";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Checkbox from "@mui/material/Checkbox";
import Chip from "@mui/material/Chip";
import FormControlLabel from "@mui/material/FormControlLabel";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import {
  useCallback,
  useContext,
  useRef,
  useState,
  type ChangeEvent,
  type FormEvent,
  type KeyboardEvent,
  type MouseEvent,
} from "react";
import { useNavigate } from "react-router-dom";
import { DEVELOPMENT_IDENTITY, PRIVACY_POLICY_URL } from "../../constants/buildSettings";
import { KEYFRAMES } from "../../constants/designSystem";
import { UserContext, type UserContextType } from "../../contexts/UserContext";
import { openExternalUrl } from "../../platform/opener";
import { interviewApiService } from "../../services/interviewApiService";
import { useAutoFill } from "./autoFill";

export const CONSENT_REQUIRED_TEXT = "You must accept the Terms and Conditions to proceed";
export const INVALID_CODE_TEXT = "Invalid access code";
export const UNEXPECTED_ERROR_TEXT = "An error occurred. Please try again.";
const NO_CONTEXT_TEXT = "UserContext must be used within a UserContext.Provider";

function useUserContext(): UserContextType {
  const context = useContext(UserContext);
  if (!context) throw new Error(NO_CONTEXT_TEXT);
  return context;
}

const entrance = (mounted: boolean, frames: string, ms: number) =>
  mounted ? { animation: `${frames} ${ms}ms ease-out both` } : { opacity: 0 };

async function openPrivacyPolicy() {
  try {
    await openExternalUrl(PRIVACY_POLICY_URL);
  } catch (error) {
    console.error("Failed to open privacy policy:", error);
  }
}

export interface LoginFormProps {
  /** Set right after the screen's first render; starts the entrance animations. */
  mounted: boolean;
}

export default function LoginForm({ mounted }: LoginFormProps) {
  const { setValidatedUser } = useUserContext();
  const navigate = useNavigate();
  const form = useRef<HTMLFormElement>(null);

  const [email, setEmail] = useState("");
  const [name, setName] = useState("");
  const [inviteCode, setInviteCode] = useState("");
  const [termsAccepted, setTermsAccepted] = useState(false);
  const [isSubmitting, setIsSubmitting] = useState(false);
  const [error, setError] = useState("");
  const [codeAutoFilled, setCodeAutoFilled] = useState(false);
  // The state above changes only at the next render; this stops a second submission in the same moment.
  const submitting = useRef(false);

  useAutoFill({
    fillFromInvitation: (code) => {
      setInviteCode(code);
      setCodeAutoFilled(true);
    },
    fillCode: setInviteCode,
    fillForDevelopment: (code) => {
      setEmail(DEVELOPMENT_IDENTITY.email);
      setName(DEVELOPMENT_IDENTITY.name);
      setInviteCode(code);
      setTermsAccepted(true);
    },
    submit: () => form.current?.requestSubmit(),
  });

  const edit = (set: (value: string) => void) => (event: ChangeEvent<HTMLInputElement>) => {
    set(event.target.value);
    setError("");
  };

  const handleSubmit = useCallback(
    async (event: FormEvent<HTMLFormElement>) => {
      event.preventDefault();
      if (submitting.current) return;
      submitting.current = true;
      setIsSubmitting(true);
      try {
        if (!termsAccepted) {
          setError(CONSENT_REQUIRED_TEXT);
          return;
        }
        setError("");
        try {
          const result = await interviewApiService.validateAccessCode({ email, name, inviteCode });
          if (result.success && result.interview) {
            setValidatedUser({ email, name, inviteCode, interview: result.interview });
            navigate("/interview");
          } else {
            setError(result.error || INVALID_CODE_TEXT);
          }
        } catch (failure) {
          console.error("Error validating code:", failure);
          setError(UNEXPECTED_ERROR_TEXT);
        }
      } finally {
        submitting.current = false;
        setIsSubmitting(false);
      }
    },
    [email, name, inviteCode, termsAccepted, setValidatedUser, navigate],
  );

  // The words open the policy; they sit inside the consent label, whose click would toggle the box.
  const onPolicyClick = (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    void openPrivacyPolicy();
  };
  const onPolicyKey = (event: KeyboardEvent) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    event.stopPropagation();
    void openPrivacyPolicy();
  };

  const disabled = isSubmitting || !termsAccepted;

  return (
    <Box
      component="form"
      ref={form}
      onSubmit={handleSubmit}
      aria-label="Sign in"
      sx={{ width: "100%", maxWidth: 400, display: "flex", flexDirection: "column", gap: 2, textAlign: "left" }}
    >
      {error && (
        <Alert severity="error" sx={{ borderRadius: "8px" }}>
          {error}
        </Alert>
      )}

      <TextField
        label="Email Address"
        type="email"
        name="email"
        autoComplete="email"
        required
        fullWidth
        value={email}
        onChange={edit(setEmail)}
        sx={entrance(mounted, KEYFRAMES.slideInRight, 2200)}
      />
      <TextField
        label="Full Name"
        name="name"
        autoComplete="name"
        required
        fullWidth
        value={name}
        onChange={edit(setName)}
        sx={entrance(mounted, KEYFRAMES.slideInRight, 2400)}
      />
      <Box sx={entrance(mounted, KEYFRAMES.slideInRight, 2600)}>
        <TextField
          label="Interview Access Code"
          name="inviteCode"
          autoComplete="off"
          required
          fullWidth
          value={inviteCode}
          onChange={edit(setInviteCode)}
        />
        {codeAutoFilled && (
          <Chip label="Auto-filled from invitation link" color="success" size="small" variant="outlined" sx={{ mt: 1 }} />
        )}
      </Box>

      <Box sx={entrance(mounted, KEYFRAMES.slideInRight, 2700)}>
        <FormControlLabel
          sx={{ alignItems: "flex-start", mr: 0 }}
          control={
            <Checkbox
              checked={termsAccepted}
              onChange={(event) => {
                setTermsAccepted(event.target.checked);
                setError("");
              }}
              sx={{ pt: 0.5 }}
            />
          }
          label={
            <Typography component="span" sx={{ fontSize: "14px", color: "#444" }}>
              I consent to interview monitoring and agree to the{" "}
              <Box
                component="span"
                role="link"
                tabIndex={0}
                onClick={onPolicyClick}
                onKeyDown={onPolicyKey}
                sx={{ color: "#667eea", fontWeight: 600, cursor: "pointer", textDecoration: "underline" }}
              >
                Terms and Privacy Policy
              </Box>
            </Typography>
          }
        />
        <Typography sx={{ mt: 0.5, ml: 4, fontSize: "12px", color: "#666" }}>
          📊 We monitor: typing patterns, screen recording, webcam screenshots, and security events during your
          interview. ⏰ All data automatically deletes within 30 days.
        </Typography>
      </Box>

      <Box sx={entrance(mounted, KEYFRAMES.fadeInUp, 2800)}>
        <Button
          type="submit"
          fullWidth
          variant="contained"
          disabled={disabled}
          startIcon={<PlayArrowIcon />}
          aria-label="Begin proctored interview session"
          sx={{
            py: 1.5,
            borderRadius: "10px",
            textTransform: "none",
            fontWeight: 700,
            fontSize: "16px",
            color: "#fff",
            background: "linear-gradient(135deg, #2A8FF7 0%, #667eea 100%)",
            "&.Mui-disabled": { background: "#bdbdbd", color: "#f5f5f5" },
          }}
        >
          {isSubmitting ? "Validating Access..." : "Begin Proctored Interview"}
        </Button>
      </Box>

      <Box sx={{ mt: 1, textAlign: "center", ...entrance(mounted, KEYFRAMES.fadeInUp, 3000) }}>
        <Typography sx={{ fontSize: "14px", color: "#666", mb: 1 }}>Want to explore the interface first?</Typography>
        <Button
          type="button"
          variant="outlined"
          disabled={isSubmitting}
          startIcon={<SportsEsportsIcon />}
          aria-label="Try playground mode without signing in"
          onClick={() => navigate("/playground")}
          sx={{
            textTransform: "none",
            fontWeight: 600,
            borderRadius: "10px",
            color: "#764ba2",
            borderColor: "#764ba2",
            "&:hover": { borderColor: "#5e35b1", background: "rgba(118,75,162,0.06)" },
          }}
        >
          Try Playground Mode
        </Button>
        <Typography aria-live="polite" sx={{ mt: 1, fontSize: "12px", color: "#888" }}>
          No login required • Full editor access • Proctoring disabled
        </Typography>
      </Box>
    </Box>
  );
}
