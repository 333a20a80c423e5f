import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { blobBytes, blobText, TIMERS_TO_FAKE } from "../test/blobs";
import { ClientThrottlingService } from "./ClientThrottlingService";
import { CameraResourceManager } from "./evidence/CameraResourceManager";
import { evidenceExtension } from "./evidence/evidenceFiles";
import { MAX_CLIP_CHARS, UnifiedEvidenceService } from "./UnifiedEvidenceService";

const UUID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const NOW = Date.parse("2026-12-31T14:00:00.123Z");
const PNG_B64 = btoa("\x89PNG\r\n\x1a\nfake");

function fakeApi() {
  let n = 0;
  return {
    current: UUID as string | null,
    getCurrentInterviewUuid: vi.fn(function (this: { current: string | null }) {
      return api.current;
    }),
    requestEvidencePresignedURL: vi.fn(async (_r: any): Promise<any> => {
      n++;
      return { evidenceId: `ev-${n}`, presignedUrl: `http://store/${n}`, r2Key: `key-${n}` };
    }),
    uploadEvidenceViaPresignedURL: vi.fn(async (..._a: any[]) => true),
    registerEvidenceMetadata: vi.fn(async (_r: any) => ({ success: true })),
    uploadToInfractionsEndpoint: vi.fn(async (_e: any): Promise<any> => ({ success: true, id: "inf-1" })),
  };
}
let api: ReturnType<typeof fakeApi>;
let throttling: ClientThrottlingService;
let recorder: { captureViolationEvidence: ReturnType<typeof vi.fn> };
let svc: UnifiedEvidenceService;

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: [...TIMERS_TO_FAKE] });
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  api = fakeApi();
  throttling = new ClientThrottlingService();
  recorder = { captureViolationEvidence: vi.fn(async () => null) };
  svc = new UnifiedEvidenceService({
    api: api as any,
    recorder: recorder as any,
    throttling,
    isMockMode: () => false,
    camera: new CameraResourceManager(),
  });
});
afterEach(() => {
  throttling.destroy();
  vi.useRealTimers();
});

describe("file path", () => {
  it.each([
    ["screenshot", `data:image/png;base64,${PNG_B64}`, "screenshot-2026-12-31T14-00-00-123Z.png", "image/png", "image/png"],
    ["screenshot", PNG_B64, "screenshot-2026-12-31T14-00-00-123Z.png", "image/png", "application/octet-stream"],
    ["screenshot", `data:image/jpeg;base64,${PNG_B64}`, "screenshot-2026-12-31T14-00-00-123Z.jpg", "image/jpeg", "image/jpeg"],
    ["video", PNG_B64, "video-2026-12-31T14-00-00-123Z.webm", "video/webm", "application/octet-stream"],
    ["video", `data:video/mp4;base64,${PNG_B64}`, "video-2026-12-31T14-00-00-123Z.mp4", "video/mp4", "video/mp4"],
    ["violation", PNG_B64, "violation-2026-12-31T14-00-00-123Z.bin", "application/octet-stream", "application/octet-stream"],
  ])("%s %s… → %s", async (type, data, filename, contentType, blobType) => {
    const result = await svc.uploadEvidence({ type: type as any, data, description: "d", metadata: { k: 1 } });
    expect(result).toEqual({ success: true, evidenceId: "ev-1" });
    expect(api.requestEvidencePresignedURL).toHaveBeenCalledWith({ interviewUuid: UUID, filename, contentType, evidenceType: type });
    const [url, blob, putType, meta] = api.uploadEvidenceViaPresignedURL.mock.calls[0];
    expect([url, putType, meta]).toEqual(["http://store/1", contentType, undefined]);
    expect((blob as Blob).type).toBe(blobType);
    expect(await blobBytes(blob as Blob)).toEqual(Uint8Array.from(atob(PNG_B64), (c) => c.charCodeAt(0)));
    expect(api.registerEvidenceMetadata).toHaveBeenCalledWith({
      interviewUuid: UUID, evidenceId: "ev-1", r2Key: "key-1", evidenceType: type,
      description: "d", metadata: { k: 1 }, timestamp: "2026-12-31T14:00:00.123Z",
    });
  });

  it.each([
    ["image/png", ".png"], ["image/jpeg", ".jpg"], ["image/webp", ".webp"], ["image/gif", ".gif"],
    ["video/webm", ".webm"], ["video/mp4", ".mp4"], ["application/json", ".json"], ["text/plain", ".txt"],
    // first match wins
    ["text/json", ".json"], ["image/png+jpeg", ".png"],
    ["audio/ogg", ".bin"],
  ])("content type %s → %s", (contentType, ext) => {
    expect(evidenceExtension("violation", contentType)).toBe(ext);
  });

  it("maps the presign answer's storage metadata onto the PUT", async () => {
    api.requestEvidencePresignedURL.mockResolvedValueOnce({
      evidenceId: "e", presignedUrl: "u", r2Key: "r",
      metadata: { "interview-uuid": UUID, "evidence-id": "e", "evidence-type": "screenshot", "uploaded-at": "T", "ttl-days": "30" },
    });
    await svc.uploadEvidence({ type: "screenshot", data: PNG_B64 });
    expect(api.uploadEvidenceViaPresignedURL.mock.calls[0][3]).toEqual({
      interviewUuid: UUID, evidenceId: "e", evidenceType: "screenshot", uploadedAt: "T", ttlDays: "30",
    });
  });

  it("in mock mode sends nothing", async () => {
    const mock = new UnifiedEvidenceService({ api: api as any, throttling, isMockMode: () => true });
    expect(await mock.uploadEvidence({ type: "screenshot", data: PNG_B64 })).toEqual({ success: true, evidenceId: `mock_${NOW}` });
    expect(api.requestEvidencePresignedURL).not.toHaveBeenCalled();
  });
});

describe("order of checks", () => {
  const big = "A".repeat(Math.ceil((2 * 1024 * 1024 * 4) / 3));
  it.each<[string, () => void, any, string]>([
    ["completion before fields", () => svc.setInterviewCompleted(true), { type: "screenshot", data: "" },
      "Interview completed - no more evidence uploads allowed"],
    ["fields before UUID", () => (api.current = null), { type: "screenshot", data: "" }, "Evidence data and type are required"],
    ["UUID before decoding", () => (api.current = null), { type: "screenshot", data: "@@@" }, "No active interview session available"],
    ["decoding before the request", () => {}, { type: "screenshot", data: "@@@" }, "Failed to convert evidence data to uploadable format"],
    ["the presign's failure", () => api.requestEvidencePresignedURL.mockRejectedValueOnce(new Error("Failed to get upload URL")),
      { type: "video", data: PNG_B64 }, "Failed to get upload URL"],
    ["a PUT refusal that is no Error", () => api.uploadEvidenceViaPresignedURL.mockRejectedValueOnce("nope"),
      { type: "video", data: PNG_B64 }, "Failed to upload evidence file"],
    ["text size", () => {}, { type: "security_event", data: big },
      `Validation failed: File size ${Math.floor((big.length * 3) / 4)} bytes exceeds maximum 1048576 bytes`],
    ["text media type", () => {}, { type: "clipboard", data: `data:image/png;base64,${PNG_B64}` },
      "Validation failed: MIME type image/png is not allowed"],
    ["the text endpoint's failure", () => api.uploadToInfractionsEndpoint.mockRejectedValueOnce(new Error("Network connection failed")),
      { type: "clipboard", data: btoa("copied") }, "Network connection failed"],
    ["a text endpoint refusal that is no Error", () => api.uploadToInfractionsEndpoint.mockRejectedValueOnce(42),
      { type: "browser_data", data: btoa("{}") }, "Failed to upload evidence data"],
  ])("%s", async (_name, arrange, evidence, error) => {
    arrange();
    const result = svc.uploadEvidence(evidence);
    await vi.advanceTimersByTimeAsync(1000); // the UUID manager's one retry
    expect(await result).toEqual({ success: false, error });
  });

  it("text evidence goes in one request, answering its id or 'unknown'", async () => {
    const data = `data:application/json;base64,${btoa('{"a":1}')}`;
    expect(await svc.uploadEvidence({ type: "security_event", data })).toEqual({ success: true, evidenceId: "inf-1" });
    api.uploadToInfractionsEndpoint.mockResolvedValueOnce({ success: true });
    expect(await svc.uploadEvidence({ type: "security_event", data })).toEqual({ success: true, evidenceId: "unknown" });
    expect(api.uploadToInfractionsEndpoint.mock.calls[0][0]).toMatchObject({ type: "security_event", data, timestamp: "2026-12-31T14:00:00.123Z" });
    expect(api.requestEvidencePresignedURL).not.toHaveBeenCalled();
  });

  it("a different interview lifts the completion mark; the same one does not", async () => {
    svc.setInterviewContext(UUID);
    svc.setInterviewCompleted(true);
    svc.clearInterviewContext();
    svc.setInterviewContext(UUID);
    expect((await svc.uploadEvidence({ type: "screenshot", data: PNG_B64 })).success).toBe(false);
    svc.setInterviewContext("second-interview");
    expect(await svc.uploadEvidence({ type: "screenshot", data: PNG_B64 })).toEqual({ success: true, evidenceId: "ev-1" });
  });
});

const violation = (over: Record<string, unknown> = {}) => ({
  type: "tab_switch",
  timestamp: Date.now(),
  description: "Left the interview tab",
  blocked: false,
  ...over,
});

describe("violations", () => {
  it("two violations 1 s apart give one infraction, also with a native screenshot upload between them", async () => {
    svc.setInterviewContext(UUID);
    await svc.recordViolation(violation());
    await vi.advanceTimersByTimeAsync(0);
    // what the front does for a violation screenshot: the same interview keeps its throttling session
    if (svc.uuidManager.currentInterviewUuid !== UUID) svc.setInterviewContext(UUID);
    await svc.uploadEvidence({ type: "screenshot", data: PNG_B64 });
    await vi.advanceTimersByTimeAsync(1000);
    await svc.recordViolation(violation());
    await vi.advanceTimersByTimeAsync(10_000);
    const infractions = api.registerEvidenceMetadata.mock.calls.filter(([r]) => r.evidenceType === "tab_switch");
    expect(infractions).toHaveLength(1);
    expect(svc.getViolations()).toHaveLength(2);
  });

  it("a violation recorded while the first one's PUT hangs is filed 5 s after the first was counted", async () => {
    recorder.captureViolationEvidence.mockResolvedValue(btoa("webm-bytes"));
    let release!: () => void;
    api.uploadEvidenceViaPresignedURL.mockImplementationOnce(() => new Promise<boolean>((r) => (release = () => r(true))));
    const id1 = await svc.recordViolation(violation());
    await vi.advanceTimersByTimeAsync(2000);
    await svc.recordViolation(violation({ type: "window_blur" }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(svc.isRecordingViolation).toBe(true);
    release();
    await vi.advanceTimersByTimeAsync(0);
    const counted = Date.now(); // NOW + 3000
    expect(throttling.getSessionStats(UUID).lastViolationTime).toBe(counted);
    const presignTimes: number[] = [];
    api.requestEvidencePresignedURL.mockImplementation(async () => {
      presignTimes.push(Date.now());
      return { evidenceId: "ev-2", presignedUrl: "u2", r2Key: "k2" };
    });
    await vi.advanceTimersByTimeAsync(4999);
    expect(presignTimes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(presignTimes).toEqual([counted + 5000]);
    await vi.advanceTimersByTimeAsync(0);
    const [first, second] = api.registerEvidenceMetadata.mock.calls.map(([r]) => r);
    expect(first.metadata.violation_id).toBe(id1);
    expect(first.evidenceType).toBe("tab_switch");
    expect(second.evidenceType).toBe("window_blur");
    expect(svc.isRecordingViolation).toBe(false);
  });

  it("a clip with metadata: the PUT and a registration whose keys merge in order", async () => {
    recorder.captureViolationEvidence.mockResolvedValue(btoa("clip!"));
    const id = await svc.recordViolation(
      violation({ evidence: { timestamp: "from-evidence", content_type: "overridden", detail: 3 }, blocked: true }),
    );
    await vi.advanceTimersByTimeAsync(0);
    const presign = api.requestEvidencePresignedURL.mock.calls[0][0];
    expect(presign).toEqual({ interviewUuid: UUID, filename: `infraction_tab_switch_${NOW}.webm`, contentType: "video/webm", evidenceType: "tab_switch" });
    const blob = api.uploadEvidenceViaPresignedURL.mock.calls[0][1] as Blob;
    expect([blob.type, await blobText(blob)]).toEqual(["video/webm", "clip!"]);
    expect(api.registerEvidenceMetadata.mock.calls[0][0]).toEqual({
      interviewUuid: UUID, evidenceId: "ev-1", r2Key: "key-1", evidenceType: "tab_switch",
      description: "Left the interview tab",
      metadata: {
        duration: "30", evidence_size: "5", content_type: "overridden",
        violation_id: id, timestamp: "from-evidence", blocked: "true", detail: 3,
      },
    });
  });

  it("a clip over the limit is left out and the infraction registered without it", async () => {
    recorder.captureViolationEvidence.mockResolvedValue("A".repeat(MAX_CLIP_CHARS + 4));
    await svc.recordViolation(violation());
    await vi.advanceTimersByTimeAsync(0);
    expect(api.requestEvidencePresignedURL).not.toHaveBeenCalled();
    expect(api.registerEvidenceMetadata.mock.calls[0][0]).toMatchObject({ evidenceId: `metadata_${NOW}`, r2Key: "", evidenceType: "tab_switch" });
    expect(throttling.getSessionStats(UUID).violationCount).toBe(1);
    expect(console.warn).toHaveBeenCalledWith("[UNIFIED_EVIDENCE] [VIOLATION] Evidence too large, skipping upload", expect.any(String));
  });

  it.each([
    ["start and end photos are evidence, not infractions", { evidence: { captureReason: "interview_start" } }, 0],
    ["a failed recorder means no clip", {}, 1],
  ])("%s", async (_n, over, registrations) => {
    recorder.captureViolationEvidence.mockRejectedValue(new Error("no recording"));
    await svc.recordViolation(violation(over));
    await vi.advanceTimersByTimeAsync(0);
    expect(api.registerEvidenceMetadata).toHaveBeenCalledTimes(registrations);
    expect(api.requestEvidencePresignedURL).not.toHaveBeenCalled();
    expect(svc.getViolations()).toHaveLength(1);
  });

  it("a failed registration is not counted; the next violation is filed at once", async () => {
    api.registerEvidenceMetadata.mockRejectedValueOnce(new Error("Server error"));
    await svc.recordViolation(violation());
    await vi.advanceTimersByTimeAsync(1000);
    await svc.recordViolation(violation());
    await vi.advanceTimersByTimeAsync(0);
    expect(api.registerEvidenceMetadata).toHaveBeenCalledTimes(2);
    expect(throttling.getSessionStats(UUID).violationCount).toBe(1);
  });

  it("without any interview UUID answers the identifier after 1 s and sends nothing", async () => {
    api.current = null;
    const answer = svc.recordViolation(violation());
    let id: string | undefined;
    void answer.then((v) => (id = v));
    await vi.advanceTimersByTimeAsync(999);
    expect(id).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(id).toMatch(new RegExp(`^tab_switch_${NOW}_[0-9a-z]{1,9}$`));
    await vi.advanceTimersByTimeAsync(5000);
    expect(api.registerEvidenceMetadata).not.toHaveBeenCalled();
  });

  it("keeps the newest 100 violations; recent ones by time", async () => {
    for (let i = 0; i < 105; i++) await svc.recordViolation(violation({ timestamp: NOW - (104 - i) * 60_000, n: i }));
    const list = svc.getViolations();
    expect([list.length, list[0].n]).toEqual([100, 5]);
    expect(svc.getRecentViolations(5).map((v) => v.n)).toEqual([100, 101, 102, 103, 104]);
  });
});

describe("uploads in flight", () => {
  it("resolves once the last running upload settles", async () => {
    let release!: () => void;
    api.uploadEvidenceViaPresignedURL.mockImplementationOnce(() => new Promise<boolean>((r) => (release = () => r(true))));
    void svc.uploadEvidence({ type: "screenshot", data: PNG_B64 });
    let done: boolean | undefined;
    void svc.waitForPendingUploads(10_000).then((v) => (done = v));
    await vi.advanceTimersByTimeAsync(3000);
    expect(done).toBeUndefined();
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
    expect(svc.pendingUploadCount).toBe(0);
  });

  it("gives up at its bound", async () => {
    api.requestEvidencePresignedURL.mockImplementationOnce(() => new Promise(() => {}));
    void svc.uploadEvidence({ type: "screenshot", data: PNG_B64 });
    await svc.recordViolation(violation());
    let done: boolean | undefined;
    void svc.waitForPendingUploads(10_000).then((v) => (done = v));
    await vi.advanceTimersByTimeAsync(9999);
    expect(done).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(false);
  });

  it("with nothing running resolves at once", async () => {
    await expect(svc.waitForPendingUploads()).resolves.toBe(true);
  });
});
