import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cacheManager } from "../../services/security/timers/CacheManager";
import type { PermissionSummary } from "../../services/permissionCheckService";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { installFakeMedia, mediaError, restoreFakeMedia, type FakeMedia } from "../../test/fakeMedia";
import type { CameraPreviewSlotProps, PermissionChecks, ScreenPreviewSlotProps } from "./PermissionSetupContent";
import PermissionSetupScreen from "./PermissionSetupScreen";
import PermissionsExplanationModal, {
  PERMISSIONS_EXPLAINED_KEY,
  acknowledgePermissionsExplanation,
  needsPermissionsExplanation,
} from "./PermissionsExplanationModal";
import { appsDetectedText, startButtonLabel, type CardStatus } from "./permissionCards";

const ok = { granted: true, platform: "linux" as const };
const no = (error = "denied") => ({ granted: false, error, platform: "linux" as const });

function summaryOf(parts: Partial<PermissionSummary>): PermissionSummary {
  const s: PermissionSummary = {
    screenRecording: ok,
    webcam: ok,
    prohibitedApps: { granted: true, detectedApps: [] },
    allGranted: true,
    hasIssues: false,
    timestamp: 1,
    ...parts,
  };
  s.allGranted = s.screenRecording.granted && s.webcam.granted && s.prohibitedApps?.granted === true;
  s.hasIssues = !s.allGranted;
  return s;
}

const FAILED: PermissionSummary = {
  screenRecording: { granted: false, error: "Check in progress" },
  webcam: { granted: false, error: "Check in progress" },
  allGranted: false,
  hasIssues: true,
  timestamp: 1,
};

let bridge: FakeBridge;
let media: FakeMedia;
let camera: CameraPreviewSlotProps | null;
let screenPreview: ScreenPreviewSlotProps | null;

function FakeCamera(props: CameraPreviewSlotProps) {
  camera = props;
  return <button data-testid="camera-preview" onClick={() => void props.onRequestPermission?.()} />;
}
function FakeScreen(props: ScreenPreviewSlotProps) {
  screenPreview = props;
  return <div data-testid="screen-preview" />;
}

function fakeChecks(answer: PermissionSummary | (() => Promise<PermissionSummary>)) {
  return {
    checkAllPermissions: vi.fn(typeof answer === "function" ? answer : async () => answer),
    requestScreenRecordingPermission: vi.fn(async () => true),
    getPlatform: vi.fn(() => "linux" as const),
  } satisfies PermissionChecks;
}

/** The page's part: it keeps the summary the screen hands it and passes it back. */
function Page({
  initial,
  checks,
  isLoading = false,
  permissionCheckLoading = false,
  onStart = () => {},
}: {
  initial: PermissionSummary | null;
  checks: PermissionChecks;
  isLoading?: boolean;
  permissionCheckLoading?: boolean;
  onStart?: () => void;
}) {
  const [summary, setSummary] = useState<PermissionSummary | null>(initial);
  return (
    <PermissionSetupScreen
      interviewData={{ test: { questions: [{ id: 1 }, { id: 2 }, { id: 3 }] } }}
      isLoading={isLoading}
      error={null}
      onStartInterview={onStart}
      onExitInterview={() => {}}
      permissionCheckLoading={permissionCheckLoading}
      permissionSummary={summary}
      onPermissionChange={setSummary}
      checkService={checks}
      CameraPreview={FakeCamera}
      ScreenPreview={FakeScreen}
    />
  );
}

const card = (id: "camera" | "screen" | "apps") => screen.getByTestId(`permission-card-${id}`);
const statuses = () => ({
  camera: card("camera").dataset.status,
  screen: card("screen").dataset.status,
  apps: card("apps").dataset.status,
});
const mainButton = () =>
  screen
    .getAllByRole("button")
    .find((b) => /Start Interview|Starting|Checking Permissions|Request Screen|Grant Permissions/.test(b.textContent ?? "")) as HTMLButtonElement;

// The scan cache's clean-up timer starts when its module loads.
afterAll(() => cacheManager.stopCleanup());

beforeEach(() => {
  localStorage.clear();
  bridge = installFakeBridge();
  media = installFakeMedia();
  camera = null;
  screenPreview = null;
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  restoreFakeMedia();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("cards from the summary", () => {
  it.each([
    {
      name: "all granted",
      summary: summaryOf({}),
      cards: { camera: "granted", screen: "granted", apps: "granted" },
      appsText: "No prohibited apps",
      label: "Start Interview",
    },
    {
      name: "the failed summary (no App Check entry)",
      summary: FAILED,
      cards: { camera: "denied", screen: "denied", apps: "granted" },
      appsText: "No prohibited apps",
      label: "Request Screen Permission",
    },
    {
      name: "one app detected",
      summary: summaryOf({ prohibitedApps: { granted: false, detectedApps: ["discord"], error: "x" } }),
      cards: { camera: "granted", screen: "granted", apps: "denied" },
      appsText: "1 prohibited app detected",
      label: "Grant Permissions to Continue",
    },
    {
      name: "a failed scan shows its note, still passing",
      summary: summaryOf({
        prohibitedApps: { granted: true, detectedApps: [], error: "Unable to scan for prohibited apps" },
      }),
      cards: { camera: "granted", screen: "granted", apps: "granted" },
      appsText: "Unable to scan for prohibited apps",
      label: "Start Interview",
    },
    {
      name: "camera denied only",
      summary: summaryOf({ webcam: no("Permission denied") }),
      cards: { camera: "denied", screen: "granted", apps: "granted" },
      appsText: "No prohibited apps",
      label: "Grant Permissions to Continue",
    },
  ])("$name", async ({ summary, cards, appsText, label }) => {
    render(<Page initial={summary} checks={fakeChecks(summary)} />);
    await waitFor(() => expect(statuses()).toEqual(cards));
    expect(within(card("apps")).getByText(appsText)).toBeTruthy();
    expect(mainButton().textContent).toBe(label);
    expect(mainButton().disabled).toBe(label !== "Start Interview");
  });

  it("cards stay checking until a summary or a preview report arrives", () => {
    render(<Page initial={null} checks={fakeChecks(summaryOf({}))} />);
    expect(statuses()).toEqual({ camera: "checking", screen: "checking", apps: "checking" });
    expect(within(card("apps")).getByText("Scanning applications...")).toBeTruthy();
    expect(screen.getByText("3 Questions • Permission Setup Required")).toBeTruthy();
    expect(screen.getByText("Set up your interview environment")).toBeTruthy();
  });

  it("the App Check count: plural for 0 and many, singular for 1", () => {
    expect([0, 1, 2].map(appsDetectedText)).toEqual([
      "0 prohibited apps detected",
      "1 prohibited app detected",
      "2 prohibited apps detected",
    ]);
  });

  it("a live camera preview keeps the card granted against a later summary", async () => {
    const later = summaryOf({ webcam: no("Webcam permission denied") });
    const checks = fakeChecks(later);
    render(<Page initial={null} checks={checks} />);
    act(() => camera!.onStatusChange!(true, "cam-1"));
    await waitFor(() => expect(checks.checkAllPermissions).toHaveBeenCalledTimes(1));
    expect(checks.checkAllPermissions).toHaveBeenCalledWith();
    await waitFor(() => expect(statuses()).toEqual({ camera: "granted", screen: "granted", apps: "granted" }));
    // Without the live stream the same summary turns the card denied.
    act(() => camera!.onStatusChange!(false));
    await waitFor(() => expect(card("camera").dataset.status).toBe("denied"));
  });
});

describe("start button", () => {
  const cases: Array<[string, { isLoading: boolean; permissionCheckLoading: boolean; screenStatus: CardStatus; canStartInterview: boolean }, string]> = [
    ["loading beats everything", { isLoading: true, permissionCheckLoading: true, screenStatus: "denied", canStartInterview: false }, "Starting Interview..."],
    ["then the page's check", { isLoading: false, permissionCheckLoading: true, screenStatus: "denied", canStartInterview: false }, "Checking Permissions..."],
    ["then a denied screen", { isLoading: false, permissionCheckLoading: false, screenStatus: "denied", canStartInterview: false }, "Request Screen Permission"],
    ["then not ready", { isLoading: false, permissionCheckLoading: false, screenStatus: "checking", canStartInterview: false }, "Grant Permissions to Continue"],
    ["ready", { isLoading: false, permissionCheckLoading: false, screenStatus: "granted", canStartInterview: true }, "Start Interview"],
  ];
  it.each(cases)("%s", (_n, state, label) => {
    expect(startButtonLabel(state)).toBe(label);
  });

  it("is disabled while the page loads even with every card granted, and hides the refresh row", async () => {
    const onStart = vi.fn();
    const { rerender } = render(<Page initial={summaryOf({})} checks={fakeChecks(summaryOf({}))} isLoading onStart={onStart} />);
    await waitFor(() => expect(mainButton().textContent).toBe("Starting Interview..."));
    expect(mainButton().disabled).toBe(true);
    expect(screen.queryByText("Refresh Permissions")).toBeNull();
    rerender(<Page initial={summaryOf({})} checks={fakeChecks(summaryOf({}))} onStart={onStart} />);
    await waitFor(() => expect(mainButton().disabled).toBe(false));
    fireEvent.click(mainButton());
    expect(onStart).toHaveBeenCalledTimes(1);
  });
});

describe("App Check modal", () => {
  const detected = summaryOf({ prohibitedApps: { granted: false, detectedApps: ["discord", "zoom"], error: "x" } });

  const closePaths: Array<[string, () => void]> = [
    ["Got it", () => fireEvent.click(screen.getByRole("button", { name: "Got it" }))],
    ["close icon", () => fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "close" }))],
    ["Escape", () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" })],
    [
      "backdrop",
      () => {
        const backdrop = document.querySelector(".MuiBackdrop-root") as HTMLElement;
        fireEvent.mouseDown(backdrop);
        fireEvent.click(backdrop);
      },
    ],
  ];

  it.each(closePaths)("closing by %s rechecks once, forced, 1000 ms later", async (_name, close) => {
    const clean = summaryOf({});
    const checks = fakeChecks(clean);
    render(<Page initial={detected} checks={checks} />);
    await waitFor(() => expect(card("apps").dataset.status).toBe("denied"));
    expect(within(card("apps")).getByText("2 prohibited apps detected")).toBeTruthy();
    fireEvent.click(card("apps"));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("Discord")).toBeTruthy();
    expect(within(dialog).getByText("Zoom")).toBeTruthy();

    vi.useFakeTimers();
    close();
    await act(async () => vi.advanceTimersByTime(999));
    expect(checks.checkAllPermissions).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(checks.checkAllPermissions).toHaveBeenCalledTimes(1);
    expect(checks.checkAllPermissions).toHaveBeenCalledWith(true);
    await act(async () => vi.advanceTimersByTime(5000));
    expect(checks.checkAllPermissions).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
    await waitFor(() => expect(card("apps").dataset.status).toBe("granted"));
  });

  it("the refresh still runs after the screen unmounts", async () => {
    const checks = fakeChecks(summaryOf({}));
    const { unmount } = render(<Page initial={detected} checks={checks} />);
    await waitFor(() => expect(card("apps").dataset.status).toBe("denied"));
    fireEvent.click(card("apps"));
    await screen.findByRole("dialog");
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole("button", { name: "Got it" }));
    unmount();
    await act(async () => vi.advanceTimersByTime(1000));
    expect(checks.checkAllPermissions).toHaveBeenCalledWith(true);
  });

  it("a refresh that finds the entry missing turns the card denied with no names", async () => {
    const checks = fakeChecks(FAILED);
    // The page does not hand the summary back here: only the refresh's own mapping shows.
    render(
      <PermissionSetupScreen
        isLoading={false}
        onStartInterview={() => {}}
        onExitInterview={() => {}}
        permissionCheckLoading={false}
        permissionSummary={detected}
        onPermissionChange={() => {}}
        checkService={checks}
        CameraPreview={FakeCamera}
        ScreenPreview={FakeScreen}
      />,
    );
    await waitFor(() => expect(card("apps").dataset.status).toBe("denied"));
    fireEvent.click(card("apps"));
    const gotIt = await screen.findByRole("button", { name: "Got it" });
    vi.useFakeTimers();
    fireEvent.click(gotIt);
    await act(async () => vi.advanceTimersByTime(1000));
    vi.useRealTimers();
    await waitFor(() => expect(within(card("apps")).getByText("0 prohibited apps detected")).toBeTruthy());
    expect(card("apps").dataset.status).toBe("denied");
  });
});

describe("Refresh Permissions", () => {
  it("rechecks forced and sets every card from its entry, a missing one counting as denied", async () => {
    const checks = fakeChecks(FAILED);
    // The page does not hand this summary back: only the refresh's own mapping shows.
    render(
      <PermissionSetupScreen
        isLoading={false}
        onStartInterview={() => {}}
        onExitInterview={() => {}}
        permissionCheckLoading={false}
        permissionSummary={summaryOf({ webcam: no() })}
        onPermissionChange={() => {}}
        checkService={checks}
        CameraPreview={FakeCamera}
        ScreenPreview={FakeScreen}
      />,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Refresh Permissions" }));
    await waitFor(() => expect(statuses()).toEqual({ camera: "denied", screen: "denied", apps: "denied" }));
    expect(checks.checkAllPermissions).toHaveBeenCalledWith(true);
  });
});

describe("camera and screen requests", () => {
  it("a camera that cannot be opened leaves the card denied and opens the sheet; its button opens the camera settings", async () => {
    media.stream = mediaError("NotAllowedError", "Permission denied");
    bridge.refuse("open_system_preferences", "Failed to open settings: no opener");
    render(<Page initial={summaryOf({ webcam: no() })} checks={fakeChecks(summaryOf({ webcam: no() }))} />);
    await waitFor(() => expect(card("camera").dataset.status).toBe("denied"));
    fireEvent.click(card("camera"));
    const sheet = await screen.findByRole("dialog", { name: "Permission guidance" });
    expect(within(sheet).getByText("Camera Permission Required")).toBeTruthy();
    expect(
      within(sheet).getByText("Please grant camera permission in System Preferences to continue with the interview."),
    ).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("Camera permission denied:", expect.anything());
    fireEvent.click(within(sheet).getByRole("button", { name: "Open System Preferences" }));
    await waitFor(() =>
      expect(console.error).toHaveBeenCalledWith("Failed to open system preferences:", "Failed to open settings: no opener"),
    );
    expect(bridge.callsOf("open_system_preferences").map((c) => c.args)).toEqual([{ settingsUrl: "camera" }]);
    expect(card("camera").dataset.status).toBe("denied");

    // Granted now: "I've Granted Permission" closes the sheet and asks again.
    media.stream = "grant";
    fireEvent.click(within(sheet).getByRole("button", { name: "I've Granted Permission" }));
    await waitFor(() => expect(card("camera").dataset.status).toBe("granted"));
    expect(media.getUserMedia).toHaveBeenCalledTimes(2);
  });

  it("a click on the preview inside a denied card asks for the camera once", async () => {
    let grant!: () => void;
    media.getUserMedia.mockImplementationOnce(
      () => new Promise((resolve) => (grant = () => resolve({ getTracks: () => [] }))),
    );
    render(<Page initial={summaryOf({ webcam: no() })} checks={fakeChecks(summaryOf({}))} />);
    await waitFor(() => expect(card("camera").dataset.status).toBe("denied"));
    // One click: the preview's own handler, then the card's, before either re-renders.
    fireEvent.click(screen.getByTestId("camera-preview"));
    expect(media.getUserMedia).toHaveBeenCalledTimes(1);
    await act(async () => grant());
    await waitFor(() => expect(card("camera").dataset.status).toBe("granted"));
  });

  it("a camera grant stops the test stream's tracks and passes the next summary on", async () => {
    const checks = fakeChecks(summaryOf({}));
    render(<Page initial={summaryOf({ webcam: no() })} checks={checks} />);
    await waitFor(() => expect(card("camera").dataset.status).toBe("denied"));
    fireEvent.click(card("camera"));
    await waitFor(() => expect(card("camera").dataset.status).toBe("granted"));
    expect(media.getUserMedia).toHaveBeenCalledWith({ video: true });
    expect(media.tracks[0].stop).toHaveBeenCalled();
    expect(checks.checkAllPermissions).toHaveBeenCalledWith();
  });

  it("the screen request asks the service, then sets the card from the fresh summary; a broken service opens the screen sheet", async () => {
    const checks = fakeChecks(summaryOf({}));
    render(<Page initial={summaryOf({ screenRecording: no() })} checks={checks} />);
    await waitFor(() => expect(card("screen").dataset.status).toBe("denied"));
    fireEvent.click(card("screen"));
    await waitFor(() => expect(card("screen").dataset.status).toBe("granted"));
    expect(checks.requestScreenRecordingPermission).toHaveBeenCalledTimes(1);

    checks.checkAllPermissions.mockRejectedValueOnce(new Error("service broke"));
    await act(async () => {
      await screenPreview!.onRequestPermission!();
    });
    const sheet = await screen.findByRole("dialog", { name: "Permission guidance" });
    expect(within(sheet).getByText("Screen Recording Permission Required")).toBeTruthy();
    expect(card("screen").dataset.status).toBe("denied");
    bridge.answer("open_system_preferences", null);
    fireEvent.click(within(sheet).getByRole("button", { name: "Open System Preferences" }));
    await waitFor(() =>
      expect(bridge.callsOf("open_system_preferences").map((c) => c.args)).toEqual([{ settingsUrl: "screen_recording" }]),
    );
  });
});

describe("screen alerts", () => {
  it.each([
    { name: "blank capture", entry: { ...no("blank"), isBlankCapture: true }, title: "Full Screen Recording Permission Required" },
    { name: "macOS entry", entry: { ...no(), platform: "macos" as const }, title: "macOS Restart Required" },
    { name: "Linux entry", entry: no(), title: null },
  ])("$name", async ({ entry, title }) => {
    render(<Page initial={summaryOf({ screenRecording: entry })} checks={fakeChecks(summaryOf({}))} />);
    await waitFor(() => expect(card("screen").dataset.status).toBe("denied"));
    for (const t of ["Full Screen Recording Permission Required", "macOS Restart Required"]) {
      expect(screen.queryByText(t) !== null).toBe(t === title);
    }
  });

  it("the blank-capture alert opens the screen settings and restarts through the process plugin", async () => {
    bridge.answer("open_system_preferences", null).refuse("plugin:process|restart", "restart refused");
    render(
      <Page
        initial={summaryOf({ screenRecording: { ...no("blank"), isBlankCapture: true } })}
        checks={fakeChecks(summaryOf({}))}
      />,
    );
    fireEvent.click(await screen.findByRole("button", { name: "Open Privacy Settings" }));
    fireEvent.click(screen.getByRole("button", { name: "Restart App" }));
    await waitFor(() => expect(console.error).toHaveBeenCalledWith("Failed to restart app:", "restart refused"));
    expect(bridge.commands()).toEqual(["open_system_preferences", "plugin:process|restart"]);
    expect(bridge.calls[0].args).toEqual({ settingsUrl: "screen_recording" });
  });
});

describe("privacy policy", () => {
  it("the shield and the link open the maker's policy page in the system browser", async () => {
    bridge.answer("plugin:opener|open_url", null);
    render(<Page initial={summaryOf({})} checks={fakeChecks(summaryOf({}))} />);
    fireEvent.click(screen.getByRole("button", { name: "Click to view full privacy policy" }));
    fireEvent.click(screen.getByRole("button", { name: "View full privacy policy" }));
    await waitFor(() => expect(bridge.callsOf("plugin:opener|open_url")).toHaveLength(2));
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { url: "https://www.talvoro.test/test-privacy-policy/" },
      { url: "https://www.talvoro.test/test-privacy-policy/" },
    ]);
  });
});

describe("explanation modal", () => {
  it.each([
    ["absent", null, true],
    ["empty", "", true],
    ["true", "true", false],
    ["any other text", "x", false],
  ])("a stored value %s: explanation needed %s", (_n, value, needed) => {
    if (value !== null) localStorage.setItem(PERMISSIONS_EXPLAINED_KEY, value);
    expect(needsPermissionsExplanation()).toBe(needed);
  });

  it("leaves only by its button; the acknowledgement stores \"true\"", () => {
    const onContinue = vi.fn();
    render(<PermissionsExplanationModal open onContinue={onContinue} />);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByRole("heading", { name: "Interview Permissions" })).toBeTruthy();
    expect(within(dialog).getAllByTestId("explanation-card").map((c) => c.querySelector("h3")!.textContent)).toEqual([
      "Screen Recording",
      "Camera Access",
      "Secure Storage",
    ]);
    fireEvent.keyDown(dialog, { key: "Escape" });
    const backdrop = document.querySelector(".MuiBackdrop-root") as HTMLElement;
    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
    expect(onContinue).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Continue to Setup" }));
    expect(onContinue).toHaveBeenCalledTimes(1);
    acknowledgePermissionsExplanation();
    expect(localStorage.getItem(PERMISSIONS_EXPLAINED_KEY)).toBe("true");
  });
});
