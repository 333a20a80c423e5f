import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cacheManager } from "./security/timers/CacheManager";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeMedia, mediaError, restoreFakeMedia, type FakeMedia } from "../test/fakeMedia";
import {
  APP_STARTUP_TIME_KEY,
  PERMISSIONS_CACHE_KEY,
  PermissionCheckService,
  permissionCheckService,
  shouldDirectToSystemSettings,
  type ProhibitedAppScanRecord,
} from "./permissionCheckService";

const GRANTED = { permission_type: "screen_recording", is_granted: true, requires_system_prompt: false };
const CAMERA_GRANTED = { permission_type: "camera", is_granted: true, requires_system_prompt: false };
const SOURCE = { id: "screen_0", name: "Screen 1", display_id: 0, thumbnail: "" };
const QUALITY_OK = { can_capture: true, is_blank: false, monitor_count: 1, message: "Screen capture working correctly" };
const SCREEN_COMMANDS = [
  "check_screen_recording_permission_status",
  "get_screen_sources",
  "validate_screen_capture_quality",
];

let bridge: FakeBridge;
let media: FakeMedia;
let clock: number;
let scan: ProhibitedAppScanRecord | Promise<ProhibitedAppScanRecord>;

function makeService() {
  return new PermissionCheckService({
    processMonitor: { scanNow: vi.fn(async () => scan) },
    now: () => clock,
  });
}

function healthyMachine() {
  bridge
    .answer("check_screen_recording_permission_status", GRANTED)
    .answer("get_screen_sources", [SOURCE])
    .answer("validate_screen_capture_quality", QUALITY_OK)
    .answer("check_camera_permission", CAMERA_GRANTED);
}

// The scan cache's clean-up timer starts when its module loads.
afterAll(() => cacheManager.stopCleanup());

beforeEach(() => {
  localStorage.clear();
  bridge = installFakeBridge();
  media = installFakeMedia();
  clock = 1_700_000_000_000;
  scan = { violations: [] };
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  restoreFakeMedia();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("screen check", () => {
  const refused = (text: string) => () => Promise.reject(text);
  it.each([
    {
      name: "status false without prompt",
      status: { is_granted: false, requires_system_prompt: false },
      expected: { granted: false, error: "Screen recording permission not available", requiresSystemSettings: false },
    },
    {
      name: "status false with prompt",
      status: { is_granted: false, requires_system_prompt: true },
      expected: {
        granted: false,
        error: "Screen recording permission denied - please enable in System Preferences",
        requiresSystemSettings: true,
      },
    },
    {
      name: "granted with an empty list",
      sources: [],
      expected: { granted: false, error: "No screen sources available despite permission granted", requiresSystemSettings: true },
    },
    {
      name: "sources refused",
      sources: refused("x"),
      expected: { granted: false, error: "Screen sources unavailable: x", requiresSystemSettings: true },
    },
    {
      name: "blank capture",
      quality: { can_capture: true, is_blank: true, monitor_count: 1, message: "blank frames" },
      expected: { granted: false, error: "blank frames", requiresSystemSettings: true, isBlankCapture: true },
    },
    {
      name: "capture impossible",
      quality: { can_capture: false, is_blank: false, monitor_count: 0, message: "No monitors found" },
      expected: { granted: false, error: "No monitors found", requiresSystemSettings: true, isBlankCapture: true },
    },
    {
      name: "quality refused is skipped",
      quality: refused("Capture task error: boom"),
      expected: { granted: true, requiresRestart: false, macOSVersion: null },
    },
    {
      name: "status refused, sources present",
      status: refused("Command check_screen_recording_permission_status not found"),
      expected: { granted: true },
    },
    {
      name: "status and sources refused: the first text, settings test on it",
      status: refused("Screen recording permission denied by policy"),
      sources: refused("Failed to enumerate screens: no display"),
      expected: { granted: false, error: "Screen recording permission denied by policy", requiresSystemSettings: true },
    },
    {
      name: "status refused, sources empty",
      status: refused("bridge down"),
      sources: [],
      expected: { granted: false, error: "bridge down", requiresSystemSettings: false },
    },
  ])("$name", async ({ status, sources, quality, expected }) => {
    bridge
      .answer("check_screen_recording_permission_status", status ?? GRANTED)
      .answer("get_screen_sources", sources ?? [SOURCE])
      .answer("validate_screen_capture_quality", quality ?? QUALITY_OK);
    const result = await makeService().checkScreenRecording();
    expect(result).toEqual({ ...expected, platform: "linux" });
  });

  it("stores app_startup_time on the first granted check only", async () => {
    healthyMachine();
    const service = makeService();
    await service.checkScreenRecording();
    expect(localStorage.getItem(APP_STARTUP_TIME_KEY)).toBe(String(clock));
    const first = clock;
    clock += 60_000;
    await service.checkScreenRecording();
    expect(localStorage.getItem(APP_STARTUP_TIME_KEY)).toBe(String(first));
  });
});

describe("camera check", () => {
  it.each([
    {
      name: "native denied with prompt",
      native: { is_granted: false, requires_system_prompt: true },
      expected: { granted: false, error: "Camera permission denied - please enable in System Preferences", requiresSystemSettings: true },
      streams: 0,
    },
    { name: "permissions granted", state: "granted", expected: { granted: true }, streams: 0 },
    {
      name: "permissions denied",
      state: "denied",
      expected: { granted: false, error: "Webcam permission denied", requiresSystemSettings: true },
      streams: 0,
    },
    { name: "permissions prompt: a real stream", state: "prompt", expected: { granted: true }, streams: 1 },
    { name: "query fails: a real stream", state: new Error("unknown name"), expected: { granted: true }, streams: 1 },
    {
      name: "native refused, stream NotAllowedError",
      native: () => Promise.reject("not available"),
      state: "prompt",
      stream: mediaError("NotAllowedError", "Permission denied"),
      expected: { granted: false, error: "Permission denied", requiresSystemSettings: true },
      streams: 1,
    },
    {
      name: "no camera (OverconstrainedError)",
      state: "prompt",
      stream: mediaError("OverconstrainedError", "Invalid constraint"),
      expected: { granted: false, error: "Invalid constraint", requiresSystemSettings: false },
      streams: 1,
    },
    {
      name: "a plain-text rejection is taken as its text",
      state: "prompt",
      stream: "camera is busy",
      expected: { granted: false, error: "camera is busy", requiresSystemSettings: false },
      streams: 1,
    },
  ] as const)("$name", async (c) => {
    bridge.answer("check_camera_permission", "native" in c ? c.native : CAMERA_GRANTED);
    if ("state" in c) media.cameraState = c.state as PermissionState | Error;
    if ("stream" in c) media.stream = c.stream;
    const result = await makeService().checkWebcam();
    expect(result).toEqual({ ...c.expected, platform: "linux" });
    expect(media.getUserMedia).toHaveBeenCalledTimes(c.streams);
    if (c.streams) expect(media.getUserMedia).toHaveBeenCalledWith({ video: true, audio: false });
  });

  it("stops the tracks of the test stream at once", async () => {
    bridge.answer("check_camera_permission", CAMERA_GRANTED);
    await makeService().checkWebcam();
    expect(media.tracks).toHaveLength(1);
    expect(media.tracks[0].stop).toHaveBeenCalledTimes(1);
  });

  it("goes straight to the stream where the permissions interface is missing", async () => {
    restoreFakeMedia();
    media = installFakeMedia({ permissions: false });
    bridge.answer("check_camera_permission", CAMERA_GRANTED);
    expect((await makeService().checkWebcam()).granted).toBe(true);
    expect(media.getUserMedia).toHaveBeenCalledTimes(1);
  });
});

describe("application check", () => {
  it.each([
    {
      name: "repeats and blank names: one name, singular",
      record: { violations: [{ detectedApp: "Discord" }, { detectedApp: "  " }, {}, { detectedApp: "Discord" }] },
      expected: {
        granted: false,
        detectedApps: ["Discord"],
        error: "1 prohibited application detected. Click to reveal which apps need to be closed.",
      },
    },
    {
      name: "two names, plural, first-seen order",
      record: { violations: [{ detectedApp: "zoom" }, { detectedApp: "Discord" }, { detectedApp: "zoom" }] },
      expected: {
        granted: false,
        detectedApps: ["zoom", "Discord"],
        error: "2 prohibited applications detected. Click to reveal which apps need to be closed.",
      },
    },
    { name: "a clean scan", record: { violations: [] }, expected: { granted: true, detectedApps: [] } },
    { name: "only unnamed violations", record: { violations: [{ detectedApp: "" }] }, expected: { granted: true, detectedApps: [] } },
    {
      name: "a failed scan (record carrying error)",
      record: { violations: [], error: "Command scan_prohibited_processes not found" },
      expected: { granted: true, error: "Unable to scan for prohibited apps", detectedApps: [] },
    },
  ])("$name", async ({ record, expected }) => {
    scan = record;
    expect(await makeService().checkProhibitedApps()).toEqual(expected);
  });

  it("the default scan (the process monitor) asks the native scanner and reads a refusal as a failed scan", async () => {
    const service = new PermissionCheckService({ now: () => clock });
    bridge.answerOnce("scan_prohibited_processes", {
      processCount: 3,
      timestamp: 1,
      violations: [{ detectedApp: "Discord-42", rule: "prohibited_process_discord", timestamp: 1 }],
      windowCount: 0,
    });
    expect(await service.checkProhibitedApps()).toMatchObject({ granted: false, detectedApps: ["Discord-42"] });
    bridge.refuseOnce("scan_prohibited_processes", "scan failed: /proc unreadable");
    expect(await service.checkProhibitedApps()).toEqual({
      granted: true,
      error: "Unable to scan for prohibited apps",
      detectedApps: [],
    });
  });
});

describe("checkAllPermissions", () => {
  it("builds the summary from the three checks and caches camera and screen for 30 s", async () => {
    healthyMachine();
    scan = { violations: [{ detectedApp: "Discord" }] };
    const summary = await makeService().checkAllPermissions(true);
    expect(summary).toMatchObject({
      screenRecording: { granted: true },
      webcam: { granted: true },
      prohibitedApps: { granted: false, detectedApps: ["Discord"] },
      allGranted: false,
      hasIssues: true,
      timestamp: clock,
    });
    const stored = JSON.parse(localStorage.getItem(PERMISSIONS_CACHE_KEY)!);
    expect(stored).toEqual({ summary, expiresAt: clock + 30_000 });
  });

  it("answers a cached screen denial within 30 s without any screen command, scanning apps afresh", async () => {
    bridge
      .answer("check_screen_recording_permission_status", { is_granted: false, requires_system_prompt: false })
      .answer("check_camera_permission", CAMERA_GRANTED);
    const service = makeService();
    const first = await service.checkAllPermissions();
    expect(first.screenRecording.granted).toBe(false);
    media.devices = [];
    bridge.calls.length = 0;
    scan = { violations: [{ detectedApp: "zoom" }] };
    const scanSpy = vi.fn(async () => scan);
    (service as unknown as { processMonitor: { scanNow: typeof scanSpy } }).processMonitor.scanNow = scanSpy;

    clock += 30_000; // still valid at the expiry itself
    const second = await service.checkAllPermissions();
    expect(bridge.commands()).toEqual([]);
    expect(second.screenRecording).toEqual(first.screenRecording);
    expect(second.prohibitedApps?.detectedApps).toEqual(["zoom"]);
    expect(scanSpy).toHaveBeenCalledTimes(1);
    // The camera was cached as granted: verified against the device list, which is now empty.
    expect(second.webcam).toEqual({
      granted: false,
      error: "No video devices available - permission may have been revoked",
      requiresSystemSettings: true,
      platform: "linux",
    });
    expect(media.getUserMedia).toHaveBeenCalledTimes(1);

    clock += 30_001; // past the new expiry: a fresh check
    await service.checkAllPermissions();
    expect(bridge.commands()).toContain("check_screen_recording_permission_status");
  });

  it("corrects a cached grant when the screen list is empty now, and logs the mismatch", async () => {
    healthyMachine();
    const service = makeService();
    await service.checkAllPermissions(true);
    bridge.calls.length = 0;
    bridge.answer("get_screen_sources", []);
    const summary = await service.checkAllPermissions();
    expect(bridge.commands()).toEqual(["get_screen_sources"]);
    expect(summary.screenRecording).toEqual({
      granted: false,
      error: "No screen sources available - permission may have been revoked",
      requiresSystemSettings: true,
      platform: "linux",
    });
    expect(summary.webcam.granted).toBe(true);
    expect(summary.allGranted).toBe(false);
    expect(console.warn).toHaveBeenCalledWith(
      "[PermissionCheck] Cache vs reality mismatch detected:",
      expect.objectContaining({ screenRecording: expect.anything() }),
    );
    expect(JSON.parse(localStorage.getItem(PERMISSIONS_CACHE_KEY)!).summary.screenRecording.granted).toBe(false);
  });

  it("a failed screen listing ends the verification: no camera correction", async () => {
    healthyMachine();
    const service = makeService();
    await service.checkAllPermissions(true);
    bridge.refuse("get_screen_sources", "Failed to enumerate screens: gone");
    media.devices = [];
    const summary = await service.checkAllPermissions();
    expect(summary.screenRecording.granted).toBe(true);
    expect(summary.webcam.granted).toBe(true);
    expect(media.enumerateDevices).not.toHaveBeenCalled();
  });

  it.each([
    ["not JSON", "{oops"],
    ["no expiry", JSON.stringify({ summary: { screenRecording: {}, webcam: {}, allGranted: true } })],
    ["webcam not an object", JSON.stringify({ summary: { screenRecording: {}, webcam: true, allGranted: true }, expiresAt: 9e15 })],
    ["allGranted not a boolean", JSON.stringify({ summary: { screenRecording: {}, webcam: {}, allGranted: "yes" }, expiresAt: 9e15 })],
    ["expired", JSON.stringify({ summary: { screenRecording: {}, webcam: {}, allGranted: true }, expiresAt: 1 })],
  ])("a cache that is %s counts as absent", async (_name, text) => {
    healthyMachine();
    localStorage.setItem(PERMISSIONS_CACHE_KEY, text);
    const service = makeService();
    expect(service.getCachedPermissions()).toBeNull();
    const summary = await service.checkAllPermissions();
    expect(summary.allGranted).toBe(true);
    expect(bridge.commands()).toEqual(expect.arrayContaining(SCREEN_COMMANDS));
  });

  it("during a fresh check every further call, forced or not, answers at once and sends nothing", async () => {
    healthyMachine();
    const service = makeService();
    let release!: (r: ProhibitedAppScanRecord) => void;
    scan = new Promise((r) => (release = r));

    const running = service.checkAllPermissions(true);
    // The running check has sent all its commands and waits for its scan.
    await vi.waitFor(() => expect(bridge.callsOf("validate_screen_capture_quality")).toHaveLength(1));
    const sent = bridge.calls.length;

    const whileNone = await service.checkAllPermissions(true);
    expect(whileNone).toMatchObject({
      screenRecording: { granted: false, error: "Check in progress" },
      webcam: { granted: false, error: "Check in progress" },
      allGranted: false,
      hasIssues: true,
    });
    expect(whileNone).not.toHaveProperty("prohibitedApps");
    expect(bridge.calls.length).toBe(sent);
    release({ violations: [] });
    const first = await running;
    expect(first.allGranted).toBe(true);

    // A second fresh run, with the first summary as the last result.
    scan = new Promise((r) => (release = r));
    const again = service.checkAllPermissions(true);
    await vi.waitFor(() => expect(bridge.callsOf("validate_screen_capture_quality")).toHaveLength(2));
    const sentNow = bridge.calls.length;
    expect(await service.checkAllPermissions(true)).toBe(first);
    expect(await service.checkAllPermissions(false)).toBe(first);
    expect(bridge.calls.length).toBe(sentNow);
    release({ violations: [] });
    await again;
  });

  it("a cache answer sets no running mark: a fresh check may run alongside it", async () => {
    healthyMachine();
    const service = makeService();
    await service.checkAllPermissions(true);
    let release!: (r: ProhibitedAppScanRecord) => void;
    scan = new Promise((r) => (release = r));
    const cachedRun = service.checkAllPermissions();
    await vi.waitFor(() => expect(bridge.callsOf("get_screen_sources")).toHaveLength(2));
    scan = { violations: [] };
    const fresh = await service.checkAllPermissions(true);
    expect(fresh.allGranted).toBe(true);
    expect(bridge.callsOf("check_screen_recording_permission_status")).toHaveLength(2);
    release({ violations: [] });
    await cachedRun;
  });

  it("a service that breaks answers the failed summary with the failure's message", async () => {
    healthyMachine();
    const service = new PermissionCheckService({
      processMonitor: {
        scanNow: () => {
          throw new Error("scanner exploded");
        },
      },
      now: () => clock,
    });
    // A throwing scanner is still a failed scan, not a broken check.
    expect((await service.checkAllPermissions(true)).allGranted).toBe(true);
    vi.spyOn(service, "checkWebcam").mockRejectedValueOnce("webcam check broke");
    const summary = await service.checkAllPermissions(true);
    expect(summary).toEqual({
      screenRecording: { granted: false, error: "webcam check broke" },
      webcam: { granted: false, error: "webcam check broke" },
      allGranted: false,
      hasIssues: true,
      timestamp: clock,
    });
    // The running mark was cleared.
    expect((await service.checkAllPermissions(true)).allGranted).toBe(true);
  });
});

describe("requests", () => {
  it("the screen request empties the cache and answers is_granted; a refusal answers false", async () => {
    localStorage.setItem(PERMISSIONS_CACHE_KEY, "{}");
    bridge.answerOnce("request_screen_recording_permission", GRANTED);
    const service = makeService();
    expect(await service.requestScreenRecordingPermission()).toBe(true);
    expect(localStorage.getItem(PERMISSIONS_CACHE_KEY)).toBeNull();
    bridge.refuseOnce("request_screen_recording_permission", "nope");
    expect(await service.requestScreenRecordingPermission()).toBe(false);
  });

  it("the camera request falls back to a fresh camera check when not granted natively", async () => {
    bridge
      .answer("request_camera_access", { is_granted: false, requires_system_prompt: false })
      .answer("check_camera_permission", CAMERA_GRANTED);
    media.cameraState = "denied";
    expect(await makeService().requestWebcamPermission()).toBe(false);
    media.cameraState = "granted";
    expect(await makeService().requestWebcamPermission()).toBe(true);
  });
});

describe("platform and restart rules", () => {
  it.each([
    ["Linux x86_64", "linux"],
    ["MacIntel", "macos"],
    ["Win32", "windows"],
    ["", "unknown"],
    ["FreeBSD amd64", "unknown"],
  ])("navigator.platform %j is %s", (platform, expected) => {
    restoreFakeMedia();
    installFakeMedia({ platform });
    expect(permissionCheckService.getPlatform()).toBe(expected);
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit", "10.15.7", false],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 13_2) AppleWebKit", "13.2.0", true],
    ["Something macOS 12.6 WebKit", "12.6.0", true],
    ["Mozilla/5.0 (Macintosh) AppleWebKit", null, false],
  ])("user agent %j: version %s", (ua, version, restart) => {
    restoreFakeMedia();
    installFakeMedia({ platform: "MacIntel" });
    Object.defineProperty(navigator, "userAgent", { value: ua, configurable: true });
    const service = makeService();
    expect(service.getMacOSVersion()).toBe(version);
    expect(service.requiresRestartAfterScreenRecording()).toBe(restart);
  });

  it("no macOS version off macOS", () => {
    Object.defineProperty(navigator, "userAgent", { value: "Intel Mac OS X 13_2", configurable: true });
    expect(makeService().getMacOSVersion()).toBeNull();
  });

  it("recently restarted: within 30 s of the stored start time", () => {
    const service = makeService();
    expect(service.wasRecentlyRestarted()).toBe(false);
    clock += 29_999;
    expect(service.wasRecentlyRestarted()).toBe(true);
    clock += 1;
    expect(service.wasRecentlyRestarted()).toBe(false);
  });

  it.each([
    ["Permission denied", true],
    ["The request is not allowed by the user agent", true],
    ["Permission dismissed", true],
    ["check your Security Settings", true],
    ["Screen Recording Permission missing", true],
    ["open Privacy Settings", true],
    ["Invalid constraint", false],
    ["", false],
  ])("settings test %j is %s", (text, expected) => {
    expect(shouldDirectToSystemSettings(text)).toBe(expected);
  });
});
