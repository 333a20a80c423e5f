// The violation toasts and the explanation dialog, against the test service, for the end-to-end tests. Hooks
// (window.talvoro.test.securityToasts):
//   signIn(uuid, email)  signs in as the sign-in screen does, hands the token to the explanation service; answers it
//   violate(detail)      dispatches a securityViolation event as the orchestrator does
import "../src/index.css";
import { createRoot } from "react-dom/client";
import { registerTestHooks } from "../src/platform/testHooks";
import { signIn, ToastsPage } from "./toastsRig";

function violate(detail: Record<string, unknown>): void {
  document.dispatchEvent(new CustomEvent("securityViolation", { detail }));
}

createRoot(document.getElementById("root")!).render(<ToastsPage />);
if (!registerTestHooks("securityToasts", { signIn, violate })) {
  console.error("[security-toasts] ❌ Test hooks are off: run the testing executable with --automation");
}
