import { afterEach, describe, expect, it, vi } from "vitest";
import { showRecordingFailureAlert, supportMailLink } from "./recordingFailureAlert";

afterEach(() => {
  document.body.innerHTML = "";
});

describe("recording failure alert", () => {
  it("shows a hostile error as text and creates no element from it", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const error = '<img src=x onerror="window.__pwned=1">';
    const overlay = showRecordingFailureAlert(error, { supportEmail: "help@example.test" });
    expect(overlay.querySelector("img")).toBeNull();
    expect(overlay.textContent).toContain(error);
    expect(overlay.querySelector("h2")?.textContent).toBe("Interview Cannot Start");
  });

  it("announces itself, and Retry removes it before asking for a retry", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    const onAlert = (e: Event) => seen.push(`alert ${JSON.stringify((e as CustomEvent).detail)}`);
    const onRetry = (e: Event) =>
      seen.push(`retry ${JSON.stringify((e as CustomEvent).detail)} overlay=${document.getElementById("recording-failure-alert") !== null}`);
    document.addEventListener("recordingFailureAlert", onAlert);
    document.addEventListener("retryRecording", onRetry);
    try {
      showRecordingFailureAlert("no frames", { now: () => 7 });
      expect(document.getElementById("recording-failure-alert")).not.toBeNull();
      (document.getElementById("retry-recording-btn") as HTMLButtonElement).click();
    } finally {
      document.removeEventListener("recordingFailureAlert", onAlert);
      document.removeEventListener("retryRecording", onRetry);
    }
    expect(seen).toEqual(['alert {"error":"no frames","timestamp":7}', 'retry {"error":"no frames"} overlay=false']);
  });

  it("opens a mail link with the error URL-encoded in the body", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const open = vi.fn();
    showRecordingFailureAlert("a&b=c d", { supportEmail: "help@example.test", open });
    (document.getElementById("contact-support-btn") as HTMLButtonElement).click();
    expect(open).toHaveBeenCalledWith(
      "mailto:help@example.test?subject=Recording%20Failed&body=Video%20recording%20failed%20with%20error%3A%20a%26b%3Dc%20d",
      "_blank",
    );
    expect(supportMailLink("x@y.z", "?")).toBe("mailto:x@y.z?subject=Recording%20Failed&body=Video%20recording%20failed%20with%20error%3A%20%3F");
  });
});
