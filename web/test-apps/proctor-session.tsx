// The page's proctor session alone, at its real periods, for the end-to-end tests of the stream-loss lock.
// The recording it watches is the screen recording service when this build carries it; with
// "?recording=switch" it is a flag of this page instead (the same state the service answers, without capture).
// Its hooks (window.talvoro.test.proctor):
//   recordingAvailable()   whether the build carries the screen recording service
//   startRecording()       starts the continuous recording; answers the page's time when asked (Unix ms)
//   stopRecording()        stops it; answers the page's time once stopped (Unix ms)
//   startSession(uuid)     starts the proctor session
//   markRecordingStarted() ends the session's start grace
//   stopSession()          stops the session
//   events()               the lock, unlock and stream-loss events so far: {name, at (Unix ms), detail}
import { SimpleProctorService, type RecordingStateLike } from "../src/services/SimpleProctorService";
import { registerTestHooks } from "../src/platform/testHooks";

interface RecordingResult {
  success?: boolean;
  error?: string;
}
interface RecordingService {
  getState(): RecordingStateLike;
  startContinuousRecording(): Promise<RecordingResult | void>;
  stopContinuousRecording(): Promise<RecordingResult | void>;
}

// A glob, so the page builds whether or not the recording service is in this tree.
const recordingModules = import.meta.glob<{ videoRecordingService: RecordingService }>(
  "../src/services/VideoRecordingService.ts",
);
const loadRecording = recordingModules["../src/services/VideoRecordingService.ts"];

const useSwitch = new URLSearchParams(location.search).get("recording") === "switch";
let switchedOn = false;

async function recording(): Promise<RecordingService> {
  if (!loadRecording) throw new Error("this build carries no screen recording service");
  return (await loadRecording()).videoRecordingService;
}

function checked(result: RecordingResult | void, what: string): void {
  if (result && result.success === false) throw new Error(`${what} failed: ${result.error ?? "no reason given"}`);
}

// The switch stands in for the service's state; otherwise the session reads the service itself.
const proctor = new SimpleProctorService(useSwitch ? { recordingState: () => ({ isRecording: switchedOn }) } : {});

const seen: { name: string; at: number; detail: unknown }[] = [];
for (const name of ["streamLoss", "interviewLocked", "interviewUnlocked"]) {
  document.addEventListener(name, (event) => {
    seen.push({ name, at: Date.now(), detail: (event as CustomEvent).detail });
    document.getElementById("root")!.textContent = `${seen.length} events, last: ${name}`;
  });
}

const hooks = {
  recordingAvailable: () => useSwitch || loadRecording !== undefined,
  async startRecording(): Promise<number> {
    const asked = Date.now();
    if (useSwitch) switchedOn = true;
    else checked(await (await recording()).startContinuousRecording(), "Starting the recording");
    return asked;
  },
  async stopRecording(): Promise<number> {
    if (useSwitch) switchedOn = false;
    else checked(await (await recording()).stopContinuousRecording(), "Stopping the recording");
    return Date.now();
  },
  startSession: (uuid: string) => proctor.startSession(uuid),
  markRecordingStarted: () => proctor.markRecordingStarted(),
  stopSession: () => proctor.stopSession(),
  events: () => seen.slice(),
};

if (!registerTestHooks("proctor", hooks)) {
  console.error("[proctor-session] ❌ Test hooks are off: run the testing executable with --automation");
}
