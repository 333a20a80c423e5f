// What interrupts the interview step: network loss (pause, banner, violations), the proctor session's lock
// and unlock, a failed recording start (a new start), and the evidence debug panel's shortcut.
import { useEffect, useRef, type MutableRefObject } from "react";
import type { NetworkEvent, NetworkStatus } from "../../services/NetworkMonitorService";
import type { SecurityViolation } from "../../services/security/types";
import { messageOf } from "../../utils/errorMessage";
import { TAG, type PageContext } from "./pageContext";

export const RESUME_UNLOCK_DELAY_MS = 1000;

function record(ctx: PageContext, violation: SecurityViolation) {
  const module = ctx.page.stateRef.current.securityModule;
  if (!module) return;
  Promise.resolve()
    .then(() => module.recordViolation(violation))
    .catch((error) => console.error(`${TAG} ❌ Could not record the ${violation.type} violation:`, messageOf(error)));
}

export function handleNetworkEvent(ctx: PageContext, event: NetworkEvent): void {
  if (event.type === "disconnected") {
    ctx.page.update({ isInterviewPaused: true, showNetworkAlert: true });
    const count = ctx.services.network.getDisconnectionCount();
    // The wire type the service knows network losses by.
    record(ctx, {
      type: "window_focus_lost",
      timestamp: ctx.services.now(),
      description: `Network connection lost during interview (disconnection #${count})`,
      evidence: {
        disconnectionCount: count,
        totalOfflineTime: ctx.services.network.getTotalOfflineTime(),
        connectionQuality: ctx.page.stateRef.current.networkStatus?.connectionQuality ?? "unknown",
      },
      blocked: true,
    });
  } else if (event.type === "connected") {
    ctx.page.update({ isInterviewPaused: false, showNetworkAlert: false });
  }
}

export function handleStatusChange(ctx: PageContext, status: NetworkStatus, poorReadings: MutableRefObject<number>): void {
  ctx.page.update({ networkStatus: status });
  if (status.connectionQuality !== "poor") {
    poorReadings.current = 0;
    return;
  }
  poorReadings.current += 1;
  if (poorReadings.current >= 2 && ctx.page.stateRef.current.securityModule) {
    poorReadings.current = 0;
    record(ctx, {
      type: "poor_network",
      timestamp: ctx.services.now(),
      description: "Poor network connection quality detected",
      evidence: {
        connectionQuality: status.connectionQuality,
        disconnectionCount: status.disconnectionCount,
        isOnline: status.isOnline,
      },
      blocked: false,
    });
  }
}

/** The network monitor runs while step 1 is shown; a new security module starts it afresh. */
export function useNetworkInterruptions(ctx: MutableRefObject<PageContext>, onInterviewStep: boolean, securityModule: unknown) {
  const poorReadings = useRef(0);
  useEffect(() => {
    if (!onInterviewStep) return;
    const { network } = ctx.current.services;
    network.startMonitoring();
    poorReadings.current = 0;
    const offEvent = network.onNetworkEvent((event) => handleNetworkEvent(ctx.current, event));
    const offStatus = network.onStatusChange((status) => handleStatusChange(ctx.current, status, poorReadings));
    return () => {
      offEvent();
      offStatus();
      network.stopMonitoring();
    };
  }, [ctx, onInterviewStep, securityModule]);
}

/** "Resume Interview": the recording again, then the unlock if the lock is still on a second later. */
export async function resumeInterview(ctx: PageContext, setTimer = setTimeout): Promise<void> {
  try {
    await ctx.services.video.startContinuousRecording();
  } catch (error) {
    console.error(`${TAG} ❌ Resume: the recording did not restart:`, messageOf(error));
  }
  setTimer(() => {
    try {
      if (ctx.proctor.isLocked()) ctx.proctor.unlockInterview();
    } catch (error) {
      console.error(`${TAG} ❌ Resume: unlock failed:`, messageOf(error));
    }
  }, RESUME_UNLOCK_DELAY_MS);
}

function detailOf(event: Event): Record<string, unknown> {
  const detail = (event as CustomEvent).detail;
  return detail && typeof detail === "object" ? (detail as Record<string, unknown>) : {};
}

/** The page's document events, for the page's whole life. */
export function useDocumentEvents(ctx: MutableRefObject<PageContext>, startInterview: () => Promise<void>) {
  const start = useRef(startInterview);
  start.current = startInterview;
  useEffect(() => {
    const onLocked = (event: Event) => {
      const reason = String(detailOf(event).reason ?? "");
      ctx.current.page.update({ isInterviewLocked: true, lockReason: reason, isInterviewPaused: true });
      ctx.current.debug.error("SECURITY", "Interview locked due to security violation", undefined, { reason });
    };
    const onUnlocked = () => {
      ctx.current.page.update({ isInterviewLocked: false, lockReason: "", isInterviewPaused: false });
      ctx.current.debug.info("SECURITY", "Interview unlocked - streams restored");
    };
    const onStreamLoss = (event: Event) => {
      const detail = detailOf(event);
      console.warn(`${TAG} ⚠️ Stream loss:`, detail);
      ctx.current.debug.warn("SECURITY", `Stream loss detected: ${String(detail.streamType ?? "unknown")}`, detail);
    };
    const onRetryRecording = () => {
      console.log(`${TAG} 🔄 Recording retry requested`);
      document.getElementById("recording-failure-alert")?.remove();
      ctx.current.page.update({ error: null });
      void start.current();
    };
    const onRecordingFailureAlert = (event: Event) => {
      console.warn(`${TAG} ⚠️ Recording failure alert:`, detailOf(event));
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.shiftKey && event.key.toLowerCase() === "d") {
        event.preventDefault();
        ctx.current.page.update((s) => ({ showDebugPanel: !s.showDebugPanel }));
      }
    };
    const handlers: Array<[string, (event: Event) => void]> = [
      ["interviewLocked", onLocked],
      ["interviewUnlocked", onUnlocked],
      ["streamLoss", onStreamLoss],
      ["retryRecording", onRetryRecording],
      ["recordingFailureAlert", onRecordingFailureAlert],
      ["keydown", onKeyDown as (event: Event) => void],
    ];
    for (const [name, handler] of handlers) document.addEventListener(name, handler);
    return () => {
      for (const [name, handler] of handlers) document.removeEventListener(name, handler);
    };
  }, [ctx]);
}
