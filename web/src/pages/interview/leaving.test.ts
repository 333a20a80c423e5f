import { describe, expect, it, vi } from "vitest";
import { fakeContext, interviewRecord, UUID } from "../../test/fakePageServices";
import { cleanupOnUnmount, confirmExit, handleInterviewExit, handleInterviewRetry } from "./leaving";

function onInterviewStep(options: { routeUuid?: string | null; inviteCode?: string } = {}) {
  const user = { email: "ada@example.org", name: "Ada Lovelace", inviteCode: options.inviteCode ?? UUID };
  const t = fakeContext(
    { activeStep: 1, interviewData: interviewRecord(), currentContent: "draft text", error: "Something broke" },
    { user, routeUuid: options.routeUuid },
  );
  t.page.update({ securityModule: t.orchestrator });
  return t;
}

describe("leaving the page", () => {
  it("Exit: saves the draft, asks the security session to stop without force, then stops the rest in order", async () => {
    const t = onInterviewStep();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await confirmExit(t.ctx);
    expect(t.names()).toEqual([
      "autoSave.forceSave",
      "security.stopSecuritySession",
      "orchestrator.stopMonitoring",
      "webcam.stopCapture",
      "network.stopMonitoring",
      "autoSave.stopAutoSave",
      "explanations.clearAll",
      "realTimeUpload.stop",
      "setValidatedUser",
    ]);
    const args = (name: string) => t.calls.find((c) => c.name === name)?.args;
    expect(args("autoSave.forceSave")).toEqual([UUID, "q1", "draft text", "javascript"]);
    expect(args("security.stopSecuritySession")).toEqual([]);
    expect(args("autoSave.stopAutoSave")).toEqual([false]);
    expect(t.users).toEqual([null]);
    expect(t.page.stateRef.current.securityModule).toBeNull();
    expect(warn.mock.calls.some((c) => String(c[1]).includes("Cannot stop security session"))).toBe(true);
    warn.mockRestore();
  });

  it("Exit goes on past a thrown security stop and a failing module stop", async () => {
    const t = onInterviewStep();
    t.answer("security.stopSecuritySession", async () => Promise.reject(new Error("gone")));
    t.answer("orchestrator.stopMonitoring", async () => Promise.reject("native refusal"));
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await confirmExit(t.ctx);
    expect(t.names().slice(-3)).toEqual(["explanations.clearAll", "realTimeUpload.stop", "setValidatedUser"]);
    vi.restoreAllMocks();
  });

  it("the page exit stops the module and the proctor session and clears the user; nothing else", async () => {
    const t = onInterviewStep();
    t.answer("proctor.stopSession", () => {
      throw new Error("already stopped");
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await handleInterviewExit(t.ctx);
    expect(t.names()).toEqual([
      "orchestrator.stopMonitoring",
      "proctor.stopSession",
      "explanations.clearAll",
      "realTimeUpload.stop",
      "setValidatedUser",
    ]);
    vi.restoreAllMocks();
  });

  it.each([
    ["the route's UUID", { routeUuid: UUID }, "api.getInterview", null],
    ["the access code", {}, "api.validateAccessCode", null],
    ["neither", { inviteCode: "" }, null, "Unable to retry: missing interview information. Please refresh the page."],
  ])("the error boundary's retry reloads by %s", async (_name, options, load, error) => {
    const t = onInterviewStep(options);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await handleInterviewRetry(t.ctx);
    expect(t.names()).toEqual([
      "security.stopSecuritySession",
      "orchestrator.stopMonitoring",
      "permissions.clearCache",
      ...(load ? [load] : []),
    ]);
    expect(t.calls[0].args).toEqual([]);
    expect(t.page.stateRef.current).toMatchObject({
      activeStep: 0,
      error,
      isLoading: false,
      securityModule: null,
      permissionSummary: null,
      interviewData: load ? interviewRecord() : null,
    });
    vi.restoreAllMocks();
  });

  it("the clean-up at unmount keeps the drafts", () => {
    const t = onInterviewStep();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    cleanupOnUnmount(t.ctx);
    expect(t.names()).toEqual([
      "security.stopSecuritySession",
      "proctor.stopSession",
      "webcam.stopCapture",
      "network.stopMonitoring",
      "autoSave.stopAutoSave",
      "photos.stop",
    ]);
    expect(t.calls[0].args).toEqual([]);
    expect(t.calls[4].args).toEqual([false]);
    vi.restoreAllMocks();
  });
});
