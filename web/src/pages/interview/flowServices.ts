// The services the question flow and the finish use: the page's own record (whatever a test handed in) where
// it has them, the module instances for the final video's upload and the evidence uploads' wait.
import { interviewApiService } from "../../services/interviewApiService";
import { unifiedEvidenceService } from "../../services/UnifiedEvidenceService";
import { base64ToBlob } from "../../services/VideoUploadService";
import { videoRecordingService } from "../../services/VideoRecordingService";
import type { FinishServices } from "./completeInterview";
import type { MoveServices } from "./questionMoves";
import type { PageServices, ProctorSession } from "./services";

export type FlowServices = FinishServices &
  MoveServices & { api: { trackQuestionView(uuid: string, questionId: string): Promise<unknown> } };

export function pageFlowServices(
  page: PageServices,
  proctor: ProctorSession,
  debugLog: FlowServices["debugLog"],
): FlowServices {
  const { api } = page;
  return {
    api: {
      submitAnswer: (answer) => api.submitAnswer(answer),
      trackQuestionView: (uuid, questionId) => api.trackQuestionView(uuid, questionId),
      completeInterview: (uuid) => api.completeInterview(uuid),
      clearInterviewToken: () => api.clearInterviewToken(),
      requestEvidencePresignedURL: (request) => interviewApiService.requestEvidencePresignedURL(request),
      uploadEvidenceViaPresignedURL: (url, data, type, metadata) =>
        interviewApiService.uploadEvidenceViaPresignedURL(url, data, type, metadata),
      registerEvidenceMetadata: (registration) => interviewApiService.registerEvidenceMetadata(registration),
    },
    autoSave: page.autoSave,
    photos: page.photos,
    proctor,
    recorder: videoRecordingService,
    security: page.security,
    webcam: page.webcam,
    network: page.network,
    realTime: page.realTimeUpload,
    explanations: page.explanations,
    evidence: unifiedEvidenceService,
    debugLog,
    storages: () => [localStorage, sessionStorage],
    base64ToBlob,
  };
}
