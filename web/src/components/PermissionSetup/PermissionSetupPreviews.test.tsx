// The set-up screen with its own camera and screen previews (no stand-ins passed): their reports drive the
// Camera and Screen Recording cards.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PermissionSummary } from "../../services/permissionCheckService";
import { cacheManager } from "../../services/security/timers/CacheManager";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { installFakeCameras, type FakeCameras } from "../../test/fakeCamera";
import type { PermissionChecks } from "./PermissionSetupContent";
import PermissionSetupScreen from "./PermissionSetupScreen";

const SCREEN = { id: 0, name: "Screen 1", width: 1920, height: 1080, is_primary: true };

function summaryOf(granted: { webcam: boolean; screen: boolean }): PermissionSummary {
  const entry = (g: boolean) => (g ? { granted: true } : { granted: false, error: "denied" });
  const all = granted.webcam && granted.screen;
  return {
    webcam: entry(granted.webcam),
    screenRecording: entry(granted.screen),
    prohibitedApps: { granted: true, detectedApps: [] },
    allGranted: all,
    hasIssues: !all,
    timestamp: 1,
  };
}

/** A service whose summary is `summary`; a screen request grants the screen from then on. */
function fakeChecks(summary: PermissionSummary) {
  let current = summary;
  return {
    checkAllPermissions: vi.fn(async () => current),
    requestScreenRecordingPermission: vi.fn(async () => {
      current = summaryOf({ webcam: current.webcam.granted, screen: true });
      return true;
    }),
    getPlatform: vi.fn(() => "linux" as const),
  } satisfies PermissionChecks;
}

function Page({ checks }: { checks: PermissionChecks }) {
  const [summary, setSummary] = useState<PermissionSummary | null>(null);
  return (
    <PermissionSetupScreen
      isLoading={false}
      onStartInterview={() => {}}
      onExitInterview={() => {}}
      permissionCheckLoading={false}
      permissionSummary={summary}
      onPermissionChange={setSummary}
      checkService={checks}
    />
  );
}

const card = (id: "camera" | "screen") => screen.getByTestId(`permission-card-${id}`);
const LABELS = /^(Start Interview|Request Screen Permission|Grant Permissions to Continue)$/;
const startButton = () => screen.getAllByRole("button").find((b) => LABELS.test(b.textContent ?? "")) as HTMLButtonElement;
const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

let bridge: FakeBridge;
let cams: FakeCameras;

afterAll(() => cacheManager.stopCleanup());

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "Date", "requestAnimationFrame", "cancelAnimationFrame"],
  });
  bridge = installFakeBridge();
  bridge.answer("get_available_screens", [SCREEN]).answer("start_automatic_interview_capture", true);
  cams = installFakeCameras([{ deviceId: "cam-1", label: "Mock camera" }]);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => vi.useRealTimers());

describe("the set-up screen's own previews", () => {
  it("live previews turn both cards granted and keep them so against a summary that says otherwise", async () => {
    const checks = fakeChecks(summaryOf({ webcam: false, screen: false }));
    render(<Page checks={checks} />);
    await settle(600);

    expect(within(card("camera")).getByText("Camera Active")).toBeTruthy();
    expect(within(card("camera")).getByTestId("camera-video")).toBeTruthy();
    expect(within(card("screen")).getByText("Screen Recording Active")).toBeTruthy();
    expect(within(card("screen")).getByAltText("Screen preview")).toBeTruthy();
    // The compact camera size, the screen preview's own native start.
    expect(cams.getUserMedia.mock.calls[0]![0].video).toMatchObject({ width: { ideal: 320 }, height: { ideal: 240 } });
    expect(bridge.callsOf("start_automatic_interview_capture")).toHaveLength(1);

    // Each grant asks the service (cache allowed); its summary denies both, yet the live previews keep them.
    expect(checks.checkAllPermissions).toHaveBeenCalled();
    expect(checks.checkAllPermissions.mock.calls.every((c) => c.length === 0)).toBe(true);
    expect(card("camera").dataset.status).toBe("granted");
    expect(card("screen").dataset.status).toBe("granted");
    expect(startButton().textContent).toBe("Start Interview");
    expect(startButton().disabled).toBe(false);

    // The camera going away ends the live stream: the summary's denial shows.
    act(() => cams.streams.at(-1)!.tracks[0]!.end());
    expect(within(card("camera")).getByText("Camera stream lost")).toBeTruthy();
    expect(card("camera").dataset.status).toBe("denied");
    expect(card("screen").dataset.status).toBe("granted");
    expect(startButton().disabled).toBe(true);
  });

  it("a failed screen preview turns its card denied; a click on its status asks once and starts it again", async () => {
    bridge.answerOnce("get_available_screens", []);
    const checks = fakeChecks(summaryOf({ webcam: true, screen: false }));
    render(<Page checks={checks} />);
    await settle(600);

    const status = within(card("screen")).getByText("No screens detected - permission required");
    expect(card("screen").dataset.status).toBe("denied");
    expect(startButton().textContent).toBe("Request Screen Permission");
    expect(bridge.callsOf("start_automatic_interview_capture")).toHaveLength(0);

    // The click reaches the preview's status and the denied card: one request between them.
    fireEvent.click(status);
    await settle();
    expect(checks.requestScreenRecordingPermission).toHaveBeenCalledTimes(1);
    expect(card("screen").dataset.status).toBe("granted");
    await settle(999);
    expect(bridge.callsOf("get_available_screens")).toHaveLength(1);
    await settle(501);
    expect(bridge.callsOf("get_available_screens")).toHaveLength(2);
    expect(within(card("screen")).getByText("Screen Recording Active")).toBeTruthy();
    expect(card("screen").dataset.status).toBe("granted");
    expect(startButton().textContent).toBe("Start Interview");
  });
});
