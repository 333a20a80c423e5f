// What fills the sign-in form by itself when it is shown: an interview link that came before the sign-in, or
// the interview code the program was started with.
import { useEffect, useRef } from "react";
import { invoke } from "../../platform/native";
import { pageSettings } from "../../platform/pageSettings";

export const PENDING_INTERVIEW_KEY = "pendingInterview";
export const AUTO_SUBMIT_DELAY_MS = 1000;

/**
 * The development sign-in (identity, consent and submission on the candidate's behalf) runs only from the
 * development server or when the testing executable's page settings switch it on; one bundle serves both
 * executables, so it cannot depend on how the bundle was built.
 */
export function developmentSignInEnabled(): boolean {
  if (pageSettings()?.developmentSignIn === true) return true;
  return import.meta.env.DEV && import.meta.env.MODE === "development";
}

export interface AutoFillActions {
  /** A code from an interview link: the code field only, with the chip. */
  fillFromInvitation(code: string): void;
  /** A code from the program's start: the code field only. */
  fillCode(code: string): void;
  /** The development sign-in: identity, code and consent. */
  fillForDevelopment(code: string): void;
  /** Submits the form through the browser, so its own field validation runs first. */
  submit(): void;
}

/**
 * Runs once per mount of the form. Under StrictMode's second mount in development the same link is taken again
 * (its key is gone by then) and the delayed submission of the first mount is cancelled, so it happens once.
 */
export function useAutoFill(actions: AutoFillActions): void {
  const latest = useRef(actions);
  latest.current = actions;
  // The link taken at this mount: StrictMode's second run must not fall through to the program's code.
  const invitation = useRef<string | null>(null);

  useEffect(() => {
    let active = true;
    let timer: ReturnType<typeof setTimeout> | null = null;

    const stored = sessionStorage.getItem(PENDING_INTERVIEW_KEY);
    const pending = stored || invitation.current;
    if (pending) {
      invitation.current = pending;
      latest.current.fillFromInvitation(pending);
      if (stored !== null) sessionStorage.removeItem(PENDING_INTERVIEW_KEY);
      console.log("Protocol URL interview code detected, auto-filling form...");
      return;
    }

    const checkCode = async () => {
      let code: unknown;
      try {
        code = await invoke<string | null>("get_auto_interview_code");
      } catch (error) {
        console.log("get_auto_interview_code command not available:", error);
        return;
      }
      if (!active || typeof code !== "string" || code === "") return;
      if (!developmentSignInEnabled()) {
        console.log("Auto interview code detected, filling the access code...");
        latest.current.fillCode(code);
        return;
      }
      console.log("Auto interview code detected, auto-filling form...");
      latest.current.fillForDevelopment(code);
      timer = setTimeout(() => {
        timer = null;
        console.log("Auto-submitting login form...");
        latest.current.submit();
      }, AUTO_SUBMIT_DELAY_MS);
    };
    // Outside the application the call is refused like an unknown command.
    checkCode().catch((error: unknown) => console.error("Failed to check for auto interview code:", error));

    return () => {
      active = false;
      if (timer !== null) clearTimeout(timer);
    };
  }, []);
}
