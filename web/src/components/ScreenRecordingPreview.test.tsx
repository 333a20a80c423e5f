import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import ScreenRecordingPreview, { type StreamIntent } from "./ScreenRecordingPreview";

const SCREENS = [
  { id: 0, name: "Screen 1", width: 1920, height: 1080, is_primary: true },
  { id: 1, name: "Screen 2", width: 1280, height: 1024, is_primary: false },
];

let bridge: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "Date", "requestAnimationFrame", "cancelAnimationFrame"],
  });
  bridge = installFakeBridge();
  bridge.answer("get_available_screens", SCREENS).answer("start_automatic_interview_capture", true);
});
afterEach(() => vi.useRealTimers());

const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const frameUrls: string[] = [];
function watchFrames() {
  frameUrls.length = 0;
  const img = () => screen.queryByAltText("Screen preview") as HTMLImageElement | null;
  return {
    sample: () => {
      const src = img()?.getAttribute("src");
      if (src && frameUrls.at(-1) !== src) frameUrls.push(src);
    },
  };
}

function mount(intent: StreamIntent, props: { onRequestPermission?: () => Promise<unknown> } = {}) {
  const onStatusChange = vi.fn();
  const view = render(<ScreenRecordingPreview streamIntent={intent} onStatusChange={onStatusChange} {...props} />);
  return {
    onStatusChange,
    setIntent: (next: StreamIntent) =>
      view.rerender(<ScreenRecordingPreview streamIntent={next} onStatusChange={onStatusChange} {...props} />),
    unmount: view.unmount,
  };
}

describe("the screen preview", () => {
  it("starts the native capture and shows a fresh frame about five times a second", async () => {
    const { onStatusChange } = mount("start");
    await settle();
    expect(screen.getByText("Initializing Screen Recording...")).toBeTruthy();
    await settle(500);
    expect(screen.getByText("Screen Recording Active (2 screens)")).toBeTruthy();
    expect(onStatusChange).toHaveBeenLastCalledWith(true, "native-capture");
    expect(bridge.commands()).toEqual(["get_available_screens", "start_automatic_interview_capture"]);

    const frames = watchFrames();
    for (let t = 0; t < 1_000; t += 10) {
      frames.sample();
      await settle(10);
    }
    expect(frameUrls.every((u) => /^preview:\/\/localhost\/live\.jpg\?t=\d+$/.test(u))).toBe(true);
    expect(frameUrls.length).toBeGreaterThanOrEqual(4);
    expect(frameUrls.length).toBeLessThanOrEqual(5);
  });

  it.each([
    { name: "no screens", arrange: (b: FakeBridge) => b.answer("get_available_screens", []), text: "No screens detected - permission required" },
    { name: "a false start", arrange: (b: FakeBridge) => b.answer("start_automatic_interview_capture", false), text: "Failed to start screen capture" },
    { name: "a refused start", arrange: (b: FakeBridge) => b.refuse("start_automatic_interview_capture", "No monitors detected"), text: "Screen recording permission required" },
  ])("fails on $name and becomes clickable", async ({ arrange, text }) => {
    arrange(bridge);
    const { onStatusChange } = mount("start", { onRequestPermission: async () => {} });
    await settle(600);
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByRole("button")).toBeTruthy();
    expect(screen.getByText("Click status to grant permission")).toBeTruthy();
    expect(onStatusChange).toHaveBeenLastCalledWith(false);
    expect(screen.queryByAltText("Screen preview")).toBeNull();
  });

  it("on restart stops, then starts again 500 ms later", async () => {
    const view = mount("start");
    await settle(600);
    view.setIntent("restart");
    await settle();
    expect(screen.getByText("Screen recording permission is required to continue")).toBeTruthy();
    expect(view.onStatusChange).toHaveBeenLastCalledWith(false);
    await settle(499);
    expect(bridge.callsOf("get_available_screens")).toHaveLength(1);
    await settle(501);
    expect(bridge.callsOf("get_available_screens")).toHaveLength(2);
    expect(screen.getByText("Screen Recording Active (2 screens)")).toBeTruthy();
  });

  it.each(["stop", "unmount"] as const)("asks for no frame after a %s, and never stops the capture", async (how) => {
    const view = mount("start");
    await settle(600);
    // Every poll asks for an animation frame before its next frame address.
    const polls = vi.spyOn(window, "requestAnimationFrame");
    await settle(1_000);
    expect(polls.mock.calls.length).toBeGreaterThanOrEqual(4);
    if (how === "stop") view.setIntent("stop");
    else view.unmount();
    await settle();
    polls.mockClear();
    await settle(2_000);
    expect(polls).not.toHaveBeenCalled();
    expect(bridge.commands()).not.toContain("stop_native_capture");
  });

  it("a stop while starting keeps the preview stopped", async () => {
    const view = mount("start");
    await settle();
    view.setIntent("stop");
    await settle(1_000);
    expect(screen.getByText("Click to Set Up Screen Recording")).toBeTruthy();
    expect(screen.queryByAltText("Screen preview")).toBeNull();
  });
});

describe("the screen permission click", () => {
  it("awaits the owner's request, then starts 1 s later", async () => {
    const onRequestPermission = vi.fn(async () => {});
    mount("stop", { onRequestPermission });
    await settle();
    expect(screen.getByText("Click status above to grant permission and see screen preview")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button")));
    expect(onRequestPermission).toHaveBeenCalledTimes(1);
    await settle(999);
    expect(bridge.commands()).toEqual([]);
    await settle(600);
    expect(screen.getByText("Screen Recording Active (2 screens)")).toBeTruthy();
  });

  it("shows its own text when the request fails", async () => {
    mount("stop", { onRequestPermission: () => Promise.reject(new Error("denied")) });
    await settle();
    await act(async () => fireEvent.click(screen.getByRole("button")));
    expect(screen.getByText("Failed to grant screen recording permission")).toBeTruthy();
  });
});

describe("under strict mode", () => {
  it("starts once its effects have run twice", async () => {
    const { StrictMode } = await import("react");
    render(
      <StrictMode>
        <ScreenRecordingPreview streamIntent="start" />
      </StrictMode>,
    );
    await settle(600);
    expect(screen.getByText("Screen Recording Active (2 screens)")).toBeTruthy();
  });
});
