import { describe, expect, it } from "vitest";
import { fakeContext, interviewRecord, summary, UUID } from "../../test/fakePageServices";
import type { InterviewPageState } from "./pageState";
import { createStartSequence, photoConfigFor } from "./startSequence";

function setUp(initial: Partial<InterviewPageState> = {}) {
  const fake = fakeContext({ interviewData: interviewRecord(), ...initial });
  const { startInterview } = createStartSequence(() => fake.ctx);
  return { ...fake, startInterview, state: () => fake.page.stateRef.current };
}

const INITIALISATION = [
  "proctor.startSession",
  "realTimeUpload.start",
  "autoSave.startAutoSave",
  "webcam.setTotalQuestions",
  "webcam.startCapture",
  "photos.initialize",
  "photos.startInterviewPhotoCapture",
  "video.startFullInterviewRecording",
  "security.startSecuritySession",
  "security.getSecurityOrchestrator",
  "api.getTokenInfo",
  "explanations.initialize",
];

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("the start sequence", () => {
  it("checks, starts, then runs every initialisation step in order with its arguments", async () => {
    const t = setUp();
    let seenAtProctorStart: Partial<InterviewPageState> = {};
    t.answer("proctor.startSession", async () => {
      const { activeStep, interviewStartTime, isProctoring, interviewData } = t.state();
      seenAtProctorStart = { activeStep, interviewStartTime, isProctoring, interviewData };
    });
    await t.startInterview();

    expect(t.names()).toEqual(["permissions.checkAllPermissions", "api.startInterview", ...INITIALISATION]);
    const args = (name: string) => t.calls.find((c) => c.name === name)?.args;
    expect(args("permissions.checkAllPermissions")).toEqual([true]);
    expect(args("api.startInterview")).toEqual([UUID]);
    expect(seenAtProctorStart).toMatchObject({ activeStep: 1, interviewStartTime: 1_700_000_000_000, isProctoring: true });
    expect(seenAtProctorStart.interviewData?.status).toBe("started");
    expect(args("webcam.setTotalQuestions")).toEqual([2]);
    expect(args("photos.initialize")).toEqual([
      { totalInterviewMinutes: 60, targetPhotoCount: 6, minIntervalMinutes: 8, maxIntervalMinutes: 12 },
    ]);
    expect(args("security.startSecuritySession")).toEqual([
      {
        interviewUuid: UUID,
        enableVideoRecording: true,
        enableEvidenceCapture: true,
        enableRealTimeAlerts: true,
        maxViolationsBeforeAlert: 3,
      },
    ]);
    expect(args("explanations.initialize")).toEqual([UUID, "jwt"]);
    expect(t.state()).toMatchObject({ activeStep: 1, isLoading: false, error: null, securityModule: t.orchestrator });
  });

  it.each([
    [null, 4],
    [0, 4],
    [30, 4],
    [55, 5],
    [60, 6],
    [180, 6],
  ])("a limit of %s minutes asks for %i timed photos", async (minutes, count) => {
    const t = setUp({ interviewData: interviewRecord({}, minutes) });
    await t.startInterview();
    const [config] = t.calls.find((c) => c.name === "photos.initialize")!.args as [ReturnType<typeof photoConfigFor>];
    expect(config.totalInterviewMinutes).toBe(minutes || 45);
    expect(config.targetPhotoCount).toBe(count);
  });

  it("retries the timed photos after 2 s and 4 s, then goes on without them", async () => {
    const t = setUp();
    t.answer("photos.initialize", async () => ({ success: false, error: "no camera" }));
    await t.startInterview();
    const from = t.names().indexOf("photos.initialize");
    expect(t.names().slice(from, from + 6)).toEqual([
      "photos.initialize",
      "sleep",
      "photos.initialize",
      "sleep",
      "photos.initialize",
      "video.startFullInterviewRecording",
    ]);
    expect(t.calls.filter((c) => c.name === "sleep").map((c) => c.args[0])).toEqual([2000, 4000]);
    expect(t.names()).not.toContain("photos.startInterviewPhotoCapture");
    expect(t.names().at(-1)).toBe("explanations.initialize");
  });

  it("goes on past a failing proctor session, webcam and full recording", async () => {
    const t = setUp();
    t.answer("proctor.startSession", async () => Promise.reject(new Error("no streams")));
    t.answer("webcam.startCapture", async () => ({ success: false, error: "Failed to acquire camera resources" }));
    t.answer("video.startFullInterviewRecording", async () => Promise.reject("Recording refused"));
    await t.startInterview();
    expect(t.names().slice(2)).toEqual(INITIALISATION);
    expect(t.state().error).toBeNull();
  });

  it("stops at the permission gate without calling the start endpoint", async () => {
    const t = setUp();
    const missing = summary(false);
    t.answer("permissions.checkAllPermissions", async () => missing);
    await t.startInterview();
    expect(t.names()).toEqual(["permissions.checkAllPermissions"]);
    expect(t.state()).toMatchObject({
      error: "Please grant all required permissions before starting the interview.",
      permissionSummary: missing,
      isLoading: false,
      activeStep: 0,
    });
  });

  it("does nothing without an interview", async () => {
    const t = setUp({ interviewData: null });
    await t.startInterview();
    expect(t.names()).toEqual([]);
  });

  it("refuses an interview without questions after the start call", async () => {
    const record = interviewRecord();
    const t = setUp({ interviewData: { ...record, test: { ...record.test, questions: [] } } });
    await t.startInterview();
    expect(t.names()).toEqual(["permissions.checkAllPermissions", "api.startInterview"]);
    expect(t.state().error).toBe("No questions found for this interview. Please contact support.");
  });

  it.each([
    ["a restart refusal for security reasons", { success: false, error: "Interview cannot be resumed for security reasons" }, "none", null, true],
    ["a restart refusal", { success: false, error: "This interview cannot be restarted" }, "none", null, true],
    ["a refusal while a request is pending", { success: false, error: "Access denied" }, "pending",
      "Interview is awaiting manager approval. Please wait for approval before starting.", true],
    ["another refusal", { success: false, error: "Access denied" }, "none", "Access denied", false],
    ["a refusal without text", { success: false }, "none", "Failed to start interview. Please try again.", false],
  ] as const)("%s", async (_name, result, status, error, card) => {
    const t = setUp({ unlockRequestStatus: status });
    t.answer("api.startInterview", async () => result);
    await t.startInterview();
    expect(t.names()).toEqual(["permissions.checkAllPermissions", "api.startInterview"]);
    expect(t.state()).toMatchObject({ error, showUnlockRequest: card, unlockRequestStatus: status, activeStep: 0, isLoading: false });
  });

  it("takes the unlock status from the record's flags at a restart refusal", async () => {
    const flagged = (requested?: boolean, approved?: boolean) => ({ ...interviewRecord(), unlock_requested: requested, unlock_approved: approved });
    for (const [record, status] of [[flagged(true, true), "approved"], [flagged(true, false), "pending"], [flagged(false, true), "none"]] as const) {
      const t = setUp({ interviewData: record });
      t.answer("api.startInterview", async () => ({ success: false, error: "cannot be restarted" }));
      await t.startInterview();
      expect(t.state()).toMatchObject({ unlockRequestStatus: status, unlockStatusLoading: false, showUnlockRequest: true });
    }
  });

  it("a thrown start call sets the start text", async () => {
    const t = setUp();
    t.answer("api.startInterview", async () => Promise.reject(new Error("boom")));
    await t.startInterview();
    expect(t.state()).toMatchObject({ error: "Failed to start interview. Please try again.", isLoading: false });
  });

  it.each([
    ["a result naming a timeout", async () => ({ success: false, error: "Request timeout" }), null],
    ["a thrown connection failure", async () => Promise.reject(new Error("connection reset")), null],
    ["a result with another error", async () => ({ success: false, error: "Quota exceeded" }),
      "Interview initialization failed: Interview cannot start: Quota exceeded"],
    ["a result without text", async () => ({ success: false }),
      "Interview initialization failed: Interview cannot start: Security monitoring failed"],
    ["another thrown failure", async () => Promise.reject(new Error("boom")),
      "Interview initialization failed: Interview security monitoring failed to initialize. Please refresh and try again."],
  ])("security session: %s", async (_name, answer, error) => {
    const t = setUp();
    t.answer("security.startSecuritySession", answer);
    await t.startInterview();
    expect(t.names().at(-1)).toBe("security.startSecuritySession");
    expect(t.state()).toMatchObject({ activeStep: 1, error, showNetworkError: error === null, isLoading: false });
    if (error === null) expect(t.state().networkErrorRetryAction).toBeTypeOf("function");
  });

  it("the network dialog's Retry runs the whole start once more", async () => {
    const t = setUp();
    t.answer("security.startSecuritySession", async () => ({ success: false, error: "timeout" }));
    await t.startInterview();
    t.answer("security.startSecuritySession", async () => ({ success: true }));
    const before = t.calls.length;
    t.state().networkErrorRetryAction!();
    await Promise.resolve();
    await t.startInterview(); // joins the rerun
    expect(t.names().slice(before)).toEqual(["permissions.checkAllPermissions", "api.startInterview", ...INITIALISATION]);
    expect(t.state().securityModule).toBe(t.orchestrator);
  });

  it("a second trigger during the permission check joins the running start; one after it ends runs again", async () => {
    const t = setUp();
    const check = deferred<ReturnType<typeof summary>>();
    t.answer("permissions.checkAllPermissions", () => check.promise);
    const first = t.startInterview();
    const second = t.startInterview();
    expect(second).toBe(first);
    check.resolve(summary());
    await Promise.all([first, second]);
    const count = (name: string) => t.names().filter((n) => n === name).length;
    expect([count("permissions.checkAllPermissions"), count("api.startInterview"), count("security.startSecuritySession")]).toEqual([1, 1, 1]);

    t.answer("permissions.checkAllPermissions", async () => summary());
    await t.startInterview();
    expect([count("api.startInterview"), count("proctor.startSession")]).toEqual([2, 2]);
  });
});
