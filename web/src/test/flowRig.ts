// The interview page's question flow and finish under test: every service a stand-in that writes to one
// ordered call log, and a page-state handle without React for the sequences that need none.
import { vi } from "vitest";
import type { FlowServices } from "../pages/interview/flowServices";
import type { InterviewPageState, StatePatch } from "../pages/interview/pageState";
import { base64ToBlob } from "../services/VideoUploadService";
import type { Interview } from "../types/interview";
import { pageHandle } from "./fakePageServices";

export const UUID = "0b5e2f4c-7a1d-4e3b-9c8f-1d2e3f4a5b6c";

export function interview(questionCount = 2): Interview {
  return {
    uuid: UUID,
    test_uuid: "t",
    candidate_email: "c@example.org",
    candidate_name: "C",
    status: "started",
    date_created: "2025-01-01T00:00:00Z",
    test: {
      uuid: "t",
      title: "T",
      description: "",
      questions: Array.from({ length: questionCount }, (_, i) => ({
        id: `q${i + 1}`,
        content: `Question ${i + 1} text`,
        is_html: false,
        order: i,
        language: "javascript",
      })),
    },
  };
}

/** Calls in the order they happened: [name, ...arguments]. */
export type CallLog = unknown[][];

export const names = (log: CallLog) => log.map((c) => c[0] as string);

type Overrides = { [K in keyof FlowServices]?: Partial<FlowServices[K]> };

/**
 * Every service logs "group.method" with its arguments and answers a success; `overrides` replace single
 * methods (their calls are logged as well). `storages` are two fresh jsdom-like Storage stand-ins.
 */
export function fakeFlowServices(log: CallLog, overrides: Overrides = {}) {
  const ok = async () => ({ success: true });
  const defaults: { [K in keyof FlowServices]: Record<string, (...a: any[]) => unknown> } = {
    api: {
      submitAnswer: ok,
      trackQuestionView: ok,
      completeInterview: ok,
      requestEvidencePresignedURL: async () => ({
        evidenceId: "ev-1",
        presignedUrl: "http://store/put?sig=1",
        r2Key: "evidence/ev-1.webm",
        metadata: {
          "interview-uuid": UUID,
          "evidence-id": "ev-1",
          "evidence-type": "video",
          "uploaded-at": "2025-01-01T00:00:00.000Z",
          "ttl-days": "30",
        },
      }),
      uploadEvidenceViaPresignedURL: async () => true,
      registerEvidenceMetadata: async () => ({ success: true, infractionId: "inf-1" }),
      clearInterviewToken: () => undefined,
    },
    autoSave: { disableAutoSaveForQuestion: () => undefined, forceSave: () => undefined, stopAutoSave: () => undefined },
    photos: { stop: async () => undefined },
    proctor: { stopSession: () => undefined },
    recorder: { stopFullInterviewRecording: async () => ({ success: true, recordingData: btoa("webm-bytes") }) },
    security: { stopSecuritySession: ok },
    webcam: {
      stopCapture: () => undefined,
      captureQuestionTransition: () => undefined,
      captureQuestionMilestone: () => undefined,
    },
    network: { stopMonitoring: () => undefined },
    realTime: { stop: () => undefined },
    explanations: { clearAll: () => undefined },
    evidence: { waitForPendingUploads: async () => true },
    debugLog: { clearLogs: () => undefined, clearAllErrors: () => undefined },
    storages: {},
    base64ToBlob: {},
  };
  const services: Record<string, unknown> = {};
  for (const group of Object.keys(defaults) as (keyof FlowServices)[]) {
    if (group === "storages" || group === "base64ToBlob") continue;
    const methods = { ...defaults[group], ...(overrides[group] as object) } as Record<string, (...a: any[]) => unknown>;
    services[group] = Object.fromEntries(
      Object.entries(methods).map(([name, impl]) => [
        name,
        vi.fn((...args: unknown[]) => {
          log.push([`${group}.${name}`, ...args]);
          return impl(...args);
        }),
      ]),
    );
  }
  const local = loggedStorage(log, "localStorage");
  const session = loggedStorage(log, "sessionStorage");
  services.storages = () => [local, session];
  services.base64ToBlob = base64ToBlob;
  return { services: services as unknown as FlowServices, local, session };
}

/** A Storage whose clear() is logged. */
function loggedStorage(log: CallLog, name: string): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    key: (i: number) => [...items.keys()][i] ?? null,
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, String(v)),
    removeItem: (k: string) => void items.delete(k),
    clear: () => {
      log.push([`${name}.clear`]);
      items.clear();
    },
  };
}

/** The page-state handle of the page's own rig, on step 1 with an interview; every patch is kept. */
export function plainPage(patch: Partial<InterviewPageState> = {}) {
  const patches: Partial<InterviewPageState>[] = [];
  const page = pageHandle({ activeStep: 1, interviewData: interview(), ...patch });
  const apply = page.update;
  page.update = (p: StatePatch) => {
    const changes = typeof p === "function" ? p(page.stateRef.current) : p;
    patches.push(changes);
    apply(changes);
  };
  return { page, patches };
}
