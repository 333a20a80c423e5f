// A security session of the integration service against the test service, for the end-to-end tests: the real
// interview client, screenshot evidence and orchestrator (process monitoring on), with the orchestrator's
// continuous recording replaced by a stand-in that always starts (the real one needs a capture not exercised here).
// Its hooks (window.talvoro.test.securityIntegration):
//   signIn(uuid, email)   signs in as the sign-in screen does; answers the token
//   start(uuid)           starts the security session (video off, evidence and alerts on); answers its result
//   stop()                stops it with force (the closing update)
//   violate(detail)       dispatches a securityViolation event as the orchestrator does
//   events()              the `securityViolation` events so far: {at (Unix ms), detail}
//   status()              the session's status
//   runCycleNow(name)     runs a monitoring cycle once under its tasks' intervals
import { registerTestHooks } from "../src/platform/testHooks";
import { interviewApiService } from "../src/services/interviewApiService";
import { SecurityIntegrationService } from "../src/services/securityIntegrationService";
import { SecurityOrchestrator } from "../src/services/security/SecurityOrchestrator";
import type { RecordingControl } from "../src/services/security/collaborators";
import { monitoringScheduler } from "../src/services/security/timers/MonitoringScheduler";
import { unifiedEvidenceService } from "../src/services/UnifiedEvidenceService";

const recording: RecordingControl = {
  startContinuousRecording: async () => ({ success: true }),
  stopContinuousRecording: async () => ({ success: true }),
};

const service = new SecurityIntegrationService({
  orchestrator: new SecurityOrchestrator(
    { maxViolations: 100, performanceMode: false, processMonitoringEnabled: true, singleMonitorEnforced: true },
    { recording, scheduler: monitoringScheduler },
  ),
});

const seen: { at: number; detail: unknown }[] = [];
document.addEventListener("securityViolation", (event) => {
  seen.push({ at: Date.now(), detail: (event as CustomEvent).detail });
  document.getElementById("root")!.textContent = `${seen.length} violations`;
});

async function signIn(uuid: string, email: string): Promise<string> {
  const session = await interviewApiService.requestInterviewSession(uuid, email);
  if (!session.success || !session.token) throw new Error(session.error ?? "no token");
  await interviewApiService.setInterviewToken(session.token, uuid, email);
  unifiedEvidenceService.setInterviewContext(uuid);
  return session.token;
}

const hooks = {
  signIn,
  start: (uuid: string) =>
    service.startSecuritySession({
      interviewUuid: uuid,
      enableVideoRecording: false,
      enableEvidenceCapture: true,
      enableRealTimeAlerts: true,
    }),
  stop: () => service.stopSecuritySession(true),
  violate: (detail: Record<string, unknown>) => {
    document.dispatchEvent(new CustomEvent("securityViolation", { detail }));
  },
  events: () => seen.slice(),
  status: () => service.getSessionStatus(),
  runCycleNow: (name: string) => monitoringScheduler.runCycleNow(name),
};

if (!registerTestHooks("securityIntegration", hooks)) {
  console.error("[security-integration] ❌ Test hooks are off: run the testing executable with --automation");
}
