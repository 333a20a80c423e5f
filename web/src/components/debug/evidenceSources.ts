// The evidence debug panel's default sources: the screen recording, webcam screenshot and interview photo
// services, loaded on demand (the panel is a developer tool; its first refresh should not pull them into the
// page). A service whose module this build does not hold shows as an error naming it.
import type { EvidenceSources } from "./evidenceLog";

type Loader = () => Promise<unknown>;

// Globs resolve at build time and match nothing when a module is absent, so the panel builds either way.
const modules: Record<string, Loader> = {
  ...import.meta.glob("../../services/VideoRecordingService.ts"),
  ...import.meta.glob("../../services/WebcamScreenshotService.ts"),
  ...import.meta.glob("../../services/GeneralInterviewPhotoService.ts"),
};

async function call(file: string, instance: string, method: string): Promise<unknown> {
  const load = modules[`../../services/${file}.ts`];
  if (!load) throw new Error(`${file} is not available in this build`);
  const mod = (await load()) as Record<string, Record<string, unknown> | undefined>;
  const service = mod[instance];
  const fn = service?.[method];
  if (typeof fn !== "function") throw new Error(`${instance}.${method} is not available`);
  return (fn as () => unknown).call(service);
}

export const defaultEvidenceSources: EvidenceSources = {
  webcamState: () => call("WebcamScreenshotService", "webcamScreenshotService", "getState"),
  recordingState: () => call("VideoRecordingService", "videoRecordingService", "getState"),
  photoStats: () => call("GeneralInterviewPhotoService", "generalInterviewPhotoService", "getStats"),
};
