// The violation toasts and the explanation dialog, against the test service, for the end-to-end tests. Hooks
// (window.talvoro.test.securityToasts):
//   signIn(uuid, email)  signs in as the sign-in screen does, hands the token to the explanation service; answers it
//   violate(detail)      dispatches a securityViolation event as the orchestrator does
import "../src/index.css";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import SecurityToastManager from "../src/components/SecurityToastManager";
import ViolationExplanationModal from "../src/components/ViolationExplanationModal";
import { registerTestHooks } from "../src/platform/testHooks";
import { interviewApiService } from "../src/services/interviewApiService";
import { unifiedEvidenceService } from "../src/services/UnifiedEvidenceService";
import { violationExplanationService } from "../src/services/violationExplanationService";

function Page() {
  const [open, setOpen] = useState<{ id: string; type: string } | null>(null);
  return (
    <>
      <SecurityToastManager onExplanationRequest={(id, type) => setOpen({ id, type })} />
      <ViolationExplanationModal open={open !== null} violationId={open?.id} violationType={open?.type} onClose={() => setOpen(null)} />
    </>
  );
}

async function signIn(uuid: string, email: string): Promise<string> {
  const session = await interviewApiService.requestInterviewSession(uuid, email);
  if (!session.success || !session.token) throw new Error(session.error ?? "no token");
  await interviewApiService.setInterviewToken(session.token, uuid, email);
  // the toasts take the interview from the evidence service, as on the interview page
  unifiedEvidenceService.setInterviewContext(uuid);
  violationExplanationService.initialize(uuid, session.token);
  return session.token;
}

function violate(detail: Record<string, unknown>): void {
  document.dispatchEvent(new CustomEvent("securityViolation", { detail }));
}

createRoot(document.getElementById("root")!).render(<Page />);
if (!registerTestHooks("securityToasts", { signIn, violate })) {
  console.error("[security-toasts] ❌ Test hooks are off: run the testing executable with --automation");
}
