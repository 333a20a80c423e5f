// The services the interview page drives, as one record: the page takes the module instances, tests hand in
// their own. The page calls no native command itself; every native effect comes through these.
import { autoSaveService } from "../../services/AutoSaveService";
import { cleanupTestService } from "../../services/CleanupTestService";
import { generalInterviewPhotoService } from "../../services/GeneralInterviewPhotoService";
import { interviewApiService } from "../../services/interviewApiService";
import { networkMonitorService } from "../../services/NetworkMonitorService";
import { permissionCheckService } from "../../services/permissionCheckService";
import { realTimeUploadService } from "../../services/realTimeUploadService";
import { securityIntegrationService } from "../../services/securityIntegrationService";
import { SimpleProctorService } from "../../services/SimpleProctorService";
import { videoRecordingService } from "../../services/VideoRecordingService";
import { violationExplanationService } from "../../services/violationExplanationService";
import { webcamScreenshotService } from "../../services/WebcamScreenshotService";
import type { SecurityOrchestrator } from "../../services/security/SecurityOrchestrator";

export type InterviewApi = Pick<
  typeof interviewApiService,
  "validateAccessCode" | "getInterview" | "startInterview" | "getTokenInfo" | "submitAnswer" | "trackQuestionView" |
  "completeInterview" | "clearInterviewToken"
>;
export type PermissionChecks = Pick<
  typeof permissionCheckService,
  "checkAllPermissions" | "clearCache" | "requestScreenRecordingPermission" | "getPlatform"
>;
export type AutoSave = Pick<
  typeof autoSaveService,
  "getAllDrafts" | "startAutoSave" | "stopAutoSave" | "onContentChange" | "forceSave" | "disableAutoSaveForQuestion"
>;
export type ProctorSession = Pick<
  SimpleProctorService,
  "startSession" | "stopSession" | "isLocked" | "unlockInterview" | "isCameraActive" | "isScreenRecordingActive"
>;
/** The orchestrator as the page uses it: violations it records, and its stop. */
export type SecurityModule = Pick<SecurityOrchestrator, "recordViolation" | "stopMonitoring">;
export type SecuritySession = {
  startSecuritySession: (typeof securityIntegrationService)["startSecuritySession"];
  stopSecuritySession: (typeof securityIntegrationService)["stopSecuritySession"];
  getSecurityOrchestrator: () => SecurityModule;
};

export interface PageServices {
  api: InterviewApi;
  permissions: PermissionChecks;
  autoSave: AutoSave;
  realTimeUpload: Pick<typeof realTimeUploadService, "start" | "stop">;
  webcam: Pick<typeof webcamScreenshotService, "setTotalQuestions" | "startCapture" | "stopCapture" |
    "captureQuestionTransition" | "captureQuestionMilestone">;
  photos: Pick<typeof generalInterviewPhotoService, "initialize" | "startInterviewPhotoCapture" | "stop">;
  video: Pick<typeof videoRecordingService, "startFullInterviewRecording" | "startContinuousRecording">;
  security: SecuritySession;
  explanations: Pick<typeof violationExplanationService, "initialize" | "clearAll">;
  network: Pick<typeof networkMonitorService, "startMonitoring" | "stopMonitoring" | "onNetworkEvent" |
    "onStatusChange" | "getDisconnectionCount" | "getTotalOfflineTime">;
  cleanupTest: Pick<typeof cleanupTestService, "getStatus">;
  /** One proctor session per page instance, made when the page mounts. */
  createProctorService: () => ProctorSession;
  /** The page's waits (the photo retries); tests make them instant. */
  sleep: (ms: number) => Promise<void>;
  now: () => number;
}

export function defaultPageServices(): PageServices {
  return {
    api: interviewApiService,
    permissions: permissionCheckService,
    autoSave: autoSaveService,
    realTimeUpload: realTimeUploadService,
    webcam: webcamScreenshotService,
    photos: generalInterviewPhotoService,
    video: videoRecordingService,
    security: {
      startSecuritySession: (config) => securityIntegrationService.startSecuritySession(config),
      stopSecuritySession: (force) => securityIntegrationService.stopSecuritySession(force),
      // The session's own orchestrator, a full one unless a test built the session with a stand-in.
      getSecurityOrchestrator: () => securityIntegrationService.getSecurityOrchestrator() as SecurityOrchestrator,
    },
    explanations: violationExplanationService,
    network: networkMonitorService,
    cleanupTest: cleanupTestService,
    createProctorService: () => new SimpleProctorService(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => Date.now(),
  };
}
