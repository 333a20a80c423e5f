import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ClientThrottlingService } from "../../services/ClientThrottlingService";
import { ViolationExplanationService } from "../../services/violationExplanationService";
import SecurityToastManager, { type ToastManagerDeps } from ".";

const UUID = "5b0c8f3e-7d1a-4e2b-9c6f-1a2b3c4d5e6f";
const T0 = Date.UTC(2026, 0, 5, 10, 0, 0);

let serial = 0;
function violate(type = "prohibited_app", extra: Record<string, unknown> = {}) {
  serial += 1;
  const detail = { type, timestamp: Date.now(), description: `seen ${serial}`, evidence: {}, blocked: false, violationId: `viol_${serial}`, ...extra };
  act(() => void document.dispatchEvent(new CustomEvent("securityViolation", { detail })));
  return detail.violationId;
}

const toasts = () => screen.queryAllByTestId("security-toast");
const titles = () => toasts().map((t) => t.querySelector(".MuiAlertTitle-root")!.textContent);

let throttling: ClientThrottlingService;
let explanations: ViolationExplanationService;
function mount(deps: Partial<ToastManagerDeps> = {}) {
  const onExplanationRequest = vi.fn();
  const view = render(
    <SecurityToastManager
      onExplanationRequest={onExplanationRequest}
      deps={{ throttling, explanations, currentInterviewUuid: () => UUID, ...deps }}
    />,
  );
  return { ...view, onExplanationRequest };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  throttling = new ClientThrottlingService();
  explanations = new ViolationExplanationService();
});
afterEach(() => {
  throttling.destroy();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("SecurityToastManager", () => {
  it("shows the table's texts with both buttons and opens a pending explanation", () => {
    mount();
    const id = violate("clipboard_access");
    const [toast] = toasts();
    expect(within(toast).getByText("📋 Clipboard activity detected")).toBeTruthy();
    expect(within(toast).getByText("Clipboard access during interview")).toBeTruthy();
    expect(within(toast).getByRole("button", { name: "Add explanation" })).toBeTruthy();
    expect(within(toast).getByRole("button", { name: "Dismiss" })).toBeTruthy();
    expect(explanations.getPendingExplanation(id)).toMatchObject({ violationType: "clipboard_access", violationTimestamp: T0, submitted: false });
  });

  it.each([
    ["a described unknown type", { description: "Devtools opened" }, "Devtools opened"],
    ["an undescribed unknown type", { description: "" }, "Please review your actions"],
  ])("falls back for %s", (_name, extra, text) => {
    mount();
    violate("suspicious_browser_activity", extra);
    expect(titles()).toEqual(["⚠️ Security violation detected"]);
    expect(within(toasts()[0]).getByText(text)).toBeTruthy();
    expect(console.warn).toHaveBeenCalledWith("Unknown violation type:", "suspicious_browser_activity");
  });

  it("keeps three toasts: a fourth removes the oldest and takes the bottom place", () => {
    mount({ throttling: { isRoutineMonitoring: () => false, canUploadViolation: () => ({ allowed: true }), canShowExplanation: () => true } });
    violate("window_focus_lost");
    violate("clipboard_access");
    violate("prohibited_app");
    violate("display_change_detected");
    expect(titles()).toEqual(["📋 Clipboard activity detected", "🚫 Unauthorized application detected", "🔄 Display configuration changed"]);
    expect(toasts().map((t) => getComputedStyle(t).top)).toEqual(["24px", "104px", "184px"]);
    expect(getComputedStyle(toasts()[0]).right).toBe("24px");
    expect(getComputedStyle(toasts()[0]).zIndex).toBe("9999");
  });

  it("dismisses each toast 6 s after it appeared, whatever came and went meanwhile", () => {
    const always = { isRoutineMonitoring: () => false, canUploadViolation: () => ({ allowed: true }), canShowExplanation: () => true };
    mount({ throttling: always });
    violate("window_focus_lost");
    act(() => void vi.advanceTimersByTime(2000));
    violate("clipboard_access");
    fireEvent.click(within(toasts()[0]).getByRole("button", { name: "close" }));
    act(() => void vi.advanceTimersByTime(1000));
    violate("prohibited_app");
    expect(titles()).toEqual(["📋 Clipboard activity detected", "🚫 Unauthorized application detected"]);
    act(() => void vi.advanceTimersByTime(4999)); // 7999 ms: the second appeared at 2000
    expect(titles()).toEqual(["📋 Clipboard activity detected", "🚫 Unauthorized application detected"]);
    act(() => void vi.advanceTimersByTime(1));
    expect(titles()).toEqual(["🚫 Unauthorized application detected"]);
    fireEvent.click(within(toasts()[0]).getByRole("button", { name: "Dismiss" }));
    expect(toasts()).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(1); // the throttling's own clean-up timer only
  });

  it("a throttled violation shows no toast and opens no pending explanation", () => {
    mount();
    violate("prohibited_app");
    throttling.recordUpload(UUID, false); // the evidence service filed it
    act(() => void vi.advanceTimersByTime(4200));
    const second = violate("clipboard_access");
    expect(toasts()).toHaveLength(1);
    expect(explanations.getPendingExplanation(second)).toBeUndefined();
    expect(console.log).toHaveBeenCalledWith("[SECURITY_TOAST] Skipping throttled violation display");
  });

  it("without explanation the toast has no buttons but still opens a pending entry", () => {
    mount({ currentInterviewUuid: () => null });
    const id = violate("prohibited_app");
    expect(within(toasts()[0]).queryByRole("button", { name: "Add explanation" })).toBeNull();
    expect(explanations.getPendingExplanation(id)).toBeDefined();
  });

  it("a failing throttle check shows the toast without buttons", () => {
    mount({ currentInterviewUuid: () => { throw new Error("no evidence service"); } });
    violate("prohibited_app");
    expect(toasts()).toHaveLength(1);
    expect(within(toasts()[0]).queryByRole("button", { name: "Dismiss" })).toBeNull();
  });

  it("asks for the explanation while it is available, and only warns 10 min 1 s later", () => {
    const always = { isRoutineMonitoring: () => false, canUploadViolation: () => ({ allowed: true }), canShowExplanation: () => true };
    const setTimer = vi.fn(() => 0);
    const { onExplanationRequest } = mount({ throttling: always, setTimeout: setTimer, clearTimeout: () => {} });
    const id = violate("multiple_monitors_detected");
    fireEvent.click(screen.getByRole("button", { name: "Add explanation" }));
    expect(onExplanationRequest).toHaveBeenCalledWith(id, "multiple_monitors_detected");
    expect(toasts()).toHaveLength(1);
    vi.setSystemTime(T0 + 601000);
    fireEvent.click(screen.getByRole("button", { name: "Add explanation" }));
    expect(onExplanationRequest).toHaveBeenCalledTimes(1);
    expect(console.warn).toHaveBeenCalledWith("Explanation no longer available for violation:", id);
  });

  it("unmounting removes the listener and cancels every toast timer", () => {
    const always = { isRoutineMonitoring: () => false, canUploadViolation: () => ({ allowed: true }), canShowExplanation: () => true };
    const live = new Set<unknown>();
    const { unmount } = mount({
      throttling: always,
      setTimeout: (fn, ms) => {
        const h = setTimeout(() => (live.delete(h), fn()), ms);
        live.add(h);
        return h;
      },
      clearTimeout: (h) => (live.delete(h), clearTimeout(h as number)),
    });
    violate();
    violate();
    expect(live.size).toBe(2);
    unmount();
    expect(live.size).toBe(0);
    const late = violate();
    expect(explanations.getPendingExplanation(late)).toBeUndefined();
  });
});
