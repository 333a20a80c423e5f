import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCameras, type FakeCameras } from "../../test/fakeCamera";
import { CameraResourceManager } from "./CameraResourceManager";
import { PictureCapture, photoDescription, photoSchedule, questionMilestones } from "./PictureCapture";

const NOW = Date.parse("2026-12-31T10:00:00Z");
const JPEG = "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ==";
const MIN = 60_000;

let cams: FakeCameras;
let videos: HTMLVideoElement[];
let deliverMetadata: boolean;
let camera: CameraResourceManager;
let drawn: { w: number; h: number }[];
let jpegArgs: unknown[][];

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  cams = installFakeCameras([{ deviceId: "cam1", label: "Mock video device 1" }]);
  videos = [];
  deliverMetadata = true;
  camera = new CameraResourceManager(() => {
    const video = document.createElement("video");
    videos.push(video);
    if (deliverMetadata) setTimeout(() => video.dispatchEvent(new Event("loadedmetadata")), 10);
    return video;
  });
  drawn = [];
  jpegArgs = [];
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    const canvas = this;
    return { drawImage: () => drawn.push({ w: canvas.width, h: canvas.height }) } as any;
  });
  vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockImplementation((...args: unknown[]) => {
    jpegArgs.push(args);
    return JPEG;
  });
});
afterEach(() => vi.useRealTimers());

describe("camera manager", () => {
  it("shares one stream: one release leaves it live, the last stops it", async () => {
    const [a, b] = await Promise.all([camera.acquireCamera("webcam-screenshots"), camera.acquireCamera("general-photos"), vi.advanceTimersByTimeAsync(600)]);
    expect(cams.getUserMedia).toHaveBeenCalledTimes(1);
    expect(cams.getUserMedia).toHaveBeenCalledWith({ video: { width: { ideal: 640 }, height: { ideal: 480 } }, audio: false });
    expect(b).toEqual(a);
    expect(a!.video.style.display).toBe("none");
    expect([a!.video.muted, a!.video.autoplay, a!.video.isConnected]).toEqual([true, true, false]);
    camera.releaseCamera("webcam-screenshots");
    expect(cams.streams[0].tracks[0].stopped).toBe(false);
    camera.releaseCamera("general-photos");
    expect(cams.streams[0].tracks[0].stopped).toBe(true);
    expect(camera.webcamStream).toBeNull();
  });

  it("retries a refused camera after 1 s and then 2 s, then gives up", async () => {
    cams.failures.push("NotAllowedError", "NotAllowedError", "NotAllowedError");
    let handle: unknown = "pending";
    void camera.acquireCamera("general-photos").then((h) => (handle = h));
    await vi.advanceTimersByTimeAsync(0);
    expect(cams.getUserMedia).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(cams.getUserMedia).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(cams.getUserMedia).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1999);
    expect(cams.getUserMedia).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(cams.getUserMedia).toHaveBeenCalledTimes(3);
    expect(handle).toBeNull(); // no wait after the third
    expect([camera.activeUsers.size, camera.isInitializing]).toEqual([0, false]);
  });

  it("a camera without metadata times out after 5 s, drops every user and stops its stream", async () => {
    deliverMetadata = false;
    const first = camera.acquireCamera("webcam-screenshots");
    const second = camera.acquireCamera("general-photos"); // waits for the start, opens nothing
    await vi.advanceTimersByTimeAsync(4999);
    expect(camera.isInitializing).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(await first).toBeNull();
    expect(console.error).toHaveBeenCalledWith(expect.any(String), new Error("Camera initialization timeout"));
    await vi.advanceTimersByTimeAsync(500);
    expect(await second).toBeNull();
    expect(cams.getUserMedia).toHaveBeenCalledTimes(1);
    expect(cams.streams[0].tracks[0].stopped).toBe(true);
    expect(camera.activeUsers.size).toBe(0);
  });

  it("an element error fails the start", async () => {
    deliverMetadata = false;
    const got = camera.acquireCamera("general-photos");
    await vi.advanceTimersByTimeAsync(0);
    videos[0].dispatchEvent(new Event("error"));
    expect(await got).toBeNull();
    expect(console.error).toHaveBeenCalledWith(expect.any(String), new Error("Failed to load webcam video"));
  });
});

describe("schedule and milestones", () => {
  // the interview page's settings for an M-minute test
  it.each([
    [30, [9, 18, 27]],
    [45, [9, 18, 27, 36]],
    [60, [9, 18, 27, 36, 45, 54]],
    [90, [9, 18, 27, 36, 45, 54]],
  ])("M = %i → %o", (m, minutes) => {
    const target = Math.max(4, Math.min(6, Math.floor(m / 10)));
    const times = photoSchedule(NOW, { totalInterviewMinutes: m, targetPhotoCount: target, intervalMinutes: 9 });
    expect(times.map((t) => (t - NOW) / MIN)).toEqual(minutes);
  });

  it("ends strictly before the expected end", () => {
    expect(photoSchedule(0, { totalInterviewMinutes: 18, targetPhotoCount: 5, intervalMinutes: 9 })).toEqual([9 * MIN]);
  });

  it.each([
    [0, []], [-1, []], [3, [1, 2, 3]], [5, [1, 2, 3, 4, 5]], [7, [1, 3, 4, 6, 7]], [12, [2, 5, 7, 10, 12]],
  ])("%i questions → %o", (n, milestones) => {
    expect(questionMilestones(n)).toEqual(milestones);
  });

  it.each([
    ["interview_start", 0, "General interview photo - interview_start"],
    ["time_interval", 9, "General interview photo - time_interval (9min)"],
    ["interview_end", undefined, "General interview photo - interview_end"],
  ] as const)("%s after %s min", (reason, minutes, text) => {
    expect(photoDescription(reason, minutes)).toBe(text);
  });
});

describe("timed photos", () => {
  function rig() {
    let completed = false;
    const uploads: { evidence: any; completedAtCall: boolean }[] = [];
    const host = {
      upload: vi.fn(async (evidence: any) => {
        uploads.push({ evidence, completedAtCall: completed });
        return completed ? { success: false, error: "Interview completed - no more evidence uploads allowed" } : { success: true };
      }),
      isCompleted: () => completed,
      setCompleted: vi.fn((c: boolean) => (completed = c)),
    };
    return { pictures: new PictureCapture(camera, host), host, uploads };
  }

  it("start, timed and end photos; the end photo's upload starts before the mark; nothing after it", async () => {
    const { pictures, host, uploads } = rig();
    await Promise.all([pictures.initializePhotoCapture({ totalInterviewMinutes: 30, targetPhotoCount: 4 }), vi.advanceTimersByTimeAsync(20)]);
    await pictures.startInterviewPhotoCapture();
    expect(pictures.startPhotoCaptured).toBe(true);
    expect(drawn[0]).toEqual({ w: 640, h: 480 }); // jsdom's video reports a zero size
    expect(jpegArgs[0]).toEqual(["image/jpeg", 0.8]);
    await vi.advanceTimersByTimeAsync(30 * MIN);
    await pictures.stopInterviewPhotoCapture();
    expect(uploads.map((u) => [u.evidence.metadata.captureReason, u.evidence.description, u.completedAtCall])).toEqual([
      ["interview_start", "General interview photo - interview_start", false],
      ["time_interval", "General interview photo - time_interval (9min)", false],
      ["time_interval", "General interview photo - time_interval (18min)", false],
      ["time_interval", "General interview photo - time_interval (27min)", false],
      ["interview_end", "General interview photo - interview_end (30min)", false],
    ]);
    expect(uploads[0].evidence).toMatchObject({
      type: "screenshot",
      data: JPEG,
      timestamp: new Date(NOW + 20).toISOString(),
      metadata: { interviewDuration: "0", fileSize: String(Math.round((JPEG.length * 3) / 4)), captureMethod: "general_interview_monitoring" },
    });
    expect(host.setCompleted).toHaveBeenCalledWith(true);
    expect(camera.activeUsers.has("general-photos")).toBe(false);
    // after the mark: no timed or end photo; a start photo for a fresh start is still taken
    expect(await pictures.capturePhoto("time_interval")).toBeNull();
    await pictures.stopInterviewPhotoCapture();
    expect(uploads).toHaveLength(5);
    pictures.startPhotoCaptured = false;
    await Promise.all([pictures.startInterviewPhotoCapture(), vi.advanceTimersByTimeAsync(20)]);
    expect(uploads.map((u) => u.evidence.metadata.captureReason).slice(5)).toEqual(["interview_start"]);
    expect(pictures.getPhotoStats().capturedPhotoCount).toBe(6);
  });

  it("a second start keeps the first one's timers: each planned time gives two photos", async () => {
    const { pictures, uploads } = rig();
    await Promise.all([pictures.initializePhotoCapture(), vi.advanceTimersByTimeAsync(20)]);
    await pictures.startInterviewPhotoCapture();
    await pictures.startInterviewPhotoCapture(); // no second start photo
    await vi.advanceTimersByTimeAsync(9 * MIN);
    expect(uploads.map((u) => u.evidence.metadata.captureReason)).toEqual(["interview_start", "time_interval", "time_interval"]);
    await pictures.stopInterviewPhotoCapture();
    await vi.advanceTimersByTimeAsync(60 * MIN);
    expect(uploads).toHaveLength(4);
  });

  it("keeps the newest 10 photos while counting all", async () => {
    const { pictures } = rig();
    await Promise.all([pictures.initializePhotoCapture(), vi.advanceTimersByTimeAsync(20)]);
    for (let i = 0; i < 12; i++) await pictures.capturePhoto("time_interval");
    expect([pictures.getPhotos().length, pictures.getPhotoStats().capturedPhotoCount]).toEqual([10, 12]);
  });

  it("without a camera the photo service answers its failure text", async () => {
    cams.failures.push("OverconstrainedError", "OverconstrainedError", "OverconstrainedError");
    const { pictures } = rig();
    const result = pictures.initializePhotoCapture();
    await vi.advanceTimersByTimeAsync(3000);
    expect(await result).toEqual({ success: false, error: "Failed to acquire camera resources for photos" });
  });

  it("a webcam screenshot is held and uploaded as a security-event picture", async () => {
    const { pictures, uploads } = rig();
    await Promise.all([pictures.startWebcamCapture(), vi.advanceTimersByTimeAsync(20)]);
    const shot = await pictures.captureSecurityEvent();
    expect(shot).toMatchObject({ eventType: "security_event", imageData: JPEG });
    expect(uploads[0].evidence).toMatchObject({
      type: "screenshot",
      description: "Security event webcam photo",
      metadata: { eventType: "security_event", captureMethod: "webcam", fileSize: shot!.fileSize },
    });
    expect(pictures.getWebcamState()).toMatchObject({ isActive: true, webcamStream: null, lastCaptureTime: shot!.timestamp });
  });
});
