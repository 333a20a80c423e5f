import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeCameras, type FakeCameras } from "../test/fakeCamera";
import { globalCleanupManager } from "../services/GlobalCleanupManager";
import CameraPreview from "./CameraPreview";

const TWO = [
  { deviceId: "cam-one-0123456789", label: "Front camera" },
  { deviceId: "cam-two-9876543210", label: "" },
];

let cams: FakeCameras;
let bridge: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

describe("the camera preview", () => {
  it("takes the first of two cameras, restarts with it and offers the list while the camera works", async () => {
    cams = installFakeCameras(TWO);
    const onStatusChange = vi.fn();
    const { rerender } = render(<CameraPreview isActive onStatusChange={onStatusChange} />);
    await settle();

    expect(screen.getByText("Camera Active")).toBeTruthy();
    expect(cams.getUserMedia.mock.calls.map((c) => c[0].video)).toEqual([
      { width: { ideal: 640 }, height: { ideal: 480 }, frameRate: { ideal: 30 } },
      { deviceId: { exact: TWO[0]!.deviceId }, width: { ideal: 640 }, height: { ideal: 480 }, frameRate: { ideal: 30 } },
    ]);
    expect(cams.streams[0]!.tracks[0]!.stopped).toBe(true);
    expect(onStatusChange.mock.calls).toEqual([
      [true, ""],
      [true, TWO[0]!.deviceId],
    ]);
    fireEvent.mouseDown(screen.getByRole("combobox"));
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Front camera", "Camera cam-two-"]);

    rerender(<CameraPreview isActive showDeviceSelection={false} onStatusChange={onStatusChange} />);
    expect(screen.queryByRole("combobox")).toBeNull();
    rerender(<CameraPreview isActive={false} onStatusChange={onStatusChange} />);
    expect(cams.streams[1]!.tracks[0]!.stopped).toBe(true);
  });

  it("asks for the small size when compact", async () => {
    cams = installFakeCameras([TWO[0]!]);
    render(<CameraPreview isActive compact />);
    await settle();
    expect(cams.getUserMedia.mock.calls[0]![0].video).toMatchObject({ width: { ideal: 320 }, height: { ideal: 240 } });
  });

  it.each([
    { failure: "OverconstrainedError", devices: [], text: "No camera found" },
    { failure: "OverconstrainedError", devices: [TWO[0]!], text: "Camera constraints not supported" },
    { failure: "NotFoundError", devices: [TWO[0]!], text: "No camera found" },
    { failure: "NotAllowedError", devices: [], text: "Camera permission denied" },
    { failure: "NotReadableError", devices: [TWO[0]!], text: "Camera permission required" },
  ])("shows $text for $failure with $devices.length cameras listed", async ({ failure, devices, text }) => {
    cams = installFakeCameras(devices);
    cams.failures.push(failure);
    const onStatusChange = vi.fn();
    render(<CameraPreview isActive onStatusChange={onStatusChange} onRequestPermission={async () => {}} />);
    await settle();
    expect(screen.getByText("Camera Error")).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByText("Click status to grant permission")).toBeTruthy();
    expect(onStatusChange).toHaveBeenLastCalledWith(false);
  });

  it("reports a camera that goes away as lost", async () => {
    cams = installFakeCameras([TWO[0]!]);
    const onStatusChange = vi.fn();
    render(<CameraPreview isActive onStatusChange={onStatusChange} />);
    await settle();
    act(() => cams.streams.at(-1)!.tracks[0]!.end());
    expect(screen.getByText("Camera Error")).toBeTruthy();
    expect(screen.getByText("Camera stream lost")).toBeTruthy();
    expect(onStatusChange).toHaveBeenLastCalledWith(false);
  });

  it("without a permission callback says how to grant the camera, and its status is not clickable", async () => {
    cams = installFakeCameras([]);
    render(<CameraPreview isActive={false} />);
    await settle();
    expect(screen.getByText("Camera Access")).toBeTruthy();
    expect(screen.getByText("Click status above to grant camera permission")).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("registers with the clean-up manager while mounted; the clean-up stops the camera", async () => {
    cams = installFakeCameras([TWO[0]!]);
    const { unmount } = render(<CameraPreview isActive />);
    await settle();
    expect(globalCleanupManager.getRegisteredServices()).toContain("CameraPreview");
    await act(() => globalCleanupManager.performCleanup());
    expect(cams.streams.at(-1)!.tracks[0]!.stopped).toBe(true);
    unmount();
    expect(globalCleanupManager.getRegisteredServices()).not.toContain("CameraPreview");
  });
});

describe("the camera permission click", () => {
  async function failedPreview(onRequestPermission = vi.fn(async () => {})) {
    cams = installFakeCameras([TWO[0]!]);
    cams.failures.push("NotAllowedError");
    render(<CameraPreview isActive onRequestPermission={onRequestPermission} />);
    await settle();
    return onRequestPermission;
  }
  const click = () => act(async () => fireEvent.click(screen.getByRole("button")));

  it("starts the preview again 500 ms after the native side grants the camera", async () => {
    await failedPreview();
    bridge.answer("request_camera_access", { permission_type: "camera", is_granted: true, requires_system_prompt: false });
    await click();
    await settle(499);
    expect(cams.getUserMedia).toHaveBeenCalledTimes(1);
    await settle(1);
    // The new start works, takes the listed camera as its choice and restarts with it.
    expect(cams.getUserMedia).toHaveBeenCalledTimes(3);
    expect(screen.getByText("Camera Active")).toBeTruthy();
  });

  it("asks for the system settings when a system prompt is needed", async () => {
    await failedPreview();
    bridge.answer("request_camera_access", { permission_type: "camera", is_granted: false, requires_system_prompt: true });
    await click();
    expect(screen.getByText("Please enable camera access in System Preferences, then click Retry.")).toBeTruthy();
  });

  it("falls back to the owner's request, then starts again 1 s later", async () => {
    const onRequestPermission = await failedPreview();
    bridge.answer("request_camera_access", { permission_type: "camera", is_granted: false, requires_system_prompt: false });
    await click();
    expect(onRequestPermission).toHaveBeenCalledTimes(1);
    await settle(999);
    expect(cams.getUserMedia).toHaveBeenCalledTimes(1);
    await settle(1);
    expect(cams.getUserMedia).toHaveBeenCalledTimes(3);
  });

  it("shows its own text when the native request is refused", async () => {
    await failedPreview();
    bridge.refuse("request_camera_access", "no camera service");
    await click();
    expect(screen.getByText("Failed to grant camera permission. Please check your system settings.")).toBeTruthy();
  });
});
