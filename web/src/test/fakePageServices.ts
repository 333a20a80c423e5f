// The interview page's services as stand-ins that write every call into one ordered log, with answers a test
// can replace. `names()` gives the log as "service.method" texts; `calls` keeps the arguments.
import type { ValidatedUser } from "../contexts/UserContext";
import type { PageContext } from "../pages/interview/pageContext";
import { applyPatch, initialPageState, type InterviewPageState, type PageStateHandle, type StatePatch } from "../pages/interview/pageState";
import type { PageServices, ProctorSession, SecurityModule } from "../pages/interview/services";
import type { PermissionSummary } from "../services/permissionCheckService";
import type { Interview } from "../types/interview";

export interface LoggedCall {
  name: string;
  args: unknown[];
}

export const UUID = "3f9a1c2e-4b5d-4e6f-8a7b-9c0d1e2f3a4b";

/** `minutes` null: a test without a time limit. */
export function interviewRecord(overrides: Partial<Interview> = {}, minutes: number | null = 60): Interview {
  return {
    uuid: UUID,
    test_uuid: "test-1",
    candidate_email: "ada@example.org",
    candidate_name: "Ada Lovelace",
    status: "pending",
    date_created: "2025-01-01T09:00:00.000Z",
    test: {
      uuid: "test-1",
      title: "Assessment",
      description: "",
      time_limit_minutes: minutes ?? undefined,
      questions: [
        { id: "q1", content: "Reverse a string.", is_html: false, order: 0, language: "javascript" },
        { id: "q2", content: "Sum a list.", is_html: false, order: 1, language: "javascript" },
      ],
    },
    ...overrides,
  };
}

export function summary(allGranted = true): PermissionSummary {
  const granted = { granted: allGranted };
  return {
    screenRecording: granted,
    webcam: { granted: true },
    prohibitedApps: { granted: true, detectedApps: [] },
    allGranted,
    hasIssues: !allGranted,
    timestamp: 0,
  };
}

type Answers = Record<string, (...args: any[]) => unknown>;

export interface FakePageServices {
  services: PageServices;
  proctor: ProctorSession & { locked: boolean };
  orchestrator: SecurityModule;
  calls: LoggedCall[];
  names: () => string[];
  /** Replaces the answer of "service.method". */
  answer: (name: string, fn: (...args: any[]) => unknown) => void;
}

export function fakePageServices(): FakePageServices {
  const calls: LoggedCall[] = [];
  const answers: Answers = {};
  const recorder =
    (name: string, fallback: (...args: any[]) => unknown = () => undefined) =>
    (...args: unknown[]) => {
      calls.push({ name, args });
      return (answers[name] ?? fallback)(...args);
    };

  const orchestrator: SecurityModule = {
    recordViolation: recorder("orchestrator.recordViolation", async () => "viol_1") as SecurityModule["recordViolation"],
    stopMonitoring: recorder("orchestrator.stopMonitoring", async () => undefined) as SecurityModule["stopMonitoring"],
  };
  const proctor = {
    locked: false,
    startSession: recorder("proctor.startSession", async () => undefined),
    stopSession: recorder("proctor.stopSession"),
    isLocked: () => proctor.locked,
    unlockInterview: recorder("proctor.unlockInterview"),
    isCameraActive: () => true,
    isScreenRecordingActive: () => true,
  } as FakePageServices["proctor"];

  const services = {
    api: {
      validateAccessCode: recorder("api.validateAccessCode", async () => ({ success: true, interview: interviewRecord() })),
      getInterview: recorder("api.getInterview", async () => interviewRecord()),
      startInterview: recorder("api.startInterview", async () => ({ success: true })),
      getTokenInfo: recorder("api.getTokenInfo", () => ({ token: "jwt", interviewUuid: UUID })),
      submitAnswer: recorder("api.submitAnswer", async () => ({ success: true })),
      trackQuestionView: recorder("api.trackQuestionView", async () => ({ success: true })),
      completeInterview: recorder("api.completeInterview", async () => ({ success: true })),
      clearInterviewToken: recorder("api.clearInterviewToken"),
    },
    permissions: {
      checkAllPermissions: recorder("permissions.checkAllPermissions", async () => summary()),
      clearCache: recorder("permissions.clearCache"),
      requestScreenRecordingPermission: recorder("permissions.requestScreenRecordingPermission", async () => true),
      getPlatform: () => "linux",
    },
    autoSave: {
      getAllDrafts: recorder("autoSave.getAllDrafts", () => []),
      startAutoSave: recorder("autoSave.startAutoSave"),
      stopAutoSave: recorder("autoSave.stopAutoSave"),
      onContentChange: recorder("autoSave.onContentChange"),
      forceSave: recorder("autoSave.forceSave"),
      disableAutoSaveForQuestion: recorder("autoSave.disableAutoSaveForQuestion"),
    },
    realTimeUpload: { start: recorder("realTimeUpload.start"), stop: recorder("realTimeUpload.stop") },
    webcam: {
      setTotalQuestions: recorder("webcam.setTotalQuestions"),
      startCapture: recorder("webcam.startCapture", async () => ({ success: true })),
      stopCapture: recorder("webcam.stopCapture"),
      captureQuestionTransition: recorder("webcam.captureQuestionTransition"),
      captureQuestionMilestone: recorder("webcam.captureQuestionMilestone"),
    },
    photos: {
      initialize: recorder("photos.initialize", async () => ({ success: true })),
      startInterviewPhotoCapture: recorder("photos.startInterviewPhotoCapture", async () => undefined),
      stop: recorder("photos.stop", async () => undefined),
    },
    video: {
      startFullInterviewRecording: recorder("video.startFullInterviewRecording", async () => ({ success: true })),
      startContinuousRecording: recorder("video.startContinuousRecording", async () => ({ success: true })),
    },
    security: {
      startSecuritySession: recorder("security.startSecuritySession", async () => ({ success: true })),
      stopSecuritySession: recorder("security.stopSecuritySession", async () => ({
        success: false,
        error: "Cannot stop security session during active interview",
      })),
      getSecurityOrchestrator: recorder("security.getSecurityOrchestrator", () => orchestrator),
    },
    explanations: { initialize: recorder("explanations.initialize"), clearAll: recorder("explanations.clearAll") },
    network: {
      startMonitoring: recorder("network.startMonitoring"),
      stopMonitoring: recorder("network.stopMonitoring"),
      onNetworkEvent: recorder("network.onNetworkEvent", () => () => undefined),
      onStatusChange: recorder("network.onStatusChange", () => () => undefined),
      getDisconnectionCount: () => 1,
      getTotalOfflineTime: () => 1500,
    },
    cleanupTest: { getStatus: () => ({ isRegistered: true, dataCount: 3 }) },
    createProctorService: () => proctor,
    sleep: recorder("sleep", async () => undefined),
    now: () => 1_700_000_000_000,
  } as unknown as PageServices;

  return {
    services,
    proctor,
    orchestrator,
    calls,
    names: () => calls.map((c) => c.name),
    answer: (name, fn) => {
      answers[name] = fn;
    },
  };
}

/** A page state outside React, for the sequences on their own. */
export function pageHandle(initial: Partial<InterviewPageState> = {}): PageStateHandle {
  const handle: PageStateHandle = {
    state: { ...initialPageState(), ...initial },
    stateRef: { current: { ...initialPageState(), ...initial } },
    update: (patch: StatePatch) => {
      handle.stateRef.current = applyPatch(handle.stateRef.current, patch);
      handle.state = handle.stateRef.current;
    },
  };
  handle.state = handle.stateRef.current;
  return handle;
}

export interface FakeContext extends FakePageServices {
  ctx: PageContext;
  page: PageStateHandle;
  users: Array<ValidatedUser | null>;
  debugEntries: string[];
}

export function fakeContext(
  initial: Partial<InterviewPageState> = {},
  options: { user?: ValidatedUser | null; routeUuid?: string | null } = {},
): FakeContext {
  const fake = fakePageServices();
  const page = pageHandle(initial);
  const users: Array<ValidatedUser | null> = [];
  const debugEntries: string[] = [];
  let user = options.user === undefined ? { email: "ada@example.org", name: "Ada Lovelace", inviteCode: UUID } : options.user;
  const ctx: PageContext = {
    services: fake.services,
    proctor: fake.proctor,
    page,
    user: () => user,
    setValidatedUser: (next) => {
      fake.calls.push({ name: "setValidatedUser", args: [next] });
      users.push(next);
      user = next;
    },
    routeUuid: () => options.routeUuid ?? null,
    language: () => "javascript",
    debug: {
      info: (category, message) => debugEntries.push(`info ${category} ${message}`),
      warn: (category, message) => debugEntries.push(`warn ${category} ${message}`),
      error: (category, message) => debugEntries.push(`error ${category} ${message}`),
    },
  };
  return { ...fake, ctx, page, users, debugEntries };
}
