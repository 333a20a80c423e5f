// The services the question flow and the finish use: the page-wide instances, and the two that belong to
// the page (its proctor session and its debug log).
import { autoSaveService } from "../../services/AutoSaveService";
import { generalInterviewPhotoService } from "../../services/GeneralInterviewPhotoService";
import { interviewApiService } from "../../services/interviewApiService";
import { networkMonitorService } from "../../services/NetworkMonitorService";
import { realTimeUploadService } from "../../services/realTimeUploadService";
import { securityIntegrationService } from "../../services/securityIntegrationService";
import { unifiedEvidenceService } from "../../services/UnifiedEvidenceService";
import { base64ToBlob } from "../../services/VideoUploadService";
import { videoRecordingService } from "../../services/VideoRecordingService";
import { violationExplanationService } from "../../services/violationExplanationService";
import { webcamScreenshotService } from "../../services/WebcamScreenshotService";
import type { FinishServices } from "./completeInterview";
import type { MoveServices } from "./questionMoves";

export type FlowServices = FinishServices &
  MoveServices & { api: { trackQuestionView(uuid: string, questionId: string): Promise<unknown> } };

export function pageFlowServices(
  proctor: FlowServices["proctor"],
  debugLog: FlowServices["debugLog"],
): FlowServices {
  return {
    api: interviewApiService,
    autoSave: autoSaveService,
    photos: generalInterviewPhotoService,
    proctor,
    recorder: videoRecordingService,
    security: securityIntegrationService,
    webcam: webcamScreenshotService,
    network: networkMonitorService,
    realTime: realTimeUploadService,
    explanations: violationExplanationService,
    evidence: unifiedEvidenceService,
    debugLog,
    storages: () => [localStorage, sessionStorage],
    base64ToBlob,
  };
}
