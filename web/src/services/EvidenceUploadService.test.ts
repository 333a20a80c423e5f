import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { fakeInterview, loadServices } from "../test/fakeInterview";
import { ClientThrottlingService } from "./ClientThrottlingService";
import { EvidenceUploadService, NATIVE_SCREENSHOT_METHOD } from "./EvidenceUploadService";
import { UnifiedEvidenceService } from "./UnifiedEvidenceService";

const UUID = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
const JPEG_B64 = btoa("\xff\xd8\xff\xe0fake-jpeg\xff\xd9");
const JPEG_URL = `data:image/jpeg;base64,${JPEG_B64}`;

beforeEach(() => {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

function rig() {
  const throttling = new ClientThrottlingService();
  const api = {
    getCurrentInterviewUuid: () => null,
    requestEvidencePresignedURL: vi.fn(async () => ({ evidenceId: "ev", presignedUrl: "u", r2Key: "k" })),
    uploadEvidenceViaPresignedURL: vi.fn(async () => true),
    registerEvidenceMetadata: vi.fn(async () => ({ success: true })),
    uploadToInfractionsEndpoint: vi.fn(async (_e: any) => ({ success: true, id: "inf" })),
  };
  const evidence = new UnifiedEvidenceService({ api: api as any, throttling, isMockMode: () => false });
  onTestFinished(() => throttling.destroy());
  return { throttling, api, evidence, front: new EvidenceUploadService(evidence) };
}

describe("native screenshots", () => {
  it.each<[string, (b: ReturnType<typeof installFakeBridge>) => void, string]>([
    ["a null answer", (b) => b.answer("capture_screenshot", null), "Failed to capture screenshot"],
    ["an empty answer", (b) => b.answer("capture_screenshot", ""), "Failed to capture screenshot"],
    ["a refusal (a plain string)", (b) => b.refuse("capture_screenshot", "No screens available"), "Failed to capture and upload screenshot"],
  ])("%s", async (_name, arrange, error) => {
    const bridge = installFakeBridge();
    arrange(bridge);
    const { front, api } = rig();
    expect(await front.captureAndUploadScreenshot(UUID)).toEqual({ success: false, error });
    expect(api.requestEvidencePresignedURL).not.toHaveBeenCalled();
  });

  it("a fresh throttling session only when the interview changes", async () => {
    installFakeBridge().answer("capture_screenshot", JPEG_URL);
    const { front, throttling } = rig();
    const init = vi.spyOn(throttling, "initializeSession");
    await front.captureAndUploadScreenshot(UUID);
    throttling.recordUpload(UUID, false);
    await front.captureAndUploadScreenshot(UUID, "again", "v1");
    await front.uploadSecurityEvent(UUID, { type: "tab_switch" });
    expect(init.mock.calls).toEqual([[UUID]]);
    expect(throttling.getSessionStats(UUID).violationCount).toBe(1);
    await front.captureAndUploadScreenshot("another-interview");
    expect(init.mock.calls).toEqual([[UUID], ["another-interview"]]);
  });

  it("a security event goes as UTF-8 JSON text evidence, its evidence keys last", async () => {
    const { front, api } = rig();
    const event = { type: "clipboard_paste", timestamp: 17, blocked: true, evidence: { text: "Grüße 日本", blocked: "overridden" } };
    expect(await front.uploadSecurityEvent(UUID, event)).toEqual({ success: true, evidenceId: "inf" });
    const sent = api.uploadToInfractionsEndpoint.mock.calls[0][0];
    const bytes = Uint8Array.from(atob(sent.data), (c) => c.charCodeAt(0));
    expect(JSON.parse(new TextDecoder().decode(bytes))).toEqual(event);
    expect(sent).toMatchObject({
      type: "security_event",
      description: "Security event: clipboard_paste",
      metadata: { interviewUuid: UUID, eventType: "clipboard_paste", timestamp: 17, blocked: "overridden", text: "Grüße 日本" },
    });
    await front.uploadSecurityEvent(UUID, {});
    expect(api.uploadToInfractionsEndpoint.mock.calls[1][0].description).toBe("Security event: unknown");
  });
});

describe("against the interview service", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("a native screenshot is stored as screenshot-….jpg and registered once", async () => {
    vi.stubGlobal("Blob", (await import("node:buffer")).Blob);
    installFakeBridge().answer("capture_screenshot", JPEG_URL);
    const fake = await fakeInterview();
    await loadServices(fake.base);
    const { evidenceUploadService, unifiedEvidenceService } = await import("./EvidenceUploadService").then(
      async (m) => ({ ...m, ...(await import("./UnifiedEvidenceService")) }),
    );
    const result = await evidenceUploadService.captureAndUploadScreenshot(UUID, undefined, "tab_switch_1_abc");
    expect(result).toEqual({ success: true, evidenceId: expect.any(String) });

    const [presign] = await fake.log("presigned_url");
    expect(presign!.json).toEqual({
      filename: expect.stringMatching(/^screenshot-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.jpg$/),
      contentType: "image/jpeg",
      evidenceType: "screenshot",
    });
    const [put] = await fake.log("object_put");
    expect(put!.headers).toMatchObject({ "content-type": "image/jpeg", "x-amz-meta-interview-uuid": UUID, "x-amz-meta-evidence-type": "screenshot" });
    expect(Object.values(await fake.objects()).map((o) => o.body_base64)).toEqual([JPEG_B64]);
    const registrations = await fake.log("infractions");
    expect(registrations).toHaveLength(1);
    expect(registrations[0].json).toMatchObject({
      evidence_type: "screenshot",
      evidence_id: result.evidenceId,
      description: "Security event evidence",
      metadata: { interviewUuid: UUID, captureMethod: NATIVE_SCREENSHOT_METHOD, violation_id: "tab_switch_1_abc" },
    });
    expect(registrations[0].json.metadata.resolution).toMatch(/^\d+x\d+$/);
    unifiedEvidenceService.destroy();
  });
});
