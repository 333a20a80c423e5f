import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RealTimeUploadService } from "./realTimeUploadService";

const UUID = "a3bb189e-8bf9-3888-9912-ace4e6543002";
const blobOf = (bytes: number) => ({ size: bytes }) as Blob;

function rig() {
  const api = {
    uploadProctorData: vi.fn(async (_uuid: string, _batch: any): Promise<any> => ({ success: true })),
    setAuthToken: vi.fn(),
    clearAuth: vi.fn(),
  };
  return { api, service: new RealTimeUploadService(api as any) };
}
let r: ReturnType<typeof rig>;

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  r = rig();
});
afterEach(() => {
  r.service.stop();
  vi.useRealTimers();
});

describe("adding", () => {
  it("refuses a video chunk within 1 s of the last accepted one, and one over 10 MiB", () => {
    r.service.start(UUID);
    r.service.addScreenData(blobOf(1000), 0);
    vi.advanceTimersByTime(500);
    r.service.addScreenData(blobOf(1000), 0);
    expect(console.warn).toHaveBeenLastCalledWith(
      "Screen data upload validation failed:",
      "Upload rate limit exceeded for screen recording. Please wait before uploading again.",
    );
    vi.advanceTimersByTime(500);
    r.service.addWebcamData(blobOf(11 * 1024 * 1024));
    expect(console.warn).toHaveBeenLastCalledWith(
      "Webcam data upload validation failed:",
      "webcam recording chunk too large: 11MB (max 10MB)",
    );
    r.service.addWebcamData(blobOf(10 * 1024 * 1024));
    expect(r.service.getStatus().queueSize).toEqual({ proctorChunks: 2, keystrokeChunks: 0, failedUploads: 0, totalSizeKB: 10241 });
  });

  it("adds nothing while inactive", () => {
    r.service.addSecurityEvent({ type: "x" });
    r.service.addKeystrokeData("q", "abc", []);
    expect(r.service.getStatus().queueSize.proctorChunks + r.service.getStatus().queueSize.keystrokeChunks).toBe(0);
  });
});

describe("batches", () => {
  it("every 30 s: video as descriptions, 10 frames kept while size counts all, a 100-character sample", async () => {
    r.service.start(UUID);
    r.service.addScreenData(blobOf(2048), 1);
    const processes = [{ name: "Code" }, { name: "bash" }, { command: "/usr/bin/zoom --x" }];
    r.service.addProcessData(processes);
    r.service.addSecurityEvent({ type: "tab_switch" });
    const frames = Array.from({ length: 25 }, (_, i) => ({ i }));
    const content = "x".repeat(150);
    r.service.addKeystrokeData("q7", content, frames);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(r.api.uploadProctorData).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    const [uuid, batch] = r.api.uploadProctorData.mock.calls[0];
    expect(uuid).toBe(UUID);
    expect(batch).not.toHaveProperty("isUpdate");
    expect(batch.upload_interval).toBe(30_000);
    expect(batch.chunks.map((c: any) => c.type)).toEqual(["screen", "process", "security", "keystroke"]);
    expect(batch.chunks[0].data).toEqual({ displayId: 1, mimeType: "video/webm", size: 2048, duration: 30000, note: "Video blob available for separate upload" });
    expect(batch.chunks[1].data.suspiciousApps).toEqual([{ name: "Code" }, { command: "/usr/bin/zoom --x" }]);
    expect(batch.chunks[3]).toMatchObject({
      size: 150 + JSON.stringify(frames).length,
      data: { question_id: "q7", content_length: 150, frames_count: 10, content_sample: "x".repeat(100) },
    });
    expect(batch.summary).toEqual({
      total_chunks: 4,
      total_size: 2048 + JSON.stringify(processes).length + JSON.stringify({ type: "tab_switch" }).length + 150 + JSON.stringify(frames).length,
      screen_chunks: 1, webcam_chunks: 0, process_chunks: 1, security_events: 1, keystroke_chunks: 1,
    });
    expect(r.service.getStatus().queueSize.proctorChunks).toBe(0);
  });

  it("a failed batch is sent again first within 5 s, minus its keystrokes", async () => {
    r.service.start(UUID);
    r.api.uploadProctorData.mockResolvedValueOnce({ success: false, error: "Failed to create monitoring session." });
    r.service.addSecurityEvent({ n: 1 });
    r.service.addKeystrokeData("q1", "typed", []);
    expect(await r.service.forceUpload()).toBe(false);
    expect(r.service.getStatus()).toMatchObject({ connectionStatus: "disconnected", retryCount: 1, queueSize: { failedUploads: 1, keystrokeChunks: 0 } });
    r.service.addSecurityEvent({ n: 2 });
    await vi.advanceTimersByTimeAsync(5000);
    const resent = r.api.uploadProctorData.mock.calls[1][1];
    expect(resent.chunks.map((c: any) => [c.type, c.data.n])).toEqual([["security", 1], ["security", 2]]);
    expect(r.service.getStatus()).toMatchObject({ connectionStatus: "connected", retryCount: 0, queueSize: { failedUploads: 0 } });
  });

  it("keeps what is added while a batch is out", async () => {
    r.service.start(UUID);
    let release!: (v: any) => void;
    r.api.uploadProctorData.mockImplementationOnce(() => new Promise((res) => (release = res)));
    r.service.addSecurityEvent({ n: 1 });
    const sent = r.service.forceUpload();
    r.service.addSecurityEvent({ n: 2 });
    expect(await r.service.forceUpload()).toBe(false); // one batch at a time
    release({ success: true });
    expect(await sent).toBe(true);
    expect(r.service.getStatus().queueSize.proctorChunks).toBe(1);
  });

  it("stop: a final batch only when something is queued; the token's authentication is cleared", async () => {
    r.service.start(UUID, "api-key");
    expect(r.api.setAuthToken).toHaveBeenCalledWith("api-key");
    r.service.stop();
    expect(r.api.uploadProctorData).not.toHaveBeenCalled();
    expect(r.api.clearAuth).toHaveBeenCalledTimes(1);
    r.service.start(UUID);
    r.service.addSecurityEvent({ n: 1 });
    r.service.stop();
    expect(r.api.uploadProctorData).toHaveBeenCalledWith(UUID, expect.objectContaining({ interview_uuid: UUID }));
    expect(r.api.clearAuth).toHaveBeenCalledTimes(1);
    expect(r.service.getStatus()).toMatchObject({ isActive: false, interviewUuid: null, connectionStatus: "disconnected" });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(r.api.uploadProctorData).toHaveBeenCalledTimes(1);
  });

  it("forceUpload with nothing queued answers true without a request", async () => {
    r.service.start(UUID);
    expect(await r.service.forceUpload()).toBe(true);
    expect(r.api.uploadProctorData).not.toHaveBeenCalled();
  });

  it("after more than 3 failures without a retry round, keeps the newest 50 queued", async () => {
    r.service.start(UUID);
    r.api.uploadProctorData.mockResolvedValue({ success: false, error: "down" });
    for (let round = 0; round < 3; round++) {
      r.service.addSecurityEvent({ round });
      await r.service.forceUpload();
    }
    for (let i = 0; i < 60; i++) r.service.addSecurityEvent({ i });
    await r.service.forceUpload();
    expect(console.error).toHaveBeenCalledWith("Upload failed permanently after 3 retries");
    expect(console.warn).toHaveBeenCalledWith("Dropped 10 old chunks to prevent memory issues");
    expect(r.service.getStatus().queueSize).toMatchObject({ proctorChunks: 50, failedUploads: 3 });
  });
});
