// A security session of the integration service against the test service, for the end-to-end tests: the real
// interview client, screenshot evidence and orchestrator (process monitoring on), with the orchestrator's
// continuous recording replaced by a stand-in that always starts (the real one needs a capture not exercised here).
// The violation toasts and the explanation dialog are mounted as on the interview page.
// Its hooks (window.talvoro.test.securityIntegration):
//   signIn(uuid, email)   signs in as the sign-in screen does, hands the token to the explanation service; answers it
//   start(uuid)           starts the security session (video off, evidence and alerts on); answers its result
//   stop()                stops it with force (the closing update)
//   violate(detail)       dispatches a securityViolation event as the orchestrator does
//   events()              the `securityViolation` events so far: {at (Unix ms), detail}
//   status()              the session's status
//   creates()             how often the session asked the interview client to create a proctor session
//   runCycleNow(name)     runs a monitoring cycle once under its tasks' intervals
//   sinceLastUpload(uuid) ms since the throttling last counted a violation upload of the interview (none: null);
//                         a toast within 5 s of it is not shown
import "../src/index.css";
import { createRoot } from "react-dom/client";
import { registerTestHooks } from "../src/platform/testHooks";
import { signIn, ToastsPage } from "./toastsRig";
import { clientThrottlingService } from "../src/services/ClientThrottlingService";
import { interviewApiService } from "../src/services/interviewApiService";
import { SecurityIntegrationService } from "../src/services/securityIntegrationService";
import { SecurityOrchestrator } from "../src/services/security/SecurityOrchestrator";
import type { RecordingControl } from "../src/services/security/collaborators";
import { monitoringScheduler } from "../src/services/security/timers/MonitoringScheduler";

const recording: RecordingControl = {
  startContinuousRecording: async () => ({ success: true }),
  stopContinuousRecording: async () => ({ success: true }),
};

let creates = 0;
const api = {
  createProctorSession: (...args: Parameters<typeof interviewApiService.createProctorSession>) => {
    creates += 1;
    return interviewApiService.createProctorSession(...args);
  },
  updateProctorSession: interviewApiService.updateProctorSession.bind(interviewApiService),
  sendSecurityAlert: interviewApiService.sendSecurityAlert.bind(interviewApiService),
  getCurrentInterviewUuid: interviewApiService.getCurrentInterviewUuid.bind(interviewApiService),
};

const service = new SecurityIntegrationService({
  api,
  orchestrator: new SecurityOrchestrator(
    { maxViolations: 100, performanceMode: false, processMonitoringEnabled: true, singleMonitorEnforced: true },
    { recording, scheduler: monitoringScheduler },
  ),
});

const seen: { at: number; detail: unknown }[] = [];
document.addEventListener("securityViolation", (event) => {
  seen.push({ at: Date.now(), detail: (event as CustomEvent).detail });
});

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
  creates: () => creates,
  runCycleNow: (name: string) => monitoringScheduler.runCycleNow(name),
  sinceLastUpload: (uuid: string) => {
    const last = clientThrottlingService.getSessionStats(uuid).lastViolationTime;
    return last ? Date.now() - last : null;
  },
};

createRoot(document.getElementById("root")!).render(<ToastsPage />);
if (!registerTestHooks("securityIntegration", hooks)) {
  console.error("[security-integration] ❌ Test hooks are off: run the testing executable with --automation");
}
