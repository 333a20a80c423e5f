import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ViolationExplanationService } from "../../services/violationExplanationService";
import ViolationExplanationModal, { DEADLINE_ERROR_TEXT, NETWORK_ERROR_TEXT, formatTime } from ".";

const UUID = "5b0c8f3e-7d1a-4e2b-9c6f-1a2b3c4d5e6f";
const T0 = Date.UTC(2026, 0, 5, 10, 0, 0);
const ID = "viol_1";

type Step = { status: number; body?: unknown } | Error;
function serviceAnswering(...steps: Step[]) {
  const fetch = vi.fn(async () => {
    const step = steps.shift() ?? { status: 200 };
    if (step instanceof Error || step instanceof DOMException) throw step;
    return new Response(step.body === undefined ? "" : JSON.stringify(step.body), { status: step.status });
  });
  const service = new ViolationExplanationService({ fetch: fetch as unknown as typeof globalThis.fetch, baseUrl: () => "https://svc.test" });
  service.initialize(UUID, "token");
  service.createPendingExplanation(ID, "clipboard_access");
  return { service, fetch };
}

function mount(service: ViolationExplanationService, props: Partial<Parameters<typeof ViolationExplanationModal>[0]> = {}) {
  const onClose = vi.fn();
  const onSubmitted = vi.fn();
  const view = render(
    <ViolationExplanationModal open violationId={ID} violationType="clipboard_access" onClose={onClose} onSubmitted={onSubmitted} service={service} {...props} />,
  );
  return { ...view, onClose, onSubmitted };
}

const field = () => screen.getByLabelText("Your explanation") as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const submit = () => fireEvent.click(screen.getByRole("button", { name: "Submit" }));
const flush = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("ViolationExplanationModal", () => {
  it("shows the type, the time left and the guidelines; saves each change; ignores input over 150", () => {
    const { service } = serviceAnswering();
    vi.setSystemTime(T0 + 150_000);
    mount(service);
    expect(screen.getByText("📋 Add Explanation")).toBeTruthy();
    expect(screen.getByText("Clipboard activity detected")).toBeTruthy();
    expect(screen.getByText("Time remaining: 7:30")).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("25");
    expect(screen.getByText("• Keep it concise (max 150)")).toBeTruthy();
    type("x".repeat(149));
    expect(service.getPendingExplanation(ID)!.explanation).toHaveLength(149);
    type("x".repeat(150));
    expect(screen.getByTestId("explanation-counter").textContent).toBe("150/150");
    type("y".repeat(151));
    expect(field().value).toBe("x".repeat(150));
    expect(service.getPendingExplanation(ID)!.explanation).toBe("x".repeat(150));
  });

  it("counts down every second, then shows the expiry and closes itself 3 s later", async () => {
    const { service } = serviceAnswering();
    vi.setSystemTime(T0 + 598_500);
    const { onClose } = mount(service);
    expect(screen.getByText("Time remaining: 0:02")).toBeTruthy();
    await flush(1000);
    expect(screen.getByText("Time remaining: 0:01")).toBeTruthy();
    await flush(1000);
    expect(screen.getByText("Explanation deadline has expired")).toBeTruthy();
    expect(screen.queryByLabelText("Your explanation")).toBeNull();
    expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
    await flush(2999);
    expect(onClose).not.toHaveBeenCalled();
    await flush(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("503, 503, 200: shows the success after the retries and closes 2 s later", async () => {
    const { service, fetch } = serviceAnswering({ status: 503 }, { status: 503 }, { status: 200 });
    const { onSubmitted, onClose } = mount(service);
    type("Slack notification popped up");
    submit();
    await flush(0);
    expect(screen.getByRole("button", { name: "Submitting..." }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("button", { name: "Cancel" }).hasAttribute("disabled")).toBe(true);
    await flush(3000);
    expect(fetch).toHaveBeenCalledTimes(3);
    expect(screen.getByText("Explanation submitted successfully")).toBeTruthy();
    expect(onSubmitted).toHaveBeenCalledWith(ID);
    expect(service.getPendingExplanation(ID)!.submitted).toBe(true);
    await flush(1999);
    expect(onClose).not.toHaveBeenCalled();
    await flush(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("a parent's new onClose does not restart the close after success; unmounting cancels it", async () => {
    const { service } = serviceAnswering({ status: 200 });
    const first = vi.fn();
    const view = mount(service, { onClose: first });
    type("reason");
    submit();
    await vi.waitFor(() => expect(screen.getByText("Explanation submitted successfully")).toBeTruthy());
    await flush(1500);
    const second = vi.fn();
    view.rerender(<ViolationExplanationModal open violationId={ID} violationType="clipboard_access" onClose={second} service={service} />);
    await flush(500);
    expect(second).toHaveBeenCalledTimes(1);
    expect(first).not.toHaveBeenCalled();

    const other = serviceAnswering({ status: 200 });
    const gone = mount(other.service);
    type("reason");
    fireEvent.click(screen.getAllByRole("button", { name: "Submit" }).at(-1)!);
    await flush(0);
    gone.unmount();
    await flush(3000);
    expect(gone.onClose).not.toHaveBeenCalled();
  });

  it.each([
    ["a 400 with an error field: one attempt", [{ status: 400, body: { error: "Explanation rejected" } }], 1, "Explanation rejected"],
    ["WebKit's Load failed three times", [new TypeError("Load failed"), new TypeError("Load failed"), new TypeError("Load failed")], 3, NETWORK_ERROR_TEXT],
    ["three aborts", [0, 0, 0].map(() => new DOMException("Fetch is aborted", "AbortError") as unknown as Error), 3, NETWORK_ERROR_TEXT],
  ])("shows the failure of %s", async (_name, steps, attempts, text) => {
    const { service, fetch } = serviceAnswering(...(steps as Step[]));
    const { onSubmitted } = mount(service);
    type("My reason");
    submit();
    await flush(3000);
    expect(fetch).toHaveBeenCalledTimes(attempts);
    expect(screen.getByText(text)).toBeTruthy();
    expect(onSubmitted).not.toHaveBeenCalled();
    type("My reason, again");
    expect(screen.queryByText(text)).toBeNull(); // typing clears the error
  });

  it.each([
    ["deadline", { success: false, error: "Explanation deadline expired" }, DEADLINE_ERROR_TEXT],
    ["no message", { success: false }, "Failed to submit explanation"],
    ["an exception", new Error("boom"), "Unexpected error. Please try again."],
  ])("maps %s", async (_name, answer, text) => {
    const { service } = serviceAnswering();
    vi.spyOn(service, "submitExplanation").mockImplementation(async () => {
      if (answer instanceof Error) throw answer;
      return answer;
    });
    mount(service);
    type("reason");
    submit();
    await flush(0);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("does not submit a blank text, and loads a submitted entry as done", () => {
    const { service, fetch } = serviceAnswering();
    mount(service);
    type("   ");
    expect(screen.getByRole("button", { name: "Submit" }).hasAttribute("disabled")).toBe(true);
    expect(fetch).not.toHaveBeenCalled();
    const entries = JSON.parse(localStorage.getItem("talvoro_pending_explanations")!);
    entries[0].submitted = true;
    localStorage.setItem("talvoro_pending_explanations", JSON.stringify(entries));
    const done = new ViolationExplanationService();
    mount(done, { violationId: ID });
    expect(screen.getAllByText("Explanation submitted successfully")).toHaveLength(1);
  });

  it.each([
    ["no identifier", { violationId: null }],
    ["no type", { violationType: null }],
    ["a type outside the table", { violationType: "suspicious_browser_activity" }],
  ])("renders nothing with %s", (_name, props) => {
    const { service } = serviceAnswering();
    mount(service, props);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    [0, "0:00"],
    [-5, "0:00"],
    [1, "0:01"],
    [59_001, "1:00"],
    [600_000, "10:00"],
  ])("formats %i ms as %s", (ms, text) => expect(formatTime(ms)).toBe(text));
});
