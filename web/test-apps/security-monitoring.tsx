// The security orchestrator alone, with process monitoring on, for the end-to-end tests of the page's checks
// against the real native monitors. The recording is a stand-in of this page that always starts (the real one
// needs a capture the tests do not exercise here); violations stay in memory, so nothing leaves the program.
// Its hooks:
//   window.talvoro.test.security
//     start(uuid)           starts monitoring; answers the start's result
//     stop()                stops monitoring
//     events()              the `securityViolation` events so far: {at (Unix ms), detail}
//     recordingCalls()      the stand-in recording's calls, in order ("start", "stop")
//     now()                 the page's time (Unix ms)
//   window.talvoro.test.scheduler
//     runCycleNow(name)     runs the cycle once under its tasks' intervals (the timers keep running)
//     status()              the scheduler's status
import { registerTestHooks } from "../src/platform/testHooks";
import { SecurityOrchestrator } from "../src/services/security/SecurityOrchestrator";
import type { EvidenceControl, RecordingControl } from "../src/services/security/collaborators";
import type { SecurityViolation } from "../src/services/security/types";
import { monitoringScheduler } from "../src/services/security/timers/MonitoringScheduler";

const recordingCalls: string[] = [];
const recording: RecordingControl = {
  async startContinuousRecording() {
    recordingCalls.push("start");
    return { success: true };
  },
  async stopContinuousRecording() {
    recordingCalls.push("stop");
    return { success: true };
  },
};

const filed: SecurityViolation[] = [];
let interviewUuid: string | null = null;
const evidence: EvidenceControl = {
  recordViolation(violation) {
    filed.push(violation);
    return `violation_${violation.timestamp}_${filed.length}`;
  },
  getViolations: () => filed.slice(),
  setInterviewContext(uuid) {
    interviewUuid = uuid;
  },
  clearInterviewContext() {
    interviewUuid = null;
  },
  getInterviewUuid: () => interviewUuid,
};

const orchestrator = new SecurityOrchestrator(
  { processMonitoringEnabled: true },
  { recording, evidence, scheduler: monitoringScheduler },
);

const seen: { at: number; detail: unknown }[] = [];
document.addEventListener("securityViolation", (event) => {
  seen.push({ at: Date.now(), detail: (event as CustomEvent).detail });
  document.getElementById("root")!.textContent = `${seen.length} violations`;
});

const security = {
  start: (uuid: string) => orchestrator.startMonitoring(uuid, "test-token"),
  stop: () => orchestrator.stopMonitoring(),
  events: () => seen.slice(),
  recordingCalls: () => recordingCalls.slice(),
  now: () => Date.now(),
};

const scheduler = {
  runCycleNow: (name: string) => monitoringScheduler.runCycleNow(name),
  status: () => monitoringScheduler.getStatus(),
};

if (!registerTestHooks("security", security) || !registerTestHooks("scheduler", scheduler)) {
  console.error("[security-monitoring] ❌ Test hooks are off: run the testing executable with --automation");
}
