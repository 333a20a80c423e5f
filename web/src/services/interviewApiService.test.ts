// The API client against the shared fake interview service: real requests from the page (jsdom's XHR, with
// its CORS checks, and fetch), answers as the fake's per-test script says.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type FakeInterview, fakeInterview, loadServices } from "../test/fakeInterview";
import { generateDeviceFingerprint } from "../utils/deviceFingerprint";
import { TOKEN_STORAGE_KEY } from "./authTokenService";

const UUID = "0b6f3f5e-2c1d-4c8e-9a4b-3d2e1f0a9b8c";
const EMAIL = "ada@example.com";
const USER = { email: EMAIL, name: "Ada", inviteCode: UUID };
const CORRELATION_ID = /^client-\d{13}-[0-9a-z]{1,9}$/;

let fake: FakeInterview;
let services: Awaited<ReturnType<typeof loadServices>>;
let output: string[];

beforeEach(async () => {
  output = [];
  for (const level of ["log", "warn", "error"] as const) {
    vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => {
      output.push(parts.map((p) => (typeof p === "string" ? p : JSON.stringify(p) ?? String(p))).join(" "));
    });
  }
  fake = await fakeInterview();
  services = await loadServices(fake.base);
  // Back-off waits are checked with fake timers in the wrapper's own tests; here they only slow the run.
  vi.spyOn(services.http as unknown as { wait: (ms: number) => Promise<void> }, "wait").mockResolvedValue();
});

afterEach(() => {
  services.tokens.destroy();
  vi.useRealTimers();
});

/** The fake's requests to `endpoint`, preflights left out. */
const sent = async (endpoint: string) => fake.log(endpoint);

async function signedIn() {
  const token = await fake.token({ interview_uuid: UUID, candidate_email: EMAIL, device_fingerprint: generateDeviceFingerprint() });
  await services.api.setInterviewToken(token, UUID, EMAIL);
  expect(services.tokens.getToken()).toBe(token);
  return token;
}

describe("sign-in", () => {
  it("authenticates with Content-Type only, then starts with the token it was given", async () => {
    const result = await services.api.validateAccessCode(USER);

    expect(result).toMatchObject({ success: true, interview: { uuid: UUID, candidate_email: EMAIL, status: "started" } });
    expect(result.interview?.test).toMatchObject({ title: "Fake Assessment", time_limit_minutes: 60 });

    const [auth] = await sent("authenticate");
    expect(auth.json).toEqual({ interview_uuid: UUID, candidate_email: EMAIL, device_fingerprint: generateDeviceFingerprint() });
    expect(auth.headers["content-type"]).toBe("application/json");
    for (const name of ["authorization", "x-correlation-id", "x-api-key"]) expect(auth.headers).not.toHaveProperty(name);

    const token = services.tokens.getToken();
    expect(token).toMatch(/^[\w-]+\.[\w-]+\.[\w-]+$/);
    const [start] = await sent("start_put");
    expect(start.headers.authorization).toBe(`Bearer ${token}`);
    expect(start.headers["x-correlation-id"]).toMatch(CORRELATION_ID);
    expect(JSON.parse(sessionStorage.getItem(TOKEN_STORAGE_KEY)!).tokenInfo).toMatchObject({ token, interviewUuid: UUID });
    expect(services.api.getCurrentInterviewUuid()).toBe(UUID);
  });

  it("goes on with a GET when the start answers 409 (started by an earlier sign-in)", async () => {
    await fake.script("start_put", { status: 409, body: { error: "Interview already started" } });
    const result = await services.api.validateAccessCode(USER);

    expect(result).toMatchObject({ success: true, interview: { uuid: UUID } });
    const order = (await fake.log()).filter((r) => r.method !== "OPTIONS").map((r) => r.endpoint);
    expect(order).toEqual(["authenticate", "start_put", "start_get"]);
    const [get] = await sent("start_get");
    expect(get.headers.authorization).toBe(`Bearer ${services.tokens.getToken()}`);
  });

  it("normalises a start answer whose `interview` lacks `uuid` from the body itself", async () => {
    await fake.script("start_put", {
      body: {
        interview: { status: "started" },
        uuid: UUID, test_uuid: "t-9", candidate_email: EMAIL, status: "started",
        test: { uuid: "t-9", title: "Top-level test", time_limit_minutes: 0 },
        questions: [{ id: "q1", content: "Only one", order: 0 }],
      },
    });
    const result = await services.api.validateAccessCode(USER);
    expect(result.interview).toMatchObject({
      uuid: UUID, test_uuid: "t-9",
      test: { title: "Top-level test", time_limit_minutes: 45, questions: [{ id: "q1", order: 0, language: "javascript" }] },
    });
  });

  it.each([
    ["an empty question list", { interview: { uuid: UUID, status: "started" }, test: { uuid: "t" }, questions: [] },
      "Invalid interview data received from server."],
    ["an answer without `interview`", { uuid: UUID, questions: [] }, "Invalid interview data received."],
  ])("refuses %s and keeps the token", async (_name, body, error) => {
    await fake.script("start_put", { body });
    expect(await services.api.validateAccessCode(USER)).toEqual({ success: false, error });
    expect(services.api.isTokenValid()).toBe(true);
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).not.toBeNull();
  });

  it.each([
    ["authenticate", { status: 400, body: { message: "Email must match the invited candidate" } },
      "Email must match the invited candidate"],
    ["authenticate", { status: 400, text: "not json" }, "Invalid access code. Please check and try again."],
    ["authenticate", { status: 404 }, "Interview not found. Please check your access code."],
    ["authenticate", { status: 403 }, "Interview session expired or access denied."],
    ["authenticate", { status: 200, body: { no: "token" } }, "Failed to create session. Please check your access code."],
    ["authenticate", { drop: true }, "Network error. Please check your connection and try again."],
  ])("answers a failed authentication (%s %j) without starting", async (endpoint, answer, error) => {
    await fake.script(endpoint, answer);
    expect(await services.api.validateAccessCode(USER)).toEqual({ success: false, error });
    expect(await sent("start_put")).toEqual([]);
    expect(services.api.isTokenValid()).toBe(false);
  });

  it.each([
    [401, "Authentication failed. Please check your access code."],
    [404, "Interview not found. Please check your access code."],
    [403, "Access denied. This interview may have expired."],
    [500, "Network error. Please check your connection and try again."],
  ])("clears the token when the start fails with %i", async (status, error) => {
    await fake.script("start_put", { status });
    expect(await services.api.validateAccessCode(USER)).toEqual({ success: false, error });
    expect(services.api.isTokenValid()).toBe(false);
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBeNull();
  });

  it("keeps a token the token service refuses as the legacy copy, and sends it", async () => {
    const foreign = await fake.token({ interview_uuid: "another", candidate_email: EMAIL, device_fingerprint: "device-x" });
    await fake.script("authenticate", { body: { token: foreign } });
    expect(await services.api.validateAccessCode(USER)).toMatchObject({ success: true });
    expect(output).toContain("JWT interview UUID mismatch");
    expect(output).toContain("Interview JWT token updated (legacy storage)");
    const [start] = await sent("start_put");
    expect(start.headers.authorization).toBe(`Bearer ${foreign}`);
    expect(services.tokens.getToken()).toBeNull();
  });

  it("never logs the token or the Authorization header", async () => {
    await fake.script("start_put", { status: 409 });
    await fake.script("start_get", { status: 500 });
    await services.api.validateAccessCode(USER);
    await services.api.validateAccessCode(USER);
    const authorization = (await sent("start_get"))[0].headers.authorization;
    expect(authorization).toMatch(/^Bearer /);
    const all = output.join("\n");
    expect(all).not.toContain(authorization.split(".")[1]);
    expect(all.toLowerCase()).not.toContain("bearer");
  });
});

describe("request headers", () => {
  it.each([
    ["no token and no key", () => {}, { "x-api-key": undefined, authorization: undefined }],
    ["a key only", () => services.api.setAuthToken("key-123"), { "x-api-key": "key-123", authorization: undefined }],
    ["a legacy token", () => services.api.setInterviewToken("legacy.token.x"),
      { "x-api-key": undefined, authorization: "Bearer legacy.token.x" }],
  ])("with %s", async (_name, arrange, expected) => {
    await arrange();
    expect(await services.api.startInterview(UUID)).toEqual({ success: true });
    const [put] = await sent("start_put");
    expect(put.headers["x-correlation-id"]).toMatch(CORRELATION_ID);
    expect({ "x-api-key": put.headers["x-api-key"], authorization: put.headers.authorization }).toEqual(expected);
  });

  it("passes the preflight of the fake for every header the client sends", async () => {
    await signedIn();
    await services.api.submitAnswer({ interview_uuid: UUID, question_id: "q1", content: "x", language: "go" });
    const preflight = (await fake.log("preflight")).find((r) => r.path.endsWith("/answers"));
    expect(preflight?.headers["access-control-request-method"]).toBe("POST");
    const asked = preflight!.headers["access-control-request-headers"].split(",").map((h) => h.trim().toLowerCase());
    expect(asked).toEqual(expect.arrayContaining(["authorization", "x-correlation-id"]));
  });

  it("sends the attempts of one 503-retried answer with one correlation id", async () => {
    await signedIn();
    await fake.script("answers", { status: 503 }, { status: 503 });
    const answer = { interview_uuid: UUID, question_id: "q2", content: "print(1)", language: "python", metadata: { keystrokes: 9 } };

    expect(await services.api.submitAnswer(answer)).toEqual({ success: true });

    const attempts = await sent("answers");
    expect(attempts).toHaveLength(3);
    expect(new Set(attempts.map((a) => a.headers["x-correlation-id"])).size).toBe(1);
    const { interview_uuid: _, ...body } = answer;
    expect(attempts.map((a) => a.json)).toEqual([body, body, body]);

    // A second operation has an id of its own.
    await services.api.completeInterview(UUID);
    const [finish] = await sent("finish");
    expect(finish.headers["x-correlation-id"]).not.toBe(attempts[0].headers["x-correlation-id"]);
  });

  it("gives up on answers after five attempts and on the start after three", async () => {
    await signedIn();
    await fake.script("answers", { status: 502, repeat: true });
    await fake.script("start_put", { status: 503, repeat: true });
    expect(await services.api.submitAnswer({ interview_uuid: UUID, question_id: "q", content: "", language: "c" })).toEqual({
      success: false, error: "Failed to save answer. Please try again.",
    });
    expect(await services.api.startInterview(UUID)).toEqual({ success: false, error: "Failed to start interview. Please try again." });
    expect(await sent("answers")).toHaveLength(5);
    expect(await sent("start_put")).toHaveLength(3);
  });
});

describe("the 401 policy", () => {
  it.each([
    [4, "Session expired after multiple authentication failures. Please restart the interview with your access code.", false],
    [6, "Authentication failed. Please try again. If the problem persists, you may need to restart the interview.", true],
  ])("two 401 answers %i minutes apart", async (minutes, second, kept) => {
    await signedIn();
    await fake.script("answers", { status: 401, repeat: true });
    await fake.script("view_question", { status: 401, repeat: true });
    vi.useFakeTimers({ toFake: ["Date"], now: Date.now() });

    // trackQuestionView reports a 401 through the policy, though it swallows every other failure.
    expect(await services.api.trackQuestionView(UUID, "q1")).toEqual({
      success: false, error: "Authentication failed. Please try again. If the problem persists, you may need to restart the interview.",
    });
    vi.setSystemTime(Date.now() + minutes * 60000);
    expect(await services.api.submitAnswer({ interview_uuid: UUID, question_id: "q1", content: "", language: "js" })).toEqual({
      success: false, error: second,
    });
    expect(services.api.isTokenValid()).toBe(kept);
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY) !== null).toBe(kept);
    expect(output).toContain("JWT auth failure #1 in context: unknown");
  });

  it("lets a question view fail on anything else without telling the page", async () => {
    await fake.script("view_question", { status: 500, repeat: true });
    expect(await services.api.trackQuestionView(UUID, "q1")).toEqual({ success: true });
    expect(await sent("view_question")).toHaveLength(3);
  });
});

describe("evidence", () => {
  it.each([
    ["video", { evidenceType: "video", metadata: { size: 1234, chunked: true } },
      { type: "video_recording", metadata: { size: "1234", chunked: "true", is_routine_monitoring: "false",
        captureMethod: "interview_recording", recordingType: "final_video" } }],
    ["a routine screenshot", { evidenceType: "screenshot", metadata: { is_routine_monitoring: true, captureMethod: "timer" } },
      { type: "screenshot_upload", metadata: { is_routine_monitoring: "true", captureMethod: "timer" } }],
  ])("registers %s with the body the service reads", async (_name, given, expected) => {
    await signedIn();
    const registration = { interviewUuid: UUID, evidenceId: "ev-1", r2Key: "evidence/k", ...given };
    const result = await services.api.registerEvidenceMetadata(registration);
    expect(result).toEqual({ success: true, infractionId: expect.stringMatching(/^infraction-/) });
    const [request] = await sent("infractions");
    expect(request.json).toEqual({
      type: expected.type, evidence_type: given.evidenceType, description: "Security violation detected",
      r2_key: "evidence/k", evidence_id: "ev-1", metadata: expected.metadata, timestamp: expect.any(String),
    });
    expect(new Date(request.json.timestamp).toISOString()).toBe(request.json.timestamp);
  });

  it("uploads through the presigned address with the headers its signature covers, and nothing else of ours", async () => {
    await signedIn();
    const presigned = await services.api.requestEvidencePresignedURL({
      interviewUuid: UUID, filename: "shot 1.png", contentType: "image/png", evidenceType: "screenshot",
    });
    const [request] = await sent("presigned_url");
    expect(request.json).toEqual({ filename: "shot 1.png", contentType: "image/png", evidenceType: "screenshot" });

    const bytes = new Uint8Array([137, 80, 78, 71, 0, 255]);
    const m = presigned.metadata!;
    await expect(services.api.uploadEvidenceViaPresignedURL(presigned.presignedUrl, bytes, "image/png", {
      interviewUuid: m["interview-uuid"], evidenceId: m["evidence-id"], evidenceType: m["evidence-type"],
      uploadedAt: m["uploaded-at"], ttlDays: m["ttl-days"],
    })).resolves.toBe(true);

    const stored = (await fake.objects())[presigned.r2Key];
    expect(Array.from(atob(stored.body_base64), (c) => c.charCodeAt(0))).toEqual(Array.from(bytes));
    expect(stored.headers).toMatchObject({
      "content-type": "image/png",
      "cache-control": "no-cache",
      "x-amz-meta-interview-uuid": UUID,
      "x-amz-meta-evidence-id": presigned.evidenceId,
      "x-amz-meta-evidence-type": "screenshot",
      "x-amz-meta-uploaded-at": m["uploaded-at"],
      "x-amz-meta-ttl-days": "30",
    });
    for (const name of ["authorization", "x-correlation-id", "x-api-key"]) expect(stored.headers).not.toHaveProperty(name);
  });

  it("throws with the store's own answer when the presigned upload is refused", async () => {
    await fake.script("object_put", { status: 403, text: "SignatureDoesNotMatch" });
    await expect(
      services.api.uploadEvidenceViaPresignedURL(`${fake.base}/store/evidence/x`, "x", "text/plain"),
    ).rejects.toThrow("Upload failed: 403 Forbidden - SignatureDoesNotMatch");
  });

  it("posts infractions for the token's interview and throws the service's message", async () => {
    await signedIn();
    const evidence = { type: "tab_switch", data: "aGk=", metadata: { count: 2 } };
    expect(await services.api.uploadToInfractionsEndpoint(evidence)).toMatchObject({
      success: true, id: expect.stringMatching(/^infraction-/),
    });
    const [request] = await sent("infractions");
    expect(request.params.uuid).toBe(UUID);
    expect(request.json).toEqual({ type: "tab_switch", description: "Security violation detected", evidence_type: "tab_switch",
      evidence_data: "aGk=", metadata: { count: "2" } });

    await fake.script("infractions", { status: 400, body: { error: "evidence_type is not known" } }, { status: 503 }, { status: 413 });
    await expect(services.api.uploadToInfractionsEndpoint(evidence)).rejects.toThrow("Validation failed: evidence_type is not known");
    await expect(services.api.uploadToInfractionsEndpoint(evidence)).rejects.toThrow("Server error: scripted 503");
    await expect(services.api.uploadToInfractionsEndpoint(evidence)).rejects.toThrow("Evidence file too large");
  });
});

describe("the proctor session and the rest", () => {
  it("creates, updates and reads the proctor session and sends an alert", async () => {
    await signedIn();
    const created = await services.api.uploadProctorData(UUID, { security_events: [{ kind: "blur" }], camera: "on" });
    expect(created).toEqual({ success: true, sessionId: expect.stringMatching(/^proctor-/) });
    const [create] = await sent("proctor_create");
    expect(create.json).toEqual({ security_events: [{ kind: "blur" }], screen_resolution: `${screen.width}x${screen.height}`,
      device_info: navigator.userAgent, browser_info: navigator.userAgent, is_active: true, camera: "on" });

    expect(await services.api.uploadProctorData(UUID, { isUpdate: true, is_active: false })).toEqual({ success: true });
    expect(await services.api.getProctorSession(UUID)).toMatchObject({
      success: true, session: { session_id: created.sessionId, is_active: false },
    });

    expect(await services.api.sendSecurityAlert(UUID, created.sessionId!, { type: "copy" })).toEqual({ success: true });
    const [alert] = await sent("alert");
    expect(alert.json).toMatchObject({ interview_uuid: UUID, session_id: created.sessionId, event: { type: "copy" } });
  });

  it.each([
    [404, "Proctor session not found.", true],
    [401, "Session expired. Please restart the interview.", false],
    [500, "Failed to retrieve proctor session.", true],
  ])("maps a proctor-session read failing with %i", async (status, error, kept) => {
    await signedIn();
    await fake.script("proctor_get", { status });
    expect(await services.api.getProctorSession(UUID)).toEqual({ success: false, error });
    expect(services.api.isTokenValid()).toBe(kept);
  });

  it("checks health without authorisation", async () => {
    await signedIn();
    expect(await services.api.healthCheck()).toEqual({ success: true, status: "healthy" });
    const [health] = await sent("health");
    expect(health.headers).not.toHaveProperty("authorization");
    expect(health.headers["x-correlation-id"]).toMatch(CORRELATION_ID);
  });

  it("puts an access code into the path as one segment, and refuses one that would be a parent step", async () => {
    expect(await services.api.startInterview("../../health?x=1#")).toEqual({ success: true });
    const [put] = await sent("start_put");
    expect(put.path).toBe("/api/candidate/interviews/..%2F..%2Fhealth%3Fx%3D1%23/start");
    expect(put.params.uuid).toBe("../../health?x=1#");

    expect(await services.api.submitAnswer({ interview_uuid: "..", question_id: "q", content: "", language: "c" })).toEqual({
      success: false, error: "Failed to save answer. Please try again.",
    });
    expect((await fake.log()).filter((r) => r.endpoint !== "start_put" && r.method !== "OPTIONS")).toEqual([]);
  });
});
