import { describe, expect, it } from "vitest";
import { defaultEvidence, defaultRecording } from "./collaborators";

// These cover builds without the recording and evidence modules; with them, their own tests hold.
const hasRecording = Object.keys(import.meta.glob("../VideoRecordingService.ts")).length > 0;
const hasEvidence = Object.keys(import.meta.glob("../UnifiedEvidenceService.ts")).length > 0;

describe("default collaborators", () => {
  it.skipIf(hasRecording)("refuse the recording start when the recording is not in the build", async () => {
    expect(await defaultRecording.startContinuousRecording()).toEqual({
      success: false,
      error: "Video recording is not available in this build",
    });
    expect(await defaultRecording.stopContinuousRecording()).toEqual({ success: true });
  });

  it.skipIf(hasEvidence)("keep violations and the interview UUID in memory without the evidence service", async () => {
    await defaultEvidence.setInterviewContext("uuid-9", "t");
    expect(await defaultEvidence.getInterviewUuid?.()).toBe("uuid-9");
    for (let i = 0; i < 101; i++) {
      await defaultEvidence.recordViolation({ type: "poor_network", timestamp: i, description: "", evidence: {}, blocked: true });
    }
    const kept = defaultEvidence.getViolations();
    expect(kept).toHaveLength(100);
    expect(kept[0].timestamp).toBe(1);
    await defaultEvidence.clearInterviewContext();
    expect(await defaultEvidence.getInterviewUuid?.()).toBeNull();
  });
});
