import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeInterview, loadServices } from "../test/fakeInterview";
import { base64ToBlob, VideoUploadService, type VideoUploadProgress } from "./VideoUploadService";

const UUID = "6f1c3c2e-8a4b-4c3e-9d7a-2b1e0f9a7c55";
const CLIP = btoa("\x1a\x45\xdf\xa3 a small clip");

function rig(options: { clip?: string | null; presign?: unknown; put?: () => Promise<boolean> } = {}) {
  const calls: { name: string; args: unknown[] }[] = [];
  const recorder = {
    captureViolationEvidence: vi.fn(async () => (options.clip === undefined ? CLIP : options.clip)),
    startContinuousRecording: vi.fn(async () => ({ success: true })),
    stopContinuousRecording: vi.fn(async () => ({ success: true })),
    getState: vi.fn(),
  };
  const api = {
    requestEvidencePresignedURL: vi.fn(async (...args: unknown[]) => {
      calls.push({ name: "presign", args });
      const answer = options.presign ?? { evidenceId: "ev-1", presignedUrl: "http://127.0.0.1:9/put", r2Key: "k" };
      if (answer instanceof Error) throw answer;
      return answer as { evidenceId: string; presignedUrl: string; r2Key: string };
    }),
    uploadEvidenceViaPresignedURL: vi.fn(async (...args: unknown[]) => {
      calls.push({ name: "put", args });
      return options.put ? options.put() : true;
    }),
  };
  const progress: VideoUploadProgress[] = [];
  const service = new VideoUploadService(recorder as never, api as never);
  return { service, recorder, api, calls, progress, onProgress: (p: VideoUploadProgress) => progress.push(p) };
}

/** jsdom's Blob has no arrayBuffer(). */
function bytesOf(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

const stages = (list: VideoUploadProgress[]) => list.map((p) => [p.stage, p.progress, p.message]);

describe("the three uploads", () => {
  it("sends the violation clip through a presigned address, with the presign answer's metadata", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_123);
    const metadata = {
      "interview-uuid": UUID,
      "evidence-id": "ev-1",
      "evidence-type": "video",
      "uploaded-at": "2025-03-01T10:00:00Z",
      "ttl-days": "30",
    };
    const r = rig({ presign: { evidenceId: "ev-1", presignedUrl: "http://127.0.0.1:9/put", r2Key: "k", metadata } });
    const result = await r.service.uploadViolationEvidence(UUID, "tab_switch", "ignored", r.onProgress);

    expect(result).toEqual({ success: true, sizeBytes: Math.floor((CLIP.length * 3) / 4), uploadDuration: 0 });
    expect(stages(r.progress)).toEqual([
      ["preparing", 10, "Capturing video evidence from buffer..."],
      ["preparing", 30, "Preparing video for upload..."],
      ["uploading", 50, "Uploading video evidence to secure server..."],
      ["complete", 100, "Video evidence uploaded successfully"],
    ]);
    expect(r.calls[0]).toEqual({
      name: "presign",
      args: [
        {
          interviewUuid: UUID,
          filename: "violation_tab_switch_1700000000123.webm",
          contentType: "video/webm",
          evidenceType: "video",
        },
      ],
    });
    const [url, blob, type, meta] = r.calls[1]!.args as [string, Blob, string, unknown];
    expect([url, type]).toEqual(["http://127.0.0.1:9/put", "video/webm"]);
    expect(blob.type).toBe("video/webm");
    expect(await bytesOf(blob)).toEqual(Uint8Array.from(atob(CLIP), (c) => c.charCodeAt(0)));
    expect(meta).toEqual({
      interviewUuid: UUID,
      evidenceId: "ev-1",
      evidenceType: "video",
      uploadedAt: "2025-03-01T10:00:00Z",
      ttlDays: "30",
    });
  });

  it.each([
    {
      kind: "webcam",
      run: (s: VideoUploadService, b: Blob, p: (x: VideoUploadProgress) => void) => s.uploadWebcamRecording(UUID, b, p),
      name: /^webcam_\d+\.webm$/,
      steps: [
        ["preparing", 20, "Preparing webcam recording for upload..."],
        ["uploading", 60, "Uploading webcam recording..."],
        ["complete", 100, "Webcam recording uploaded successfully"],
      ],
    },
    {
      kind: "merged",
      run: (s: VideoUploadService, b: Blob, p: (x: VideoUploadProgress) => void) => s.uploadMergedRecording(UUID, b, p),
      name: /^merged_\d+\.webm$/,
      steps: [
        ["preparing", 15, "Preparing merged recording for upload..."],
        ["uploading", 70, "Uploading merged recording..."],
        ["complete", 100, "Merged recording uploaded successfully"],
      ],
    },
  ])("sends a $kind recording as given, without metadata when the answer has none", async ({ run, name, steps }) => {
    const r = rig();
    const video = new Blob([new Uint8Array(5_000)], { type: "video/webm" });
    const result = await run(r.service, video, r.onProgress);
    expect(result).toMatchObject({ success: true, sizeBytes: 5_000 });
    expect(stages(r.progress)).toEqual(steps);
    expect((r.calls[0]!.args[0] as { filename: string }).filename).toMatch(name);
    expect(r.calls[1]!.args).toEqual(["http://127.0.0.1:9/put", video, "video/webm", undefined]);
  });
});

describe("failures", () => {
  it("without a clip asks the service nothing and reports no error stage", async () => {
    const r = rig({ clip: null });
    const result = await r.service.uploadViolationEvidence(UUID, "tab_switch", undefined, r.onProgress);
    expect(result).toEqual({ success: false, error: "No video evidence available in recording buffer" });
    expect(r.calls).toEqual([]);
    expect(stages(r.progress)).toEqual([["preparing", 10, "Capturing video evidence from buffer..."]]);
  });

  it("refuses a clip above 400 MB before any network work", async () => {
    // Only the clip's length counts before the check; a text that long would not fit in a test's memory.
    const limit = 400 * 1_048_576;
    const over = { length: Math.ceil(((limit + 1) * 4) / 3) } as unknown as string;
    const r = rig({ clip: over });
    const result = await r.service.uploadViolationEvidence(UUID, "tab_switch", undefined, r.onProgress);
    expect(result).toEqual({
      success: false,
      error: `Video evidence too large: ${(Math.floor((over.length * 3) / 4) / 1_048_576).toFixed(1)}MB (max 400MB)`,
      sizeBytes: Math.floor((over.length * 3) / 4),
    });
    expect(r.calls).toEqual([]);
  });

  it.each([
    { name: "a presign failure", options: { presign: new Error("Failed to get upload URL") }, error: "Failed to get upload URL", puts: 0 },
    { name: "a failed PUT", options: { put: () => Promise.reject(new Error("Upload failed: 403 Forbidden - no")) }, error: "Upload failed: 403 Forbidden - no", puts: 1 },
    { name: "a refusal that is no error object", options: { put: () => Promise.reject("gone") }, error: "Unknown upload error", puts: 1 },
    { name: "a presign answer without an address", options: { presign: { evidenceId: "e" } }, error: "The upload address is missing from the presign answer", puts: 0 },
  ])("on $name reports the error stage and answers the message and the time taken", async ({ options, error, puts }) => {
    const r = rig(options);
    const result = await r.service.uploadViolationEvidence(UUID, "tab_switch", undefined, r.onProgress);
    expect(result).toEqual({ success: false, error, uploadDuration: expect.any(Number) });
    expect(r.progress.at(-1)).toEqual({
      stage: "error",
      progress: 0,
      message: "Upload failed",
      error: error === "Unknown upload error" ? "Unknown error" : error,
    });
    expect(r.calls.filter((c) => c.name === "put")).toHaveLength(puts);
  });
});

describe("base64ToBlob", () => {
  it("decodes in blocks to the same bytes, padding included", async () => {
    const bytes = Uint8Array.from({ length: 700_001 }, (_, i) => (i * 7919) % 256);
    let binary = "";
    for (const b of bytes) binary += String.fromCharCode(b);
    const blob = base64ToBlob(btoa(binary), "video/webm");
    expect(blob.type).toBe("video/webm");
    expect(await bytesOf(blob)).toEqual(bytes);
  }, 30_000); // several blocks of Base64

});

describe("the recording controls", () => {
  it("forward to the screen recording", async () => {
    const r = rig();
    await r.service.startVideoRecording();
    await r.service.stopVideoRecording();
    r.service.getRecordingState();
    r.service.destroy();
    expect(r.recorder.startContinuousRecording).toHaveBeenCalledTimes(1);
    expect(r.recorder.stopContinuousRecording).toHaveBeenCalledTimes(2);
    expect(r.recorder.getState).toHaveBeenCalledTimes(1);
  });
});

describe("against the interview service", () => {
  afterEach(() => vi.unstubAllGlobals());

  async function realClient(clip: string | null) {
    // jsdom's Blob is a stranger to the test run's fetch; in the webview both are the page's own.
    vi.stubGlobal("Blob", (await import("node:buffer")).Blob);
    const fake = await fakeInterview();
    await loadServices(fake.base);
    const { VideoUploadService: Fresh } = await import("./VideoUploadService");
    const recorder = {
      captureViolationEvidence: async () => clip,
      startContinuousRecording: async () => ({ success: true }),
      stopContinuousRecording: async () => ({ success: true }),
      getState: () => ({}) as never,
    };
    return { fake, service: new Fresh(recorder as never) };
  }

  it("asks for a presigned address, then PUTs the clip with the storage headers the address was signed for", async () => {
    const { fake, service } = await realClient(CLIP);
    const result = await service.uploadViolationEvidence(UUID, "tab_switch");
    expect(result.success).toBe(true);

    const [presign] = await fake.log("presigned_url");
    expect(presign!.json).toEqual({
      filename: expect.stringMatching(/^violation_tab_switch_\d+\.webm$/),
      contentType: "video/webm",
      evidenceType: "video",
    });
    const [put] = await fake.log("object_put");
    expect(put!.headers).toMatchObject({
      "content-type": "video/webm",
      "cache-control": "no-cache",
      "x-amz-meta-interview-uuid": UUID,
      "x-amz-meta-evidence-type": "video",
    });
    for (const name of ["evidence-id", "uploaded-at", "ttl-days"]) expect(put!.headers).toHaveProperty(`x-amz-meta-${name}`);
    const stored = Object.values(await fake.objects());
    expect(stored.map((o) => o.body_base64)).toEqual([CLIP]);
  });

  it("sends nothing without a clip", async () => {
    const { fake, service } = await realClient(null);
    expect((await service.uploadViolationEvidence(UUID, "tab_switch")).success).toBe(false);
    expect(await fake.log()).toEqual([]);
  });
});
