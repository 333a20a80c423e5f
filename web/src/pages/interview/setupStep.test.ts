import { renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeContext, summary, UUID } from "../../test/fakePageServices";
import { useSetupStep } from "./setupStep";

beforeEach(() => localStorage.clear());

describe("the set-up step", () => {
  it("checks afresh each time the step is entered and hands the summary over only when done", async () => {
    const t = fakeContext();
    const ref = { current: t.ctx };
    let seenWhileChecking: unknown;
    t.answer("permissions.checkAllPermissions", async () => {
      seenWhileChecking = { ...t.page.stateRef.current };
      return summary();
    });
    const { rerender } = renderHook(({ on }) => useSetupStep(ref, on, null), { initialProps: { on: true } });
    await waitFor(() => expect(t.page.stateRef.current.initialPermissionCheckDone).toBe(true));
    expect(seenWhileChecking).toMatchObject({ permissionCheckLoading: true, initialPermissionCheckDone: false });
    rerender({ on: false });
    rerender({ on: true });
    await waitFor(() => expect(t.names()).toEqual(["permissions.checkAllPermissions", "permissions.checkAllPermissions"]));
    expect(t.calls.map((c) => c.args)).toEqual([[true], [true]]);
  });

  it("a failing check is logged and still ends the check", async () => {
    const t = fakeContext();
    t.answer("permissions.checkAllPermissions", async () => Promise.reject(new Error("denied")));
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    renderHook(() => useSetupStep({ current: t.ctx }, true, null));
    await waitFor(() => expect(t.page.stateRef.current).toMatchObject({ permissionCheckLoading: false, initialPermissionCheckDone: true }));
    expect(t.page.stateRef.current.permissionSummary).toBeNull();
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it("keys the stored drafts by question and opens the explanation until acknowledged", async () => {
    const t = fakeContext();
    const drafts = [
      { interviewUuid: UUID, questionId: "q2", content: "b", lastSaved: 2, language: "python" },
      { interviewUuid: UUID, questionId: "q1", content: "a", lastSaved: 1, language: "javascript" },
    ];
    t.answer("autoSave.getAllDrafts", () => drafts);
    renderHook(() => useSetupStep({ current: t.ctx }, true, UUID));
    await waitFor(() => expect(t.page.stateRef.current.draftAnswers).toEqual({ q1: drafts[1], q2: drafts[0] }));
    expect(t.page.stateRef.current.showPermissionsExplanation).toBe(true);

    localStorage.setItem("talvoro_permissions_explained", "true");
    const again = fakeContext();
    renderHook(() => useSetupStep({ current: again.ctx }, true, UUID));
    await waitFor(() => expect(again.names()).toContain("autoSave.getAllDrafts"));
    expect(again.page.stateRef.current.showPermissionsExplanation).toBe(false);
    expect(again.page.stateRef.current.draftAnswers).toEqual({});
  });
});
