// What the test-only pages of the violation toasts share: the toasts and the explanation dialog mounted as on the
// interview page, and a sign-in as the sign-in screen does it.
import { useState } from "react";
import SecurityToastManager from "../src/components/SecurityToastManager";
import ViolationExplanationModal from "../src/components/ViolationExplanationModal";
import { interviewApiService } from "../src/services/interviewApiService";
import { unifiedEvidenceService } from "../src/services/UnifiedEvidenceService";
import { violationExplanationService } from "../src/services/violationExplanationService";

export function ToastsPage() {
  const [open, setOpen] = useState<{ id: string; type: string } | null>(null);
  return (
    <>
      <SecurityToastManager onExplanationRequest={(id, type) => setOpen({ id, type })} />
      <ViolationExplanationModal open={open !== null} violationId={open?.id} violationType={open?.type} onClose={() => setOpen(null)} />
    </>
  );
}

/** Signs in, hands the token to the explanation service; answers the token. */
export async function signIn(uuid: string, email: string): Promise<string> {
  const session = await interviewApiService.requestInterviewSession(uuid, email);
  if (!session.success || !session.token) throw new Error(session.error ?? "no token");
  await interviewApiService.setInterviewToken(session.token, uuid, email);
  // the toasts take the interview from the evidence service, as on the interview page
  unifiedEvidenceService.setInterviewContext(uuid);
  violationExplanationService.initialize(uuid, session.token);
  return session.token;
}
