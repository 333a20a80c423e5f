import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { makeRecorderRig, type RecorderRig } from "../test/recorderRig";
import { VideoRecordingService } from "./VideoRecordingService";

let rig: RecorderRig;
beforeEach(() => {
  rig = makeRecorderRig();
});
afterEach(() => {
  rig.dispose();
  sessionStorage.clear();
});

const lossCount = () => rig.events.filter((e) => e.type === "recordingStreamLoss").length;

describe("a stream loss", () => {
  it("is repaired by the one restart, which keeps the chunks and records its state in session storage", async () => {
    await rig.start();
    await rig.service.startFullInterviewRecording();
    await rig.advance(4_000);
    const kept = rig.service.getFullRecordingStatus().chunkCount;
    rig.media.lastEncoder().fail();
    await rig.advance(1_000);

    expect(rig.events).toEqual([
      {
        type: "recordingStreamRecovered",
        detail: expect.objectContaining({ service: "VideoRecordingService", preservedChunks: kept, restartAttempt: 1 }),
      },
    ]);
    expect(rig.service.getState().isRecording).toBe(true);
    expect(rig.service.getRestartStatus()).toMatchObject({ hasAttemptedRestart: true, isRestarting: false, restartSuccess: true });
    expect(rig.service.getFullRecordingStatus()).toMatchObject({ isActive: true, duration: 5 });
    expect(JSON.parse(sessionStorage.getItem("videoRecordingState")!)).toMatchObject({
      chunkCount: kept,
      isFullRecordingActive: true,
      lastPreserveTime: expect.any(Number),
    });
    await rig.advance(3_000);
    expect(rig.service.getFullRecordingStatus().chunkCount).toBeGreaterThan(kept + 1);
  });

  it("a second time goes straight to recordingStreamLoss; the chunks stay for the hand-over", async () => {
    await rig.start();
    await rig.advance(3_000);
    rig.media.lastEncoder().fail();
    await rig.advance(1_000);
    await rig.advance(3_000);
    const starts = rig.bridge.callsOf("start_automatic_interview_capture").length;
    const kept = rig.service.getFullRecordingStatus().chunkCount;

    rig.media.lastEncoder().fail();
    await Promise.resolve();
    expect(rig.events.map((e) => e.type)).toEqual(["recordingStreamRecovered", "recordingStreamLoss"]);
    expect(rig.events[1]!.detail).toMatchObject({
      service: "VideoRecordingService",
      wasRecording: false,
      restartAttempted: true,
      restartSuccess: true,
    });
    expect(rig.service.getState().isRecording).toBe(false);
    await rig.advance(10_000);
    expect(rig.bridge.callsOf("start_automatic_interview_capture")).toHaveLength(starts);
    const layout = await rig.handOver();
    expect(layout.segments[0]!.clusters).toHaveLength(kept);
  });

  it("is also an encoder closed by something else, found at the next tick", async () => {
    await rig.start();
    await rig.advance(2_000);
    rig.media.lastEncoder().state = "closed";
    await rig.advance(1_000);
    expect(rig.events.map((e) => e.type)).toEqual(["recordingStreamRecovered"]);
    expect(rig.media.encoders()).toHaveLength(2);
  });

  it("whose attempts all time out leaves the lists intact; late attempts add no encoder", async () => {
    await rig.start();
    await rig.service.startFullInterviewRecording();
    await rig.advance(5_000);
    const kept = rig.service.getFullRecordingStatus().chunkCount;
    // Every later first frame comes after its attempt's time-out, but before its own 10 s wait ends.
    rig.media.frames.latency = 9_600;
    rig.media.lastEncoder().fail();
    await rig.advance(26_000);
    expect(lossCount()).toBe(0);
    await rig.advance(2_000);

    expect(rig.events.map((e) => e.type)).toEqual(["recordingStreamLoss"]);
    expect(rig.events[0]!.detail).toMatchObject({ wasRecording: false, restartAttempted: true, restartSuccess: false });
    expect(rig.bridge.callsOf("start_automatic_interview_capture")).toHaveLength(4);
    await rig.advance(30_000);
    expect(rig.media.encoders()).toHaveLength(1);
    expect(rig.service.getState().isRecording).toBe(false);
    expect(rig.bridge.callsOf("stop_native_capture")).toHaveLength(0);

    expect(rig.service.getFullRecordingStatus()).toMatchObject({ isActive: true, chunkCount: kept });
    const layout = await rig.handOver();
    expect(layout.segments[0]!.clusters).toHaveLength(kept);
  });
});

describe("a start from the lost state", () => {
  async function loseTwice(): Promise<number> {
    await rig.start();
    await rig.advance(3_000);
    rig.media.lastEncoder().fail();
    await rig.advance(4_000);
    rig.media.lastEncoder().fail();
    await Promise.resolve();
    return rig.service.getFullRecordingStatus().chunkCount;
  }

  it("that fails keeps the lists but releases the media and stops the native capture", async () => {
    const kept = await loseTwice();
    rig.bridge.refuseOnce("start_automatic_interview_capture", "capture busy");
    const answer = rig.service.startContinuousRecording();
    await rig.advance(600);
    expect(await answer).toEqual({ success: false, error: "Unknown recording error" });
    expect(rig.bridge.callsOf("stop_native_capture")).toHaveLength(1);
    expect(rig.service.getFullRecordingStatus().chunkCount).toBe(kept);
  });

  it("that succeeds appends to the kept lists, on the same timeline", async () => {
    const kept = await loseTwice();
    expect(await rig.start()).toEqual({ success: true });
    await rig.advance(3_000);
    const layout = await rig.handOver();
    expect(layout.segments).toHaveLength(1);
    const timecodes = layout.segments[0]!.clusters.map((c) => c.timecode);
    expect(timecodes.length).toBeGreaterThan(kept);
    for (let i = 1; i < timecodes.length; i++) expect(timecodes[i]).toBeGreaterThan(timecodes[i - 1]!);
  });
});

describe("the restart's own rules", () => {
  it("allows one restart until the state is reset", async () => {
    await rig.start();
    const first = rig.service.attemptRecordingRestart();
    expect(await rig.service.attemptRecordingRestart()).toEqual({
      success: false,
      error: "Maximum restart attempts exceeded",
      restartAttempt: 1,
    });
    await rig.advance(1_000);
    expect(await first).toMatchObject({ success: true, restartAttempt: 1 });
    expect(await rig.service.attemptRecordingRestart()).toMatchObject({
      error: "Maximum restart attempts exceeded",
      restartAttempt: 1,
    });
    rig.service.resetRestartState();
    expect(rig.service.getRestartStatus()).toEqual({
      hasAttemptedRestart: false,
      isRestarting: false,
      restartSuccess: false,
      restartAttemptTime: 0,
      timeSinceRestartAttempt: 0,
    });
  });

  it("gives way to a stop during its attempts: nothing comes back", async () => {
    await rig.start();
    await rig.advance(3_000);
    rig.media.frames.answer = "pending";
    rig.media.lastEncoder().fail();
    await rig.advance(1_000);
    await rig.service.stopContinuousRecording();
    rig.media.frames.answer = "ok";
    await rig.advance(30_000);
    expect(rig.service.getFullRecordingStatus().chunkCount).toBe(0);
    expect(rig.service.getState().isRecording).toBe(false);
  });
});

describe("the stored recording state", () => {
  it.each([
    { age: 599_000, restored: true },
    { age: 601_000, restored: false },
  ])("of age $age ms is restored: $restored", async ({ age, restored }) => {
    sessionStorage.setItem(
      "videoRecordingState",
      JSON.stringify({ isFullRecordingActive: true, fullRecordingStartTime: Date.now() - 60_000, lastPreserveTime: Date.now() - age }),
    );
    const service = new VideoRecordingService();
    await rig.advance(100);
    expect(service.getFullRecordingStatus()).toMatchObject({ isActive: restored, chunkCount: 0 });
    if (restored) expect(service.getFullRecordingStatus().duration).toBe(60);
    expect(sessionStorage.getItem("videoRecordingState") !== null).toBe(restored);
  });
});
