import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { captureDownloads } from "../../test/captureDownloads";
import DebugEvidencePanel from "./DebugEvidencePanel";
import { parseEvidenceLine, type EvidenceSources } from "./evidenceLog";

const T0 = Date.UTC(2025, 0, 6, 9, 0, 0);

function fakeSources() {
  const sources = {
    webcamState: vi.fn(() => ({
      isActive: true,
      webcamStream: null,
      screenshots: [{ fileSize: 2048, imageData: "base64 picture" }, { fileSize: 1024, imageData: "base64 picture" }],
      lastCaptureTime: T0,
    })),
    recordingState: vi.fn((): unknown => {
      throw new Error("recorder gone");
    }),
    photoStats: vi.fn(async () => ({ isActive: false, capturedPhotoCount: 0, scheduledPhotos: 5 })),
  };
  return sources satisfies EvidenceSources;
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

let originals: { log: typeof console.log; warn: typeof console.warn; error: typeof console.error };

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  // Quiet, and recognisable: the panel must hand back exactly these.
  originals = {
    log: vi.spyOn(console, "log").mockImplementation(() => {}) as unknown as typeof console.log,
    warn: vi.spyOn(console, "warn").mockImplementation(() => {}) as unknown as typeof console.warn,
    error: vi.spyOn(console, "error").mockImplementation(() => {}) as unknown as typeof console.error,
  };
});
afterEach(() => {
  vi.useRealTimers();
});

const consoleIsOriginal = () =>
  console.log === originals.log && console.warn === originals.warn && console.error === originals.error;

describe("parseEvidenceLine", () => {
  it.each([
    { args: ["[EVIDENCE_DEBUG] [A] [B] word"], category: "A", message: "[B] word" },
    { args: ["[EVIDENCE_DEBUG] [UPLOAD] done", { id: 7 }], category: "UPLOAD", message: 'done {"id":7}', data: [{ id: 7 }] },
    { args: ["[EVIDENCE_DEBUG]"], category: "UNKNOWN", message: "[EVIDENCE_DEBUG]" },
    { args: ["[EVIDENCE_DEBUG] [WEBCAM]"], category: "WEBCAM]", message: "[EVIDENCE_DEBUG] [WEBCAM]" },
  ])("$args.0", ({ args, category, message, data }) => {
    expect(parseEvidenceLine("warn", args, T0)).toEqual({ timestamp: T0, level: "warn", category, message, ...(data ? { data } : {}) });
  });

  it("ignores lines without the marker", () => {
    expect(parseEvidenceLine("log", ["[UNIFIED_EVIDENCE] upload done"])).toBeNull();
  });
});

describe("DebugEvidencePanel", () => {
  it("while closed leaves the console alone and polls nothing", async () => {
    const sources = fakeSources();
    render(<DebugEvidencePanel isVisible={false} onClose={() => {}} sources={sources} />);
    expect(consoleIsOriginal()).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(sources.webcamState).not.toHaveBeenCalled();
    expect(screen.queryByTestId("evidence-debug-panel")).toBeNull();
  });

  it("while open captures marked console lines and polls every 2 s; hiding restores both", async () => {
    const sources = fakeSources();
    const { rerender } = render(<DebugEvidencePanel isVisible onClose={() => {}} sources={sources} />);
    await flush();
    expect(sources.webcamState).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(4_000));
    expect(sources.webcamState).toHaveBeenCalledTimes(3);

    expect(consoleIsOriginal()).toBe(false);
    console.log("[EVIDENCE_DEBUG] [A] [B] word");
    console.log("[UNIFIED_EVIDENCE] not for the panel");
    console.error("[EVIDENCE_DEBUG] [UPLOAD] failed", { status: 500 });
    // The usual output still happens, first.
    expect(vi.mocked(originals.log).mock.calls).toEqual([["[EVIDENCE_DEBUG] [A] [B] word"], ["[UNIFIED_EVIDENCE] not for the panel"]]);
    await flush();
    fireEvent.click(screen.getByText("Debug Logs"));
    const lines = screen.getAllByTestId("evidence-line").map((l) => l.textContent);
    expect(lines).toHaveLength(2);
    expect(lines[0]).toContain("[A]");
    expect(lines[0]).toContain("[B] word");
    expect(lines[1]).toContain('"status": 500');
    expect(screen.getByText("2 messages")).toBeTruthy();
    expect(screen.getByText("Active Services: 1/3 • Error Logs: 1 • Total Logs: 2")).toBeTruthy();

    rerender(<DebugEvidencePanel isVisible={false} onClose={() => {}} sources={sources} />);
    expect(consoleIsOriginal()).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(sources.webcamState).toHaveBeenCalledTimes(3);
  });

  it("restores the console when unmounted open", () => {
    const { unmount } = render(<DebugEvidencePanel isVisible onClose={() => {}} sources={fakeSources()} />);
    expect(consoleIsOriginal()).toBe(false);
    unmount();
    expect(consoleIsOriginal()).toBe(true);
  });

  it("shows each service's status and details, and exports them without the pictures", async () => {
    const downloads = captureDownloads();
    render(<DebugEvidencePanel isVisible onClose={() => {}} sources={fakeSources()} />);
    await flush();
    const services = screen.getAllByTestId("evidence-service").map((s) => s.textContent);
    expect(services).toEqual([
      "Webcam Screenshot ServiceisActive: true • webcamStream: null • screenshots: 2active",
      "Video Recording Serviceerror",
      "General Photo ServiceisActive: false • capturedPhotoCount: 0 • scheduledPhotos: 5inactive",
    ]);
    expect(screen.getByText("3 services")).toBeTruthy();

    console.warn("[EVIDENCE_DEBUG] [PHOTO] taken");
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    expect(downloads.map((d) => [d.fileName, d.type])).toEqual([[`evidence-debug-${T0}.json`, "application/json"]]);
    vi.useRealTimers(); // jsdom's FileReader reports through timers
    const text = await downloads[0].text();
    const exported = JSON.parse(text);
    expect(text).toBe(JSON.stringify(exported, null, 2));
    expect(Object.keys(exported)).toEqual(["timestamp", "services", "debugLogs"]);
    expect(exported.services[0].details).toMatchObject({ screenshots: 2, totalSize: "3 KB" });
    expect(text).not.toContain("base64 picture");
    expect(exported.services[1]).toMatchObject({ status: "error", details: { error: "recorder gone" } });
    expect(exported.debugLogs).toEqual([{ timestamp: T0, level: "warn", category: "PHOTO", message: "taken" }]);
  });
});
