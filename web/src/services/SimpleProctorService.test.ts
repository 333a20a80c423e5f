import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  SCREEN_LOSS_REASON,
  SimpleProctorService,
  appSwitchKeys,
  type ProctorEvent,
  type RecordingStateLike,
  type RecordingStateSource,
} from "./SimpleProctorService";

const UUID = "5b0c8f3e-7d1a-4e2b-9c6f-1a2b3c4d5e6f";
const DOM_EVENTS = ["proctorEvent", "streamLoss", "interviewLocked", "interviewUnlocked", "proctorSessionSummary"];

interface Seen {
  name: string;
  at: number;
  detail: any;
}

// The recording's state as the service reads it, switched by the test; counts the reads.
function fakeRecording(isRecording = true) {
  const state = { isRecording, reads: 0 };
  const read = (): RecordingStateLike => {
    state.reads += 1;
    return { isRecording: state.isRecording };
  };
  return { state, read };
}

let seen: Seen[] = [];
const listener = (e: Event) => seen.push({ name: e.type, at: Date.now(), detail: (e as CustomEvent).detail });
const named = (name: string) => seen.filter((s) => s.name === name);
const logged = (type: string) => named("proctorEvent").map((s) => s.detail.event as ProctorEvent).filter((e) => e.type === type);

let services: SimpleProctorService[] = [];
function service(recording: { read: RecordingStateSource } = fakeRecording(), options = {}) {
  const made = new SimpleProctorService({ recordingState: recording.read, ...options });
  services.push(made);
  return made;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  seen = [];
  for (const name of DOM_EVENTS) document.addEventListener(name, listener);
});

afterEach(() => {
  for (const made of services) made.stopSession();
  services = [];
  for (const name of DOM_EVENTS) document.removeEventListener(name, listener);
  vi.useRealTimers();
});

const loss = (name = "recordingStreamLoss") =>
  document.dispatchEvent(
    new CustomEvent(name, { detail: { service: "VideoRecordingService", timestamp: Date.now(), wasRecording: true } }),
  );

describe("the session", () => {
  it("logs focus, visibility and its own start, each as a proctorEvent with the interview", async () => {
    const proctor = service();
    await proctor.startSession(UUID);
    window.dispatchEvent(new Event("blur"));
    window.dispatchEvent(new Event("focus"));
    document.dispatchEvent(new Event("visibilitychange"));

    const events = named("proctorEvent");
    expect(events.every((e) => e.detail.interviewUuid === UUID)).toBe(true);
    expect(events.map((e) => [e.detail.event.type, e.detail.event.data])).toEqual([
      ["camera_status", { active: true, source: "coordinated_services" }],
      ["focus_change", { focused: false }],
      ["focus_change", { focused: true }],
      ["tab_switch", { visible: true, visibilityState: "visible" }],
    ]);
    expect(events[1].detail.event.timestamp).toBe(Date.now());
    expect(proctor.getSessionStatus()).toEqual({
      active: true, interviewUuid: UUID, duration: 0, isRecording: true, eventCount: 4, isLocked: false,
      lockReason: "", cameraActive: true, screenActive: true,
    });
  });

  it("counts app-switching shortcuts without stopping the key press", async () => {
    const table: [KeyboardEventInit, string | null][] = [
      [{ key: "Tab", altKey: true }, "Alt+Tab"],
      [{ key: "Tab", metaKey: true }, "Cmd+Tab"],
      [{ key: "Tab", metaKey: true, altKey: true }, "Cmd+Alt+Tab"],
      [{ key: "Escape", altKey: true }, "Alt+Escape"],
      [{ key: "`", code: "Backquote", metaKey: true }, "Cmd+`"],
      [{ key: "Tab" }, null],
      [{ key: "Tab", ctrlKey: true }, null],
      [{ key: "Escape", metaKey: true }, null],
      [{ key: "`", code: "Backquote", altKey: true }, null],
      [{ key: "a", altKey: true, metaKey: true }, null],
    ];
    const proctor = service();
    await proctor.startSession(UUID);
    for (const [init, keys] of table) {
      const press = new KeyboardEvent("keydown", { ...init, cancelable: true, bubbles: true });
      const before = logged("screen_activity").length;
      document.dispatchEvent(press);
      expect(press.defaultPrevented).toBe(false);
      const added = logged("screen_activity").slice(before);
      expect(added.map((e) => e.data.keys), JSON.stringify(init)).toEqual(keys === null ? [] : [keys]);
      expect(appSwitchKeys(press)).toBe(keys);
    }
    expect(logged("screen_activity")[0].data).toEqual({ type: "app_switch_shortcut", keys: "Alt+Tab" });
  });

  it("listens once after a second start, which replaces the session and its health check", async () => {
    const recording = fakeRecording();
    const proctor = service(recording);
    await proctor.startSession("first");
    await proctor.startSession(UUID);
    seen = [];
    window.dispatchEvent(new Event("focus"));
    expect(logged("focus_change")).toHaveLength(1);
    expect(proctor.getSessionStatus()).toMatchObject({ interviewUuid: UUID, eventCount: 2 });

    await vi.advanceTimersByTimeAsync(2000);
    expect(recording.state.reads).toBe(1); // one health check, not two
    proctor.stopSession();
    expect(named("proctorSessionSummary")).toHaveLength(1);
    const reads = recording.state.reads;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(recording.state.reads).toBe(reads);
  });

  it("keeps the last 1000 events and shows the last 50", async () => {
    const proctor = service();
    await proctor.startSession(UUID);
    for (let i = 0; i < 1000; i++) window.dispatchEvent(new Event(i % 2 ? "focus" : "blur"));
    const events = proctor.getRecentEvents();
    expect(events).toHaveLength(50);
    expect(proctor.getSessionStatus()).toMatchObject({ eventCount: 1000 }); // the start's event went
    expect(events[49].data).toEqual({ focused: true });

    proctor.stopSession();
    const [summary] = named("proctorSessionSummary");
    expect(summary.detail.totalEvents).toBe(1000);
    expect(proctor.getRecentEvents()).toEqual([]);
  });
});

describe("the stop", () => {
  it("logs the camera off before the summary and leaves the lock flag set", async () => {
    const proctor = service();
    await proctor.startSession(UUID);
    window.dispatchEvent(new Event("blur"));
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", altKey: true }));
    document.dispatchEvent(new Event("visibilitychange"));
    loss();
    proctor.lockInterview("Manual lock");
    proctor.unlockInterview();
    proctor.lockInterview("Manual lock");
    await vi.advanceTimersByTimeAsync(1500);
    proctor.stopSession();

    const order = seen.map((s) => (s.name === "proctorEvent" ? s.detail.event.type : s.name));
    expect(order.slice(-2)).toEqual(["camera_status", "proctorSessionSummary"]);
    expect(logged("camera_status").at(-1)!.data).toEqual({ active: false });
    const [summary] = named("proctorSessionSummary");
    expect(summary.detail).toEqual({
      interviewUuid: UUID,
      duration: 1500,
      totalEvents: 9,
      eventSummary: {
        focusChanges: 1, tabSwitches: 1, appSwitchShortcuts: 1, cameraIssues: 1, streamLosses: 1,
        cameraStreamLosses: 0, screenStreamLosses: 1, interviewLocks: 2, interviewUnlocks: 1,
      },
    });

    expect(proctor.isLocked()).toBe(true);
    expect(proctor.getLockReason()).toBe("Manual lock");
    expect(proctor.getSessionStatus()).toEqual({ active: false, isLocked: false, lockReason: "" });
    expect(proctor.isScreenRecordingActive()).toBe(false);

    // Without a session: nothing is logged, and the events carry no interview.
    seen = [];
    window.dispatchEvent(new Event("focus"));
    proctor.unlockInterview();
    expect(named("proctorEvent")).toEqual([]);
    expect(named("interviewUnlocked").map((s) => s.detail)).toEqual([
      { previousReason: "Manual lock", timestamp: Date.now() },
    ]);
    proctor.stopSession(); // a second stop does nothing
    expect(named("proctorSessionSummary")).toEqual([]);
  });

  it("cancels every pending lock timer", async () => {
    const recording = fakeRecording(false);
    const proctor = service(recording);
    await proctor.startSession(UUID);
    proctor.markRecordingStarted();
    await vi.advanceTimersByTimeAsync(4000); // two ticks: two losses, two lock timers
    expect(named("streamLoss")).toHaveLength(2);
    const reads = recording.state.reads;
    proctor.stopSession();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(named("interviewLocked")).toEqual([]);
    expect(recording.state.reads).toBe(reads); // the timers never fired
    expect(proctor.isLocked()).toBe(false);
  });

  it("ignores state reads that were under way when the session stopped", async () => {
    // Reads answered by the test: a lock timer's and a health check's, both waiting when the stop comes.
    const waiting: ((state: RecordingStateLike) => void)[] = [];
    const slow = service({ read: () => new Promise<RecordingStateLike>((r) => waiting.push(r)) });
    await slow.startSession(UUID);
    loss();
    await vi.advanceTimersByTimeAsync(5000); // health checks at 2 s and 4 s, the lock timer at 5 s
    slow.stopSession();
    for (const answer of waiting.splice(0)) answer({ isRecording: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(named("interviewLocked")).toEqual([]);

    seen = [];
    await slow.startSession(UUID);
    slow.lockInterview(SCREEN_LOSS_REASON);
    await vi.advanceTimersByTimeAsync(2000);
    slow.stopSession();
    for (const answer of waiting.splice(0)) answer({ isRecording: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(named("interviewUnlocked")).toEqual([]);
    expect(slow.isLocked()).toBe(true);
  });
});

describe("the stream-loss lock", () => {
  it("handles a recording's loss event at once, within the start grace, and locks 5 s later", async () => {
    for (const name of ["recordingStreamLoss", "fullRecordingStreamLoss"]) {
      seen = [];
      const recording = fakeRecording(true);
      const proctor = service(recording);
      await proctor.startSession(UUID);
      await vi.advanceTimersByTimeAsync(1000);
      recording.state.isRecording = false;
      loss(name);
      expect(named("streamLoss").map((s) => s.detail)).toEqual([
        { interviewUuid: UUID, streamType: "screen", timestamp: Date.now(), cameraActive: true, screenActive: true },
      ]);
      expect(logged("stream_loss")[0].data).toEqual({ streamType: "screen", timestamp: Date.now(), wasRecording: true });

      const lossAt = Date.now();
      await vi.advanceTimersByTimeAsync(4999);
      expect(named("interviewLocked")).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(named("interviewLocked").map((s) => [s.at - lossAt, s.detail])).toEqual([
        [5000, { interviewUuid: UUID, reason: SCREEN_LOSS_REASON, timestamp: Date.now() }],
      ]);
      expect(logged("interview_locked")[0].data).toEqual({
        reason: SCREEN_LOSS_REASON, timestamp: Date.now(), cameraActive: true, screenActive: true,
      });
      expect(proctor.isLocked()).toBe(true);
      proctor.stopSession();
    }
  });

  it("lets the health check ignore a stopped recording for 10 s, unless the recording was marked started", async () => {
    const waits = fakeRecording(false);
    const proctor = service(waits);
    await proctor.startSession(UUID);
    await vi.advanceTimersByTimeAsync(8000);
    expect(waits.state.reads).toBe(4);
    expect(named("streamLoss")).toEqual([]);
    await vi.advanceTimersByTimeAsync(2000); // 10 s: the grace is over
    expect(named("streamLoss").map((s) => s.at - 1_700_000_000_000)).toEqual([10_000]);
    proctor.stopSession();

    seen = [];
    const marked = service(fakeRecording(false));
    await marked.startSession(UUID);
    const start = Date.now();
    marked.markRecordingStarted();
    await vi.advanceTimersByTimeAsync(2000);
    expect(named("streamLoss").map((s) => s.at - start)).toEqual([2000]);
  });

  it("gives no lock when the recording is back within 5 s, and unlocks within 2 s when it is back later", async () => {
    const recording = fakeRecording(true);
    const proctor = service(recording);
    await proctor.startSession(UUID);
    proctor.markRecordingStarted();
    await vi.advanceTimersByTimeAsync(1000);
    recording.state.isRecording = false;
    await vi.advanceTimersByTimeAsync(1000); // the tick at 2 s sees it
    expect(named("streamLoss")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(4900);
    recording.state.isRecording = true;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(named("interviewLocked")).toEqual([]);
    // The ticks at 4 s and 6 s each handled the loss again; their timers found the recording back.
    expect(named("streamLoss")).toHaveLength(3);

    seen = [];
    recording.state.isRecording = false;
    await vi.advanceTimersByTimeAsync(2000 + 5000);
    const [lock] = named("interviewLocked");
    expect(lock.detail.reason).toBe(SCREEN_LOSS_REASON);
    await vi.advanceTimersByTimeAsync(300);
    recording.state.isRecording = true;
    const backAt = Date.now();
    await vi.advanceTimersByTimeAsync(2000);
    const unlocks = named("interviewUnlocked");
    expect(unlocks).toHaveLength(1);
    expect(unlocks[0].at - backAt).toBeLessThanOrEqual(2000);
    expect(unlocks[0].detail).toEqual({ interviewUuid: UUID, previousReason: SCREEN_LOSS_REASON, timestamp: unlocks[0].at });
    expect(proctor.isLocked()).toBe(false);
  });

  it("locks again at every tick while the recording stays off", async () => {
    const proctor = service(fakeRecording(false));
    await proctor.startSession(UUID);
    proctor.markRecordingStarted();
    await vi.advanceTimersByTimeAsync(2000 + 5000 + 4000);
    const locks = named("interviewLocked");
    expect(locks.map((s) => s.at - locks[0].at)).toEqual([0, 2000, 4000]);
    expect(new Set(locks.map((s) => s.detail.reason))).toEqual(new Set([SCREEN_LOSS_REASON]));
    expect(console.log).toHaveBeenCalledWith("Interview already locked, updating reason");
  });

  it("unlocks by itself only for a stream-loss reason", async () => {
    const table: [string, boolean][] = [
      [SCREEN_LOSS_REASON, true],
      ["Camera stream interrupted", true],
      ["Camera access was revoked", true],
      ["camera access was revoked", false],
      ["Multiple monitors detected", false],
    ];
    for (const [reason, unlocks] of table) {
      seen = [];
      const proctor = service(fakeRecording(true));
      await proctor.startSession(UUID);
      proctor.lockInterview(reason);
      await vi.advanceTimersByTimeAsync(2000);
      expect(named("interviewUnlocked").length, reason).toBe(unlocks ? 1 : 0);
      expect(proctor.isLocked(), reason).toBe(!unlocks);
      proctor.stopSession();
    }
  });

  it("unlocks without a lock, with an empty previous reason", async () => {
    const proctor = service();
    await proctor.startSession(UUID);
    proctor.unlockInterview();
    expect(named("interviewUnlocked").map((s) => s.detail)).toEqual([
      { interviewUuid: UUID, previousReason: "", timestamp: Date.now() },
    ]);
    expect(logged("interview_unlocked")[0].data).toEqual({
      previousReason: "", timestamp: Date.now(), cameraActive: true, screenActive: true,
    });
  });

  it("logs a failed read of the recording and checks again at the next tick", async () => {
    let fails = true;
    const read = () => (fails ? Promise.reject(new Error("module failed to load")) : { isRecording: false });
    const proctor = service({ read });
    await proctor.startSession(UUID);
    proctor.markRecordingStarted();
    await vi.advanceTimersByTimeAsync(2000);
    expect(console.warn).toHaveBeenCalledWith(
      "SimpleProctorService: Could not check VideoRecordingService status:",
      expect.any(Error),
    );
    expect(named("streamLoss")).toEqual([]);
    fails = false;
    await vi.advanceTimersByTimeAsync(2000);
    expect(named("streamLoss")).toHaveLength(1);
  });
});
