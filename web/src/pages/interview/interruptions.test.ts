import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { NetworkStatus } from "../../services/NetworkMonitorService";
import { fakeContext, interviewRecord } from "../../test/fakePageServices";
import { handleNetworkEvent, handleStatusChange, resumeInterview, useDocumentEvents, useNetworkInterruptions } from "./interruptions";

function status(connectionQuality: NetworkStatus["connectionQuality"]): NetworkStatus {
  return { isOnline: true, lastCheck: 0, connectionQuality, disconnectionCount: 2, totalOfflineTime: 0, events: [] };
}

function onInterviewStep(withModule = true) {
  const t = fakeContext({ activeStep: 1, interviewData: interviewRecord() });
  if (withModule) t.page.update({ securityModule: t.orchestrator });
  return t;
}

const recorded = (t: ReturnType<typeof fakeContext>) =>
  t.calls.filter((c) => c.name === "orchestrator.recordViolation").map((c) => c.args[0] as Record<string, unknown>);

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("network interruptions", () => {
  it.each([
    [["poor", "poor"], 1],
    [["poor", "poor", "poor"], 1],
    [["poor", "poor", "poor", "poor"], 2],
    [["poor", "good", "poor"], 0],
  ] as const)("quality readings %j record %i poor-network violation(s)", async (readings, count) => {
    const t = onInterviewStep();
    const poor = { current: 0 };
    for (const quality of readings) handleStatusChange(t.ctx, status(quality), poor);
    await flush();
    expect(recorded(t)).toHaveLength(count);
    expect(t.page.stateRef.current.networkStatus?.connectionQuality).toBe(readings.at(-1));
    if (count) {
      expect(recorded(t)[0]).toEqual({
        type: "poor_network",
        timestamp: 1_700_000_000_000,
        description: "Poor network connection quality detected",
        evidence: { connectionQuality: "poor", disconnectionCount: 2, isOnline: true },
        blocked: false,
      });
    }
  });

  it("a disconnection pauses and records the loss; a reconnection resumes", async () => {
    const t = onInterviewStep();
    handleNetworkEvent(t.ctx, { type: "disconnected", timestamp: 1 });
    await flush();
    expect(t.page.stateRef.current).toMatchObject({ isInterviewPaused: true, showNetworkAlert: true });
    expect(recorded(t)).toEqual([
      {
        type: "window_focus_lost",
        timestamp: 1_700_000_000_000,
        description: "Network connection lost during interview (disconnection #1)",
        evidence: { disconnectionCount: 1, totalOfflineTime: 1500, connectionQuality: "unknown" },
        blocked: true,
      },
    ]);
    handleNetworkEvent(t.ctx, { type: "connected", timestamp: 2 });
    expect(t.page.stateRef.current).toMatchObject({ isInterviewPaused: false, showNetworkAlert: false });
  });

  it("a disconnection before the security module exists pauses only", async () => {
    const t = onInterviewStep(false);
    handleNetworkEvent(t.ctx, { type: "disconnected", timestamp: 1 });
    handleStatusChange(t.ctx, status("poor"), { current: 1 });
    await flush();
    expect(t.page.stateRef.current.isInterviewPaused).toBe(true);
    expect(recorded(t)).toEqual([]);
  });

  it("a refused record is logged and changes nothing else", async () => {
    const t = onInterviewStep();
    t.answer("orchestrator.recordViolation", async () => Promise.reject("recorder stopped"));
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    handleNetworkEvent(t.ctx, { type: "disconnected", timestamp: 1 });
    await flush();
    expect(error).toHaveBeenCalledWith(expect.stringContaining("window_focus_lost"), "recorder stopped");
    error.mockRestore();
  });

  it("the monitor runs only while the interview step is shown and restarts with a new module", () => {
    const t = onInterviewStep(false);
    const ref = { current: t.ctx };
    const { rerender, unmount } = renderHook(({ step, module }) => useNetworkInterruptions(ref, step, module), {
      initialProps: { step: false, module: null as unknown },
    });
    expect(t.names()).toEqual([]);
    rerender({ step: true, module: null });
    rerender({ step: true, module: t.orchestrator });
    unmount();
    expect(t.names()).toEqual([
      "network.startMonitoring", "network.onNetworkEvent", "network.onStatusChange", "network.stopMonitoring",
      "network.startMonitoring", "network.onNetworkEvent", "network.onStatusChange", "network.stopMonitoring",
    ]);
  });
});

describe("document events", () => {
  function mounted() {
    const t = onInterviewStep();
    const start = vi.fn(async () => {});
    const ref = { current: t.ctx };
    const hook = renderHook(() => useDocumentEvents(ref, start));
    const fire = (name: string, detail?: unknown) => document.dispatchEvent(new CustomEvent(name, { detail }));
    return { ...t, start, fire, hook };
  }

  it("an unlock during a network loss clears the pause while the banner stays", () => {
    const t = mounted();
    handleNetworkEvent(t.ctx, { type: "disconnected", timestamp: 1 });
    t.fire("interviewLocked", { reason: "Camera stream lost", timestamp: 2 });
    expect(t.page.stateRef.current).toMatchObject({ isInterviewLocked: true, lockReason: "Camera stream lost", isInterviewPaused: true });
    t.fire("interviewUnlocked", { previousReason: "Camera stream lost", timestamp: 3 });
    expect(t.page.stateRef.current).toMatchObject({
      isInterviewLocked: false,
      lockReason: "",
      isInterviewPaused: false,
      showNetworkAlert: true,
    });
    t.fire("streamLoss", { streamType: "screen" });
    expect(t.debugEntries).toEqual([
      "error SECURITY Interview locked due to security violation",
      "info SECURITY Interview unlocked - streams restored",
      "warn SECURITY Stream loss detected: screen",
    ]);
    expect(t.page.stateRef.current.isInterviewLocked).toBe(false);
  });

  it("a recording retry removes the failure alert, clears the error and starts again", () => {
    const t = mounted();
    const alert = document.createElement("div");
    alert.id = "recording-failure-alert";
    document.body.appendChild(alert);
    t.page.update({ error: "Interview initialization failed: x" });
    t.fire("retryRecording");
    expect(document.getElementById("recording-failure-alert")).toBeNull();
    expect(t.page.stateRef.current.error).toBeNull();
    expect(t.start).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{ ctrlKey: true, shiftKey: true, key: "D" }, true],
    [{ metaKey: true, shiftKey: true, key: "D" }, true],
    [{ ctrlKey: true, key: "d" }, false],
    [{ shiftKey: true, key: "D" }, false],
  ])("the key press %j toggles the evidence panel: %s", (keys, toggles) => {
    const t = mounted();
    const event = new KeyboardEvent("keydown", { ...keys, cancelable: true });
    document.dispatchEvent(event);
    expect(t.page.stateRef.current.showDebugPanel).toBe(toggles);
    expect(event.defaultPrevented).toBe(toggles);
  });

  it("removes its handlers when the page goes away", () => {
    const t = mounted();
    t.hook.unmount();
    t.fire("interviewLocked", { reason: "x" });
    t.fire("retryRecording");
    expect(t.page.stateRef.current.isInterviewLocked).toBe(false);
    expect(t.start).not.toHaveBeenCalled();
  });
});

describe("Resume Interview", () => {
  it.each([
    [true, ["video.startContinuousRecording", "proctor.unlockInterview"]],
    [false, ["video.startContinuousRecording"]],
  ])("restarts the recording and, a second later, unlocks when still locked (%s)", async (stillLocked, names) => {
    const t = onInterviewStep();
    t.proctor.locked = true;
    let delayed: { fn: () => void; ms: number } | null = null;
    await resumeInterview(t.ctx, ((fn: () => void, ms: number) => {
      delayed = { fn, ms };
      return 0;
    }) as unknown as typeof setTimeout);
    expect(delayed!.ms).toBe(1000);
    t.proctor.locked = stillLocked;
    delayed!.fn();
    expect(t.names()).toEqual(names);
  });
});
