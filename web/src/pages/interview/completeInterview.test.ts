import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { displayedProgress } from "../../components/modal/completionStages";
import type { SecurityOrchestrator } from "../../services/security/SecurityOrchestrator";
import { blobText, TIMERS_TO_FAKE } from "../../test/blobs";
import { fakeFlowServices, names, plainPage, UUID, type CallLog } from "../../test/flowRig";
import { completeInterview } from "./completeInterview";
import type { InterviewPageState } from "./pageState";

function rig(overrides: Parameters<typeof fakeFlowServices>[1] = {}, state: Partial<InterviewPageState> = {}) {
  const log: CallLog = [];
  const { services, local, session } = fakeFlowServices(log, overrides);
  const module = { stopMonitoring: vi.fn(async () => void log.push(["securityModule.stopMonitoring"])) };
  const { page, patches } = plainPage({
    currentQuestionIndex: 1,
    currentContent: "final words",
    securityModule: module as unknown as SecurityOrchestrator,
    ...state,
  });
  const run = (fromTimerDialog = false) => completeInterview(page, services, { language: "python", fromTimerDialog });
  return { log, services, page, patches, run, local, session };
}

/** Runs the finish to its end under fake timers. */
async function finished(r: ReturnType<typeof rig>, fromTimerDialog = false) {
  const done = r.run(fromTimerDialog);
  await vi.runAllTimersAsync();
  await done;
}

// The dialog's percentages, in the order the page showed them.
function shownProgress(patches: Partial<InterviewPageState>[]) {
  let stage: InterviewPageState["completionStage"] = "responses";
  const shown: number[] = [];
  for (const p of patches) {
    if (p.completionStage === undefined && p.completionProgress === undefined) continue;
    stage = p.completionStage ?? stage;
    shown.push(Math.floor(displayedProgress(stage, p.completionProgress ?? 0) + 0.5));
  }
  return shown;
}
const stagesOf = (patches: Partial<InterviewPageState>[]) =>
  [...new Set(patches.map((p) => p.completionStage).filter(Boolean))];

beforeEach(() => {
  vi.useFakeTimers({ toFake: [...TIMERS_TO_FAKE] });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the finish", () => {
  it("runs its steps in order and ends on the completed step with everything wiped", async () => {
    const r = rig();
    r.local.setItem("interview_draft_other-interview_q9", "{}");
    r.local.setItem("talvoro_permissions_explained", "true");
    r.session.setItem("interviewUser", "{}");
    await finished(r);

    expect(names(r.log)).toEqual([
      "api.submitAnswer",
      "autoSave.disableAutoSaveForQuestion",
      "autoSave.forceSave",
      "photos.stop",
      "api.completeInterview",
      "proctor.stopSession",
      "recorder.stopFullInterviewRecording",
      "api.requestEvidencePresignedURL",
      "api.uploadEvidenceViaPresignedURL",
      "api.registerEvidenceMetadata",
      "security.stopSecuritySession",
      "securityModule.stopMonitoring",
      "webcam.stopCapture",
      "network.stopMonitoring",
      "realTime.stop",
      "autoSave.stopAutoSave",
      "explanations.clearAll",
      "evidence.waitForPendingUploads",
      "api.clearInterviewToken",
      "localStorage.clear",
      "sessionStorage.clear",
      "debugLog.clearLogs",
      "debugLog.clearAllErrors",
    ]);
    const call = (name: string) => r.log.find((c) => c[0] === name)!.slice(1);

    const [answer] = call("api.submitAnswer") as [{ metadata: Record<string, string> }];
    expect(answer).toMatchObject({ interview_uuid: UUID, question_id: "q2", content: "final words", language: "python" });
    expect(answer.metadata.final_submission).toBe("true");
    expect(new Date(answer.metadata.submitted_at).toISOString()).toBe(answer.metadata.submitted_at);

    expect(call("api.requestEvidencePresignedURL")).toEqual([
      { interviewUuid: UUID, filename: `interview_${UUID}_complete.webm`, contentType: "video/webm", evidenceType: "video" },
    ]);
    const [url, blob, type, metadata] = call("api.uploadEvidenceViaPresignedURL") as [string, Blob, string, unknown];
    expect([url, type, blob.type]).toEqual(["http://store/put?sig=1", "video/webm", "video/webm"]);
    expect(await blobText(blob)).toBe("webm-bytes");
    expect(metadata).toEqual({
      interviewUuid: UUID,
      evidenceId: "ev-1",
      evidenceType: "video",
      uploadedAt: "2025-01-01T00:00:00.000Z",
      ttlDays: "30",
    });
    const [registration] = call("api.registerEvidenceMetadata") as [Record<string, unknown>];
    expect(registration).toEqual({
      interviewUuid: UUID,
      evidenceId: "ev-1",
      r2Key: "evidence/ev-1.webm",
      evidenceType: "video",
      description: "Final interview video recording",
      metadata: {},
      timestamp: expect.stringMatching(/^\d{4}-\d\d-\d\dT/),
    });
    expect(call("security.stopSecuritySession")).toEqual([true]);
    expect(call("autoSave.stopAutoSave")).toEqual([true]);
    expect(call("evidence.waitForPendingUploads")).toEqual([10_000]);

    expect(shownProgress(r.patches)).toEqual([0, 20, 25, 50, 56, 62, 68, 74, 78, 88, 90, 93, 94, 95, 97, 99, 100, 100]);
    expect([r.local.length, r.session.length]).toEqual([0, 0]);
    expect(r.page.stateRef.current).toMatchObject({
      activeStep: 2,
      isProctoring: false,
      interviewWasCompleted: true,
      securityModule: null,
      showCompletionModal: false,
      showTimerExpiredModal: false,
      isLoading: false,
      navigationLoading: "idle",
      error: null,
    });
    expect(r.page.stateRef.current.interviewData?.status).toBe("completed");
  });

  it("shows the finish on the button, then the dialog, and waits 2 s on both sides of the completion call", async () => {
    const at: Record<string, number> = {};
    const stamp = (name: string) => () => void (at[name] = Date.now());
    const r = rig({
      photos: { stop: async () => stamp("photos")() },
      api: { completeInterview: async () => (stamp("complete")(), { success: true }), clearInterviewToken: stamp("token") },
    });
    const done = r.run();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.page.stateRef.current).toMatchObject({ navigationLoading: "finish", navigationStage: "saving" });
    expect(r.page.stateRef.current.showCompletionModal).toBe(false);
    await vi.advanceTimersByTimeAsync(2000);
    expect(r.page.stateRef.current).toMatchObject({
      showCompletionModal: true,
      navigationLoading: "idle",
      navigationStage: "finalizing",
      isLoading: true,
    });
    await vi.runAllTimersAsync();
    await done;
    expect(at.complete - at.photos).toBeGreaterThanOrEqual(2000);
    expect(at.token - at.complete).toBeGreaterThanOrEqual(2000);
  });

  // Times from the start of the second wait (drafts cleared) to the upload's end and to the token's clearing.
  it.each([
    ["ends within the 2 s", 1000, 2000],
    ["ends 5 s in", 5000, 5000],
    ["never ends", Infinity, 12000],
  ])("an evidence upload running at the second wait holds the token back: one that %s", async (_, settlesAt, tokenAfter) => {
    let waitStarted = 0;
    let tokenAt = 0;
    const r = rig({
      evidence: {
        waitForPendingUploads: (bound = 10_000) => {
          const upload = new Promise<true>((resolve) => {
            if (Number.isFinite(settlesAt)) setTimeout(() => resolve(true), Math.max(0, settlesAt - 2000));
          });
          return Promise.race([upload, new Promise<false>((resolve) => setTimeout(() => resolve(false), bound))]);
        },
      },
      autoSave: { stopAutoSave: () => void (waitStarted = Date.now()) },
      api: { clearInterviewToken: () => void (tokenAt = Date.now()) },
    });
    await finished(r);
    expect(tokenAt - waitStarted).toBe(tokenAfter);
  });

  it.each([
    ["yields no data", async () => ({ success: false, error: "No recording data available" })],
    ["throws", async () => Promise.reject(new Error("encoder gone"))],
  ])("a recording that %s skips the video stage and the finish goes on", async (_, stop) => {
    const r = rig({ recorder: { stopFullInterviewRecording: stop } });
    await finished(r);
    expect(stagesOf(r.patches)).toEqual(["responses", "photos", "cleanup"]);
    expect(names(r.log)).not.toContain("api.requestEvidencePresignedURL");
    expect(names(r.log)).toContain("api.clearInterviewToken");
    expect(r.page.stateRef.current.activeStep).toBe(2);
  });

  it("a failed video upload is logged and the clean-up goes on", async () => {
    const r = rig({ api: { uploadEvidenceViaPresignedURL: async () => Promise.reject(new Error("Upload failed: 500")) } });
    await finished(r);
    expect(console.error).toHaveBeenCalledWith(expect.stringContaining("Final video upload failed"), "Upload failed: 500");
    const after = names(r.log).slice(names(r.log).indexOf("api.uploadEvidenceViaPresignedURL") + 1);
    expect(after).not.toContain("api.registerEvidenceMetadata");
    expect(after).toContain("security.stopSecuritySession");
    expect(after).toContain("sessionStorage.clear");
    expect(r.page.stateRef.current).toMatchObject({ activeStep: 2, error: null });
  });

  it.each([
    ["refused with a text", async () => ({ success: false, error: "Interview already finished" }), "Interview already finished"],
    ["refused without one", async () => ({ success: false }), "Failed to complete interview. Please try again."],
    ["throwing", async () => Promise.reject(new Error("boom")), "Failed to complete interview. Please try again."],
  ])("a completion call %s stops and clears nothing", async (_, complete, text) => {
    const r = rig({ api: { completeInterview: complete } });
    r.local.setItem("interview_draft_x_q2", "{}");
    await finished(r);
    expect(names(r.log).at(-1)).toBe("api.completeInterview");
    expect(r.local.length).toBe(1);
    expect(r.page.stateRef.current).toMatchObject({
      error: text,
      activeStep: 1,
      isProctoring: false,
      showCompletionModal: false,
      isLoading: false,
      navigationLoading: "idle",
    });
    expect(r.page.stateRef.current.securityModule).not.toBeNull();
  });

  it("a failed final answer keeps its text as a draft and goes no further: no end photo, no completion call", async () => {
    const r = rig({ api: { submitAnswer: async () => ({ success: false, error: "Failed to save answer. Please try again." }) } });
    await finished(r);
    expect(names(r.log)).toEqual(["api.submitAnswer", "autoSave.forceSave"]);
    expect(r.log[1]).toEqual(["autoSave.forceSave", UUID, "q2", "final words", "python"]);
    expect(r.page.stateRef.current).toMatchObject({
      error: "Failed to save answer. Please try again.",
      navigationLoading: "idle",
      showCompletionModal: false,
    });
    expect(r.patches.some((p) => p.showCompletionModal === true)).toBe(false);
  });

  it("started from the timer-expired dialog, reopens it in its completed form; a question before the last is the final one", async () => {
    const r = rig({}, { currentQuestionIndex: 0, currentContent: "half done" });
    await finished(r, true);
    const [answer] = r.log.find((c) => c[0] === "api.submitAnswer")!.slice(1) as [Record<string, unknown>];
    expect(answer).toMatchObject({ question_id: "q1", content: "half done", metadata: { final_submission: "true" } });
    expect(r.page.stateRef.current).toMatchObject({ showTimerExpiredModal: true, interviewWasCompleted: true });
  });

  it("does nothing without an interview", async () => {
    const r = rig({}, { interviewData: null });
    await finished(r);
    expect(r.log).toEqual([]);
    expect(r.patches).toEqual([]);
  });
});
