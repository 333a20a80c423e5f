// The page's local proctor session: it logs focus, visibility and app-switching shortcuts, watches the screen
// recording, and locks the interview when the recording is lost and does not come back within a grace period
// (and unlocks it once the recording runs again). It calls no service and no native command: everything it
// has to say goes out as DOM events on `document`. The interview page makes one instance and listens to
// `interviewLocked`, `interviewUnlocked` and `streamLoss`.

export type ProctorEventType =
  | "focus_change"
  | "tab_switch"
  | "screen_activity"
  | "camera_status"
  | "stream_loss"
  | "interview_locked"
  | "interview_unlocked";

export interface ProctorEvent {
  type: ProctorEventType;
  /** Unix ms, when it was logged */
  timestamp: number;
  data: Record<string, unknown>;
}

export interface ProctorSession {
  interviewUuid: string;
  isActive: boolean;
  /** Unix ms */
  startTime: number;
  events: ProctorEvent[];
}

export type StreamType = "screen" | "camera";

export interface ProctorEventSummary {
  focusChanges: number;
  tabSwitches: number;
  appSwitchShortcuts: number;
  cameraIssues: number;
  streamLosses: number;
  cameraStreamLosses: number;
  screenStreamLosses: number;
  interviewLocks: number;
  interviewUnlocks: number;
}

export type ProctorSessionStatus =
  | { active: false; isLocked: false; lockReason: "" }
  | {
      active: boolean;
      interviewUuid: string;
      duration: number;
      isRecording: boolean;
      eventCount: number;
      isLocked: boolean;
      lockReason: string;
      cameraActive: boolean;
      screenActive: boolean;
    };

/** What the proctor session reads of the screen recording's state. */
export interface RecordingStateLike {
  isRecording: boolean;
}

/** Reads the screen recording's current state; may reject (e.g. its module fails to load). */
export type RecordingStateSource = () => Promise<RecordingStateLike> | RecordingStateLike;

export interface SimpleProctorOptions {
  /** ms after the start during which the health check ignores a recording that is not (yet) running */
  initializationGracePeriodMs?: number;
  /** ms between health checks */
  healthCheckIntervalMs?: number;
  /** ms a lost screen recording has to come back before the interview locks */
  screenRecoveryGraceMs?: number;
  /** default: the screen recording service, its module loaded on the first read */
  recordingState?: RecordingStateSource;
}

export const INITIALIZATION_GRACE_PERIOD = 10_000;
export const HEALTH_CHECK_INTERVAL = 2000;
export const SCREEN_RECOVERY_GRACE = 5000;
export const MAX_EVENTS = 1000;
export const RECENT_EVENTS = 50;
export const SCREEN_LOSS_REASON =
  "Screen sharing was stopped. Interview integrity requires continuous screen recording.";

// A lock for one of these reasons ends by itself once the recording runs again.
const AUTO_UNLOCK_MARKERS = ["stream", "Screen sharing", "Camera access"];

// The recording module is loaded only when the first check needs it: the page's start-up does not wait for it.
// INTERIM until the screen recording lands on this branch: a glob, so the build passes without the module.
const recordingModule = import.meta.glob<{ videoRecordingService: { getState(): RecordingStateLike } }>(
  "./VideoRecordingService.ts",
);
async function recordingServiceState(): Promise<RecordingStateLike> {
  const load = recordingModule["./VideoRecordingService.ts"];
  if (!load) throw new Error("the screen recording service is not part of this build");
  const { videoRecordingService } = await load();
  return videoRecordingService.getState();
}

type Timer = ReturnType<typeof setTimeout>;

/** The app-switching shortcut a key press makes, as "Cmd+Alt+Tab", or null when it is none. */
export function appSwitchKeys(event: Pick<KeyboardEvent, "key" | "code" | "altKey" | "metaKey">): string | null {
  const backquote = event.key === "`" || event.code === "Backquote";
  const counts =
    (event.key === "Tab" && (event.altKey || event.metaKey)) ||
    (event.key === "Escape" && event.altKey) ||
    (backquote && event.metaKey);
  if (!counts) return null;
  return `${event.metaKey ? "Cmd+" : ""}${event.altKey ? "Alt+" : ""}${backquote ? "`" : event.key}`;
}

export class SimpleProctorService {
  private session: ProctorSession | null = null;
  private isRecording = false;
  private isInterviewLocked = false;
  private lockReason = "";
  private sessionStartTime: number | null = null;
  private healthCheckTimer: ReturnType<typeof setInterval> | null = null;
  // Pending lock timers: the stop cancels them, so no lock lands on a finished page.
  private readonly lockTimers = new Set<Timer>();
  // Counts stops: a lock timer whose state read straddles a stop sees it changed and gives up.
  private stops = 0;

  private readonly gracePeriodMs: number;
  private readonly healthCheckMs: number;
  private readonly recoveryGraceMs: number;
  private readonly readRecordingState: RecordingStateSource;

  constructor(options: SimpleProctorOptions = {}) {
    this.gracePeriodMs = options.initializationGracePeriodMs ?? INITIALIZATION_GRACE_PERIOD;
    this.healthCheckMs = options.healthCheckIntervalMs ?? HEALTH_CHECK_INTERVAL;
    this.recoveryGraceMs = options.screenRecoveryGraceMs ?? SCREEN_RECOVERY_GRACE;
    this.readRecordingState = options.recordingState ?? recordingServiceState;
  }

  // ---- the session ----------------------------------------------------------------------------------------

  async startSession(interviewUuid: string): Promise<void> {
    console.log("Starting proctor session for interview: " + interviewUuid);
    const now = Date.now();
    this.sessionStartTime = now;
    // A start over a running session replaces it; its health check must not run on beside the new one.
    this.stopHealthCheck();
    this.session = { interviewUuid, isActive: true, startTime: now, events: [] };

    // The same handler functions each time, so a second start adds no second listener.
    window.addEventListener("focus", this.onFocus);
    window.addEventListener("blur", this.onBlur);
    document.addEventListener("visibilitychange", this.onVisibilityChange);
    document.addEventListener("keydown", this.onKeyDown);
    document.addEventListener("recordingStreamLoss", this.onRecordingStreamLoss);
    document.addEventListener("fullRecordingStreamLoss", this.onRecordingStreamLoss);

    this.logEvent("camera_status", { active: true, source: "coordinated_services" });
    this.isRecording = true;
    this.healthCheckTimer = setInterval(() => void this.checkRecordingHealth(), this.healthCheckMs);
  }

  stopSession(): void {
    const session = this.session;
    if (!session) return;
    session.isActive = false;
    this.stops += 1;

    document.removeEventListener("recordingStreamLoss", this.onRecordingStreamLoss);
    document.removeEventListener("fullRecordingStreamLoss", this.onRecordingStreamLoss);
    this.isRecording = false;
    this.logEvent("camera_status", { active: false });

    window.removeEventListener("focus", this.onFocus);
    window.removeEventListener("blur", this.onBlur);
    document.removeEventListener("visibilitychange", this.onVisibilityChange);
    document.removeEventListener("keydown", this.onKeyDown);
    this.stopHealthCheck();
    for (const timer of this.lockTimers) clearTimeout(timer);
    this.lockTimers.clear();
    console.log("Stream monitoring stopped");

    const summary = {
      interviewUuid: session.interviewUuid,
      duration: Date.now() - session.startTime,
      totalEvents: session.events.length,
      eventSummary: summarize(session.events),
    };
    document.dispatchEvent(new CustomEvent("proctorSessionSummary", { detail: summary }));
    console.log("Proctor session summary:", summary);

    this.sessionStartTime = null;
    this.session = null;
  }

  /** Ends the start grace period at once: the recording is known to run. */
  markRecordingStarted(): void {
    this.sessionStartTime = null;
    this.isRecording = true;
  }

  // ---- lock and unlock ------------------------------------------------------------------------------------

  lockInterview(reason: string): void {
    if (this.isInterviewLocked) console.log("Interview already locked, updating reason");
    else console.log("Locking interview: " + reason);
    this.isInterviewLocked = true;
    this.lockReason = reason;
    const timestamp = Date.now();
    this.logEvent("interview_locked", { reason, timestamp, ...this.activity() });
    this.dispatch("interviewLocked", { reason, timestamp });
  }

  /** Unlocks, whether locked or not; it cancels no pending lock timer. */
  unlockInterview(): void {
    const previousReason = this.lockReason;
    console.log("Unlocking interview" + (previousReason ? ": " + previousReason : ""));
    this.isInterviewLocked = false;
    this.lockReason = "";
    const timestamp = Date.now();
    this.logEvent("interview_unlocked", { previousReason, timestamp, ...this.activity() });
    this.dispatch("interviewUnlocked", { previousReason, timestamp });
  }

  // ---- questions ------------------------------------------------------------------------------------------

  isLocked(): boolean {
    return this.isInterviewLocked;
  }

  getLockReason(): string {
    return this.lockReason;
  }

  getSessionStatus(): ProctorSessionStatus {
    const session = this.session;
    if (!session) return { active: false, isLocked: false, lockReason: "" };
    return {
      active: session.isActive,
      interviewUuid: session.interviewUuid,
      duration: Date.now() - session.startTime,
      isRecording: this.isRecording,
      eventCount: session.events.length,
      isLocked: this.isInterviewLocked,
      lockReason: this.lockReason,
      ...this.activity(),
    };
  }

  /** The service's own recording flag (it sees only the screen recording). */
  isCameraActive(): boolean {
    return this.isRecording;
  }

  isScreenRecordingActive(): boolean {
    return this.isRecording;
  }

  getRecentEvents(): ProctorEvent[] {
    return this.session ? this.session.events.slice(-RECENT_EVENTS) : [];
  }

  // ---- watching the recording -----------------------------------------------------------------------------

  private withinInitializationGrace(): boolean {
    return this.sessionStartTime !== null && Date.now() - this.sessionStartTime < this.gracePeriodMs;
  }

  private async checkRecordingHealth(): Promise<void> {
    const tick = this.healthCheckTimer;
    let state: RecordingStateLike;
    try {
      state = await this.readRecordingState();
    } catch (error) {
      console.warn("SimpleProctorService: Could not check VideoRecordingService status:", error);
      return;
    }
    // Stopped or replaced while the state was being read.
    if (tick === null || tick !== this.healthCheckTimer) return;

    if (!state.isRecording && this.isRecording) {
      if (this.withinInitializationGrace()) {
        console.log("SimpleProctorService: Within initialization grace period - skipping recording check");
      } else {
        console.warn("SimpleProctorService: VideoRecordingService reports not recording - treating as stream loss");
        this.handleStreamLoss("screen");
      }
    }
    if (state.isRecording && this.isInterviewLocked && isStreamLossReason(this.lockReason)) {
      console.log("SimpleProctorService: VideoRecordingService reports recording restored - auto-unlocking interview");
      this.unlockInterview();
    }
  }

  private handleStreamLoss(streamType: StreamType): void {
    const timestamp = Date.now();
    this.logEvent("stream_loss", { streamType, timestamp, wasRecording: this.isRecording });
    this.dispatch("streamLoss", { streamType, timestamp, ...this.activity() });

    const stopsAtLoss = this.stops;
    const timer = setTimeout(() => {
      this.lockTimers.delete(timer);
      void this.endRecoveryGrace(stopsAtLoss);
    }, this.recoveryGraceMs);
    this.lockTimers.add(timer);
  }

  private async endRecoveryGrace(stopsAtLoss: number): Promise<void> {
    let recovered = false;
    try {
      recovered = (await this.readRecordingState()).isRecording;
    } catch (error) {
      // Unknown counts as lost: the lock is what keeps the interview's integrity.
      console.warn("SimpleProctorService: Could not check VideoRecordingService status:", error);
    }
    if (this.stops !== stopsAtLoss) return;
    if (recovered) {
      console.log("SimpleProctorService: Screen sharing recovered during grace period - lockout avoided");
      return;
    }
    console.warn("SimpleProctorService: Screen sharing not recovered after grace period - triggering lockout");
    this.lockInterview(SCREEN_LOSS_REASON);
  }

  private stopHealthCheck(): void {
    if (this.healthCheckTimer !== null) clearInterval(this.healthCheckTimer);
    this.healthCheckTimer = null;
  }

  // ---- the event log --------------------------------------------------------------------------------------

  private logEvent(type: ProctorEventType, data: Record<string, unknown>): void {
    const session = this.session;
    if (!session) return;
    const event: ProctorEvent = { type, timestamp: Date.now(), data };
    session.events.push(event);
    this.dispatch("proctorEvent", { event });
    console.log("Proctor event:", event);
    if (session.events.length > MAX_EVENTS) session.events.splice(0, session.events.length - MAX_EVENTS);
  }

  // `interviewUuid` is left out when there is no session.
  private dispatch(name: string, detail: Record<string, unknown>): void {
    const uuid = this.session?.interviewUuid;
    const full = uuid === undefined ? detail : { interviewUuid: uuid, ...detail };
    document.dispatchEvent(new CustomEvent(name, { detail: full }));
  }

  private activity(): { cameraActive: boolean; screenActive: boolean } {
    return { cameraActive: this.isRecording, screenActive: this.isRecording };
  }

  // ---- listeners (fixed functions, so adding one twice adds it once) --------------------------------------

  private readonly onFocus = () => this.logEvent("focus_change", { focused: true });
  private readonly onBlur = () => this.logEvent("focus_change", { focused: false });
  private readonly onVisibilityChange = () =>
    this.logEvent("tab_switch", { visible: !document.hidden, visibilityState: document.visibilityState });

  // The key press itself goes on: only noted.
  private readonly onKeyDown = (event: KeyboardEvent) => {
    const keys = appSwitchKeys(event);
    if (keys) this.logEvent("screen_activity", { type: "app_switch_shortcut", keys });
  };

  private readonly onRecordingStreamLoss = (event: Event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    console.warn(`SimpleProctorService: ${event.type} received:`, detail);
    this.handleStreamLoss("screen");
  };
}

function isStreamLossReason(reason: string): boolean {
  return AUTO_UNLOCK_MARKERS.some((marker) => reason.includes(marker));
}

function summarize(events: ProctorEvent[]): ProctorEventSummary {
  const count = (test: (e: ProctorEvent) => boolean) => events.filter(test).length;
  const losses = events.filter((e) => e.type === "stream_loss");
  return {
    focusChanges: count((e) => e.type === "focus_change"),
    tabSwitches: count((e) => e.type === "tab_switch"),
    appSwitchShortcuts: count((e) => e.type === "screen_activity" && e.data.type === "app_switch_shortcut"),
    cameraIssues: count((e) => e.type === "camera_status" && e.data.active === false),
    streamLosses: losses.length,
    cameraStreamLosses: losses.filter((e) => e.data.streamType === "camera").length,
    screenStreamLosses: losses.filter((e) => e.data.streamType === "screen").length,
    interviewLocks: count((e) => e.type === "interview_locked"),
    interviewUnlocks: count((e) => e.type === "interview_unlocked"),
  };
}
