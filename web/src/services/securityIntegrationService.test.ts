import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeInterview, loadServices } from "../test/fakeInterview";
import { generateDeviceFingerprint } from "../utils/deviceFingerprint";
import {
  SecurityIntegrationService,
  type SecurityIntegrationDeps,
  type SecuritySessionConfig,
} from "./securityIntegrationService";

const UUID = "5b0c8f3e-7d1a-4e2b-9c6f-1a2b3c4d5e6f";
const T0 = Date.UTC(2026, 0, 5, 10, 0, 0);

type Answer = { success: boolean; error?: string; sessionId?: string };
type Call = [string, ...unknown[]];

// One call log across the API client, video, evidence and orchestrator fakes; answers are scripted per call.
function rig(answers: Partial<Record<string, (...args: any[]) => Answer | Promise<Answer>>> = {}) {
  const calls: Call[] = [];
  const answer = (name: string, ...args: unknown[]) => {
    calls.push([name, ...args]);
    return Promise.resolve(answers[name]?.(...args) ?? { success: true });
  };
  const state = { currentUuid: null as string | null };
  const target = new EventTarget();
  const deps: Partial<SecurityIntegrationDeps> = {
    api: {
      createProctorSession: (uuid, data) =>
        answer("createProctorSession", uuid, data).then((a) => ({ sessionId: "ps_1", ...a })),
      updateProctorSession: (uuid, data) => answer("updateProctorSession", uuid, data),
      sendSecurityAlert: (uuid, id, event) => answer("sendSecurityAlert", uuid, id, event),
      getCurrentInterviewUuid: () => state.currentUuid,
    },
    video: {
      startVideoRecording: () => answer("startVideoRecording"),
      stopVideoRecording: () => answer("stopVideoRecording"),
    },
    evidence: {
      captureAndUploadScreenshot: (uuid, description, id) => answer("captureAndUploadScreenshot", uuid, description, id),
      clearQueue: () => void calls.push(["clearQueue"]),
    },
    orchestrator: {
      enableSingleMonitorMode: () => void calls.push(["enableSingleMonitorMode"]),
      enableProcessMonitoring: () => void calls.push(["enableProcessMonitoring"]),
      startMonitoring: (uuid: string, token: string) => answer("startMonitoring", uuid, token),
      stopMonitoring: () => answer("stopMonitoring").then(() => undefined),
    } as SecurityIntegrationDeps["orchestrator"],
    eventTarget: target,
  };
  const service = new SecurityIntegrationService(deps);
  const violate = (detail: unknown) => target.dispatchEvent(new CustomEvent("securityViolation", { detail }));
  const named = (name: string) => calls.filter((c) => c[0] === name);
  return { service, calls, state, violate, named, target };
}

const CONFIG: SecuritySessionConfig = {
  interviewUuid: UUID,
  enableVideoRecording: true,
  enableEvidenceCapture: true,
  enableRealTimeAlerts: true,
  maxViolationsBeforeAlert: 3,
};

let serial = 0;
function violation(type = "prohibited_app", timestamp = Date.now()) {
  serial += 1;
  return { type, timestamp, description: `${type} #${serial}`, evidence: {}, blocked: false, violationId: `viol_${serial}` };
}

// Lets every processing chain (three awaited steps) run to its end.
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("session start", () => {
  it("opens the proctor session, then the recording, then the orchestrator with no token", async () => {
    const { service, calls } = rig();
    expect(await service.startSecuritySession(CONFIG)).toEqual({ success: true });
    expect(calls.map((c) => c[0])).toEqual([
      "createProctorSession",
      "startVideoRecording",
      "enableSingleMonitorMode",
      "enableProcessMonitoring",
      "startMonitoring",
    ]);
    expect(calls[0][2]).toMatchObject({ security_events: [], device_info: navigator.userAgent, browser_info: navigator.userAgent });
    expect(calls[0][2]).toHaveProperty("screen_resolution", `${screen.width}x${screen.height}`);
    expect(calls.at(-1)).toEqual(["startMonitoring", UUID, null]);
    expect(service.getSessionStatus()).toEqual({
      isActive: true,
      sessionId: "ps_1",
      violationCount: 0,
      recordingActive: true,
      securityLevel: "low",
    });
  });

  it("leaves process monitoring off without evidence capture, and goes on when the recording fails", async () => {
    const { service, named } = rig({ startVideoRecording: () => ({ success: false, error: "no frames" }) });
    expect(await service.startSecuritySession({ ...CONFIG, enableEvidenceCapture: false })).toEqual({ success: true });
    expect(named("enableProcessMonitoring")).toHaveLength(0);
    expect(named("startMonitoring")).toHaveLength(1);
    expect(service.getSessionStatus().recordingActive).toBe(false);
  });

  it.each([
    [{ success: false, error: "Failed to create monitoring session." }, "Failed to create monitoring session."],
    [{ success: false }, "Failed to create proctor session"],
  ])("a refused proctor session answers its error and starts nothing (%j)", async (created, error) => {
    const { service, calls } = rig({ createProctorSession: () => created });
    expect(await service.startSecuritySession(CONFIG)).toEqual({ success: false, error });
    expect(calls.map((c) => c[0])).toEqual(["createProctorSession"]);
    expect(service.getSessionStatus().isActive).toBe(true);
  });

  it("answers a thrown failure's message", async () => {
    const { service } = rig({
      createProctorSession: () => {
        throw new Error("boom");
      },
    });
    expect(await service.startSecuritySession(CONFIG)).toEqual({ success: false, error: "boom" });
  });
});

describe("violation processing", () => {
  it("captures evidence, then alerts from the threshold on, then updates with every kept violation", async () => {
    const { service, calls, violate } = rig();
    await service.startSecuritySession(CONFIG);
    calls.length = 0;
    const sent = [violation("window_focus_lost"), violation("clipboard_access"), violation("prohibited_app"), violation("multiple_monitors_detected")];
    for (const v of sent) {
      violate(v);
      await settle();
    }
    expect(calls.map((c) => c[0])).toEqual([
      ...["captureAndUploadScreenshot", "updateProctorSession"],
      ...["captureAndUploadScreenshot", "updateProctorSession"],
      ...["captureAndUploadScreenshot", "sendSecurityAlert", "updateProctorSession"],
      ...["captureAndUploadScreenshot", "sendSecurityAlert", "updateProctorSession"],
    ]);
    expect(calls[0]).toEqual(["captureAndUploadScreenshot", UUID, "Violation: window_focus_lost - window_focus_lost #" + (serial - 3), sent[0].violationId]);
    const alert = calls.find((c) => c[0] === "sendSecurityAlert")!;
    expect(alert.slice(1, 3)).toEqual([UUID, "ps_1"]);
    expect(alert[3]).toEqual({
      type: "prohibited_app",
      timestamp: new Date(T0).toISOString(),
      details: sent[2].description,
      severity: "high",
      violation_count: 3,
      security_level: "medium",
    });
    const lastUpdate = calls.at(-1)![2] as { security_events: unknown[] };
    expect(lastUpdate.security_events).toEqual(
      sent.map((v, i) => ({ type: v.type, timestamp: T0, details: v.description, severity: ["low", "medium", "high", "high"][i] })),
    );
  });

  it.each([
    [0, 3],
    [undefined, 3],
    [1, 1],
    [5, 5],
  ])("threshold %s alerts first at violation %i", async (threshold, first) => {
    const { service, violate, named } = rig();
    await service.startSecuritySession({ ...CONFIG, maxViolationsBeforeAlert: threshold });
    const alertsAfter: number[] = [];
    for (let i = 0; i < 6; i++) {
      violate(violation());
      await settle();
      alertsAfter.push(named("sendSecurityAlert").length);
    }
    expect(alertsAfter.findIndex((n) => n > 0) + 1).toBe(first);
    expect(alertsAfter.at(-1)).toBe(6 - first + 1);
  });

  it("waits for each step before the next one", async () => {
    let release!: (a: Answer) => void;
    const { service, calls, violate } = rig({ captureAndUploadScreenshot: () => new Promise((r) => (release = r)) });
    await service.startSecuritySession({ ...CONFIG, maxViolationsBeforeAlert: 1 });
    calls.length = 0;
    violate(violation());
    await settle();
    expect(calls.map((c) => c[0])).toEqual(["captureAndUploadScreenshot"]);
    release({ success: false, error: "upload refused" });
    await settle();
    expect(calls.map((c) => c[0])).toEqual(["captureAndUploadScreenshot", "sendSecurityAlert", "updateProctorSession"]);
  });

  it("follows the count with the level", async () => {
    const { service, violate } = rig();
    await service.startSecuritySession(CONFIG);
    const levels: string[] = [];
    for (let i = 0; i < 6; i++) {
      violate(violation());
      levels.push(service.getSessionStatus().securityLevel);
    }
    expect(levels).toEqual(["low", "medium", "medium", "medium", "high", "high"]);
    expect(service.getSessionStatus().lastViolationTime).toBe(T0);
  });

  it("cuts the history to the last 100 only when 250 are held before an append", async () => {
    const { service, violate } = rig();
    await service.startSecuritySession({ ...CONFIG, enableEvidenceCapture: false, enableRealTimeAlerts: false });
    const sent = Array.from({ length: 251 }, () => violation("window_focus_lost"));
    sent.slice(0, 250).forEach(violate);
    expect(service.getViolationHistory()).toHaveLength(250);
    violate(sent[250]);
    const history = service.getViolationHistory();
    expect(history).toHaveLength(101);
    expect(history[0].description).toBe(sent[150].description);
    expect(history.at(-1)!.description).toBe(sent[250].description);
    expect(service.getSessionStatus().violationCount).toBe(251);
    await settle();
  });

  it("drops records older than 30 minutes at the clean-up but keeps the count", async () => {
    const { service, violate, named } = rig();
    await service.startSecuritySession({ ...CONFIG, enableRealTimeAlerts: false });
    violate(violation("clipboard_access", T0));
    violate(violation("prohibited_app", T0));
    await vi.advanceTimersByTimeAsync(20 * 60 * 1000);
    const recent = violation("window_focus_lost", Date.now());
    violate(recent);
    await vi.advanceTimersByTimeAsync(15 * 60 * 1000); // 35 minutes: the clean-up at 35 removes the first two
    expect(service.getViolationHistory().map((v) => v.description)).toEqual([recent.description]);
    expect(service.getSessionStatus()).toMatchObject({ violationCount: 3, securityLevel: "medium" });
    violate(violation("clipboard_access", Date.now()));
    await settle();
    const last = named("updateProctorSession").at(-1)![2] as { security_events: { type: string }[] };
    expect(last.security_events.map((e) => e.type)).toEqual(["window_focus_lost", "clipboard_access"]);
  });

  it("ignores violations while no session is active", async () => {
    const { service, violate, calls, state } = rig();
    violate(violation());
    await service.startSecuritySession(CONFIG);
    state.currentUuid = UUID;
    await service.stopSecuritySession(true);
    calls.length = 0;
    violate(violation());
    await settle();
    expect(calls).toEqual([]);
    expect(service.getSessionStatus().violationCount).toBe(0);
  });

  it.each([
    ["no detail", undefined],
    ["null", null],
    ["a string", "prohibited_app"],
    ["a number", 7],
    ["no type", { timestamp: T0, description: "x" }],
    ["an empty type", { type: "", timestamp: T0 }],
    ["no timestamp", { type: "prohibited_app", description: "x" }],
  ])("drops a detail with %s", async (_name, detail) => {
    const { service, violate, calls } = rig();
    await service.startSecuritySession(CONFIG);
    calls.length = 0;
    expect(() => violate(detail)).not.toThrow();
    await settle();
    expect(calls).toEqual([]);
    expect(service.getSessionStatus().violationCount).toBe(0);
  });
});

describe("critical failures", () => {
  it("five failed results with \"Authentication failed\" raise one securitySystemFailure and reset the count", async () => {
    const seen: CustomEvent[] = [];
    const onFailure = (e: Event) => seen.push(e as CustomEvent);
    document.addEventListener("securitySystemFailure", onFailure);
    try {
      const { service, violate } = rig({
        updateProctorSession: () => ({ success: false, error: "Authentication failed. Please try again." }),
      });
      await service.startSecuritySession({ ...CONFIG, enableRealTimeAlerts: false });
      for (let i = 0; i < 4; i++) {
        violate(violation());
        await settle();
      }
      expect(service.getSecuritySummary().criticalErrorCount).toBe(4);
      expect(seen).toHaveLength(0);
      violate(violation());
      await settle();
      expect(seen).toHaveLength(1);
      expect(seen[0].detail).toEqual({
        type: "critical_system_failure",
        timestamp: T0,
        error: "Authentication failed. Please try again.",
        errorCount: 5,
        description: "Security monitoring has encountered 5 critical errors. System reliability may be compromised.",
        recommendedAction: "Consider restarting the interview or contacting support.",
      });
      expect(service.getSecuritySummary().criticalErrorCount).toBe(0);
    } finally {
      document.removeEventListener("securitySystemFailure", onFailure);
    }
  });

  it.each([
    ["Session expired. Please restart the interview.", 1],
    ["HTTP 404", 1],
    ["network connection FAILED", 1],
    ["Failed to update monitoring session.", 0],
    ["", 0],
  ])("counts %j as critical: %i", async (error, counted) => {
    const { service, violate } = rig({ captureAndUploadScreenshot: () => ({ success: false, error }) });
    await service.startSecuritySession({ ...CONFIG, enableRealTimeAlerts: false });
    violate(violation());
    await settle();
    expect(service.getSecuritySummary().criticalErrorCount).toBe(counted);
  });

  it("an exception from a step counts, and the clean-up lowers the count by one", async () => {
    const { service, violate, named } = rig({
      captureAndUploadScreenshot: () => {
        throw Object.assign(new Error("denied"), { status: 401 });
      },
    });
    await service.startSecuritySession({ ...CONFIG, enableRealTimeAlerts: false });
    violate(violation());
    violate(violation());
    await settle();
    expect(named("updateProctorSession")).toHaveLength(2);
    expect(service.getSecuritySummary().criticalErrorCount).toBe(2);
    await vi.advanceTimersByTimeAsync(5 * 60 * 1000);
    expect(service.getSecuritySummary().criticalErrorCount).toBe(1);
  });
});

describe("session stop", () => {
  it("refuses a stop without force during an interview and leaves everything running", async () => {
    const { service, calls, state, violate } = rig();
    await service.startSecuritySession(CONFIG);
    state.currentUuid = UUID;
    calls.length = 0;
    expect(await service.stopSecuritySession()).toEqual({
      success: false,
      error: "Cannot stop security session during active interview",
    });
    expect(calls).toEqual([]);
    violate(violation());
    expect(service.getSessionStatus()).toMatchObject({ isActive: true, violationCount: 1 });
    await settle();
  });

  it("a forced stop stops the orchestrator, the recording, and closes the session with the kept events", async () => {
    const { service, calls, state, violate } = rig();
    await service.startSecuritySession(CONFIG);
    violate(violation("clipboard_access", T0 - 1000));
    await settle();
    state.currentUuid = UUID;
    calls.length = 0;
    vi.setSystemTime(T0 + 60_000);
    expect(await service.stopSecuritySession(true)).toEqual({ success: true });
    await settle();
    expect(calls.map((c) => c[0]).sort()).toEqual(["stopMonitoring", "stopVideoRecording", "updateProctorSession"].sort());
    expect(calls.find((c) => c[0] === "updateProctorSession")).toEqual([
      "updateProctorSession",
      UUID,
      {
        completed_at: new Date(T0 + 60_000).toISOString(),
        is_active: false,
        security_events: [{ type: "clipboard_access", timestamp: T0 - 1000, details: expect.any(String), severity: "medium" }],
      },
    ]);
    expect(service.getSessionStatus()).toEqual({ isActive: false, violationCount: 0, recordingActive: false, securityLevel: "low" });
    // the clean-up timer is gone with the session
    expect(vi.getTimerCount()).toBe(0);
  });

  it("sends the closing update for a made-up identifier, and none without a configuration", async () => {
    const { service, named } = rig({ createProctorSession: () => ({ success: true, sessionId: "" }) });
    await service.stopSecuritySession();
    expect(named("updateProctorSession")).toHaveLength(0);
    await service.startSecuritySession(CONFIG);
    expect(service.getSessionStatus().sessionId).toBe(`session-${T0}`);
    await service.stopSecuritySession();
    expect(named("updateProctorSession")).toHaveLength(1);
  });

  it("destroy stops without force and clears the evidence queue, surviving a throwing queue", async () => {
    const { service, named, state } = rig();
    await service.startSecuritySession(CONFIG);
    state.currentUuid = UUID;
    service.destroy();
    await settle();
    expect(named("clearQueue")).toHaveLength(1);
    expect(service.getSessionStatus().isActive).toBe(true); // refused: the interview still runs
    const broken = rig();
    (broken.service as any).deps.evidence.clearQueue = () => {
      throw new Error("queue gone");
    };
    expect(() => broken.service.destroy()).not.toThrow();
    expect(console.error).toHaveBeenCalledWith("Error clearing evidence queue during destroy:", "queue gone");
  });
});

describe("the page-wide instance", () => {
  it("hears securityViolation on document from module load", async () => {
    const { securityIntegrationService } = await import("./securityIntegrationService");
    document.dispatchEvent(new CustomEvent("securityViolation", { detail: violation() }));
    expect(console.log).toHaveBeenCalledWith("SecurityIntegrationService: Session not active, ignoring violation");
    expect(securityIntegrationService.getSessionStatus().violationCount).toBe(0);
  });
});

describe("against the fake interview service", () => {
  beforeEach(() => vi.useRealTimers());

  it("opens, updates and closes the proctor session through the API client", async () => {
    const fake = await fakeInterview();
    const { api } = await loadServices(fake.base);
    const email = "candidate@example.test";
    const token = await fake.token({ interview_uuid: UUID, candidate_email: email, device_fingerprint: generateDeviceFingerprint() });
    await api.setInterviewToken(token, UUID, email);
    const target = new EventTarget();
    const calls: string[] = [];
    const service = new SecurityIntegrationService({
      api,
      video: { startVideoRecording: async () => ({ success: true }), stopVideoRecording: async () => ({ success: true }) },
      evidence: { captureAndUploadScreenshot: async () => (calls.push("capture"), { success: true }), clearQueue: () => {} },
      orchestrator: {
        enableSingleMonitorMode: () => {},
        enableProcessMonitoring: () => {},
        startMonitoring: async () => ({ success: true }),
        stopMonitoring: async () => {},
      } as SecurityIntegrationDeps["orchestrator"],
      eventTarget: target,
    });
    expect(await service.startSecuritySession(CONFIG)).toEqual({ success: true });
    const v = violation("prohibited_app", Date.now());
    target.dispatchEvent(new CustomEvent("securityViolation", { detail: v }));
    await vi.waitFor(async () => expect(await fake.log("proctor_update")).toHaveLength(1));
    expect(await service.stopSecuritySession(true)).toEqual({ success: true });
    const requests = await fake.log();
    const proctor = requests.filter((r) => r.endpoint.startsWith("proctor"));
    expect(proctor.map((r) => `${r.method} ${r.path}`)).toEqual([
      `POST /api/candidate/interviews/${UUID}/proctor`,
      `PUT /api/candidate/interviews/${UUID}/proctor`,
      `PUT /api/candidate/interviews/${UUID}/proctor`,
    ]);
    expect(proctor[1].json).toEqual({
      security_events: [{ type: "prohibited_app", timestamp: v.timestamp, details: v.description, severity: "high" }],
    });
    expect(proctor[2].json).toMatchObject({ is_active: false, completed_at: expect.stringMatching(/Z$/) });
    expect(proctor.every((r) => r.headers.authorization?.startsWith("Bearer "))).toBe(true);
    expect(service.getSessionStatus().sessionId).toBeUndefined();
    service.detach();
    api.clearInterviewToken();
  });
});
