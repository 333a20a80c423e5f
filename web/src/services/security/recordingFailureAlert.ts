// The full-window alert that blocks the interview when the screen recording cannot start. The error text is
// shown as plain text: it may come from anywhere below.

export interface RecordingFailureAlertOptions {
  /** The support address of the mail link; the build's setting by default. */
  supportEmail?: string;
  now?: () => number;
  /** Opens the mail link; window.open by default. */
  open?: (url: string, target: string) => void;
}

export const RECORDING_FAILURE_ALERT_ID = "recording-failure-alert";

function element<K extends keyof HTMLElementTagNameMap>(tag: K, style: string, text?: string): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  el.style.cssText = style;
  if (text !== undefined) el.textContent = text;
  return el;
}

export function supportMailLink(supportEmail: string, error: string): string {
  const body = encodeURIComponent(`Video recording failed with error: ${error}`);
  return `mailto:${encodeURIComponent(supportEmail).replace(/%40/g, "@")}?subject=Recording%20Failed&body=${body}`;
}

/** Shows the alert (replacing one already shown) and announces it with `recordingFailureAlert`. */
export function showRecordingFailureAlert(error: string, options: RecordingFailureAlertOptions = {}): HTMLElement {
  const supportEmail = options.supportEmail ?? __TALVORO_SUPPORT_EMAIL__;
  const now = options.now ?? (() => Date.now());
  const open = options.open ?? ((url: string, target: string) => void window.open(url, target));

  document.getElementById(RECORDING_FAILURE_ALERT_ID)?.remove();

  const overlay = element(
    "div",
    "position: fixed; top: 0; left: 0; width: 100vw; height: 100vh; background: rgba(0, 0, 0, 0.9); z-index: 10000;" +
      " display: flex; align-items: center; justify-content: center;",
  );
  overlay.id = RECORDING_FAILURE_ALERT_ID;
  const dialog = element(
    "div",
    "background: white; border-radius: 12px; padding: 32px; max-width: 500px; text-align: center;" +
      " box-shadow: 0 10px 40px rgba(0, 0, 0, 0.5);",
  );
  const details = element("div", "background: #f3f4f6; border-radius: 8px; padding: 12px; margin: 16px 0; text-align: left;");
  details.append(element("strong", "display: block; margin-bottom: 4px;", "Error Details:"), element("div", "word-break: break-word;", error));

  const button = "margin: 8px; padding: 12px 24px; border: none; border-radius: 8px; cursor: pointer; font-size: 16px;";
  const retry = element("button", `${button} background: #2563eb; color: white;`, "Retry");
  retry.id = "retry-recording-btn";
  retry.type = "button";
  const contact = element("button", `${button} background: #6b7280; color: white;`, "Contact Support");
  contact.id = "contact-support-btn";
  contact.type = "button";

  dialog.append(
    element("div", "font-size: 48px; margin-bottom: 16px;", "🚨"),
    element("h2", "margin: 0 0 16px; color: #dc2626;", "Interview Cannot Start"),
    element("p", "margin: 0; color: #374151;", "Video recording failed to initialize. This is required for proctored interviews."),
    details,
    element("p", "margin: 0 0 16px; color: #374151;", "Please ensure your camera permissions are enabled and try again."),
    retry,
    contact,
  );
  overlay.append(dialog);

  retry.addEventListener("click", () => {
    overlay.remove();
    document.dispatchEvent(new CustomEvent("retryRecording", { detail: { error } }));
  });
  contact.addEventListener("click", () => open(supportMailLink(supportEmail, error), "_blank"));

  document.body.append(overlay);
  document.dispatchEvent(new CustomEvent("recordingFailureAlert", { detail: { error, timestamp: now() } }));
  console.error("🚨 BLOCKING INTERVIEW: Video recording failed");
  return overlay;
}
