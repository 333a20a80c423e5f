// The unlock request card alone, against the test service, for the end-to-end tests. Its hooks
// (window.talvoro.test.unlockCard):
//   signIn(uuid, email)  signs in as the sign-in screen does and keeps the token; answers it
//   show(props)          shows the card with these properties (interviewUuid, unlockStatus, isStatusLoading)
//   calls()              how often the card called onRequestSubmitted and onClose
import "../src/index.css";
import { createRoot } from "react-dom/client";
import UnlockRequestCard, { type UnlockRequestCardProps } from "../src/components/UnlockRequestCard";
import { registerTestHooks } from "../src/platform/testHooks";
import { interviewApiService } from "../src/services/interviewApiService";

type CardProps = Omit<UnlockRequestCardProps, "onRequestSubmitted" | "onClose">;

const root = createRoot(document.getElementById("root")!);
const calls = { submitted: 0, closed: 0 };

function show(props: CardProps): void {
  root.render(
    <UnlockRequestCard
      {...props}
      onRequestSubmitted={() => (calls.submitted += 1)}
      onClose={() => {
        calls.closed += 1;
        root.render(null);
      }}
    />,
  );
}

async function signIn(uuid: string, email: string): Promise<string> {
  const session = await interviewApiService.requestInterviewSession(uuid, email);
  if (!session.success || !session.token) throw new Error(session.error ?? "no token");
  await interviewApiService.setInterviewToken(session.token, uuid, email);
  return session.token;
}

if (!registerTestHooks("unlockCard", { signIn, show, calls: () => ({ ...calls }) })) {
  console.error("[unlock-request-card] ❌ Test hooks are off: run the testing executable with --automation");
}
