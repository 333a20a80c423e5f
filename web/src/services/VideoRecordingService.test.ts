import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeVideoEncoder, FakeVideoFrame } from "../test/fakeScreenMedia";
import { base64ToBytes, readWebm } from "../test/ebml";
import { makeRecorderRig, type RecorderRig } from "../test/recorderRig";

let rig: RecorderRig;
afterEach(() => rig?.dispose());

function clusterTimecodes(layout: ReturnType<typeof readWebm>): number[] {
  return layout.segments.flatMap((s) => s.clusters.map((c) => c.timecode));
}

describe("the recorded WebM", () => {
  beforeEach(() => {
    rig = makeRecorderRig();
  });

  it("is one header, then Clusters that each open with a keyframe, timecodes rising across a same-size restart", async () => {
    expect(await rig.start()).toEqual({ success: true });
    await rig.advance(5_000);
    const before = rig.service.getFullRecordingStatus().chunkCount;
    rig.media.lastEncoder().fail();
    await rig.advance(1_000);
    expect(rig.events.map((e) => e.type)).toEqual(["recordingStreamRecovered"]);
    expect(rig.events[0]!.detail).toMatchObject({ service: "VideoRecordingService", preservedChunks: before, restartAttempt: 1 });
    await rig.advance(5_000);

    const layout = await rig.handOver();
    expect(layout.order.filter((e) => e === "EBML")).toHaveLength(1);
    expect(layout.order.slice(0, 4)).toEqual(["EBML", "Segment", "Tracks", "Cluster"]);
    const [segment] = layout.segments;
    expect(segment).toMatchObject({ width: 1920, height: 1080, codec: "V_VP8" });
    const timecodes = clusterTimecodes(layout);
    expect(timecodes.length).toBeGreaterThanOrEqual(8);
    for (let i = 1; i < timecodes.length; i++) expect(timecodes[i]).toBeGreaterThan(timecodes[i - 1]!);
    for (const cluster of segment!.clusters) expect(cluster.blocks[0]).toEqual({ key: true, relative: 0 });
    // The restart's gap is in the timeline, not squeezed out: about 5 s, 1 s of restart, 5 s.
    expect(timecodes[timecodes.length - 1]).toBeGreaterThan(9_000);
    expect(rig.media.encoders()).toHaveLength(2);
  });

  it("starts a chained Segment, header first, when a restart brings a new frame size", async () => {
    await rig.start();
    await rig.advance(3_100);
    const firstEncoder = rig.media.lastEncoder();
    rig.media.frames.width = 2560;
    rig.media.frames.height = 1440;
    firstEncoder.fail();
    await rig.advance(4_000);

    const layout = await rig.handOver();
    expect(layout.segments.map((s) => [s.width, s.height])).toEqual([
      [1920, 1080],
      [2560, 1440],
    ]);
    const second = layout.order.indexOf("EBML", 1);
    expect(layout.order.slice(second, second + 4)).toEqual(["EBML", "Segment", "Tracks", "Cluster"]);
    // The old Segment's open Cluster was handed over too: every frame the first encoder made is in the file.
    const blocks = layout.segments[0]!.clusters.reduce((n, c) => n + c.blocks.length, 0);
    expect(blocks).toBe(firstEncoder.encoded.length);
    for (const s of layout.segments) for (const c of s.clusters) expect(c.blocks[0]!.key).toBe(true);
  });

  it("gives a clip of the last 30 s that starts with the header, mid-recording", async () => {
    await rig.start();
    await rig.advance(35_000);
    const clip = await rig.service.captureViolationEvidence();
    expect(clip).not.toBeNull();
    const layout = readWebm(base64ToBytes(clip!));
    expect(layout.order[0]).toBe("EBML");
    expect(layout.segments).toHaveLength(1);
    const clusters = layout.segments[0]!.clusters;
    expect(clusters.length).toBeGreaterThanOrEqual(29);
    expect(clusters.length).toBeLessThanOrEqual(31);
    expect(clusters[0]!.timecode).toBeGreaterThanOrEqual(3_000);
    expect(clusters[0]!.blocks[0]!.key).toBe(true);
  });

  it("after 40 s keeps about 30 chunks in the rolling buffer and about 40 in the full recording", async () => {
    await rig.start();
    await rig.advance(40_000);
    const state = rig.service.getState();
    expect(state).toMatchObject({ isRecording: true, hasError: false, bufferDuration: 30_000, memoryPressure: "low" });
    expect(state.chunkCount).toBeGreaterThanOrEqual(29);
    expect(state.chunkCount).toBeLessThanOrEqual(30);
    const full = rig.service.getFullRecordingStatus().chunkCount;
    expect(full).toBeGreaterThanOrEqual(38);
    expect(full).toBeLessThanOrEqual(40);
  });
});

describe("the frame pump and the encoder", () => {
  beforeEach(() => {
    rig = makeRecorderRig();
  });

  it("encodes the canvas at every tick, also after a failed load, closing every frame, keyframes 1 s apart", async () => {
    await rig.start();
    const encoder = rig.media.lastEncoder();
    expect(encoder.config).toEqual({ codec: "vp8", width: 1920, height: 1080, bitrate: 500_000, framerate: 5 });
    await rig.advance(2_000);
    expect(encoder.encoded).toHaveLength(10);
    rig.media.frames.answer = "error";
    await rig.advance(2_000);
    expect(encoder.encoded).toHaveLength(20);
    expect(FakeVideoFrame.open).toBe(0);

    const stamps = encoder.encoded.map((f) => f.timestamp);
    for (let i = 1; i < stamps.length; i++) expect(stamps[i]! - stamps[i - 1]!).toBe(200_000);
    const keys = encoder.encoded.filter((f) => f.keyFrame).map((f) => f.timestamp);
    expect(keys).toHaveLength(4);
    for (let i = 1; i < keys.length; i++) expect(keys[i]! - keys[i - 1]!).toBe(1_000_000);
    expect(rig.media.frames.requested.every((u) => /^preview:\/\/localhost\/live\.jpg\?t=\d+$/.test(u))).toBe(true);
  });

  it("skips a tick while more than two frames wait in the encoder", async () => {
    await rig.start();
    const encoder = rig.media.lastEncoder();
    await rig.advance(1_000);
    encoder.encodeQueueSize = 3;
    await rig.advance(1_000);
    expect(encoder.encoded).toHaveLength(5);
    encoder.encodeQueueSize = 2;
    await rig.advance(1_000);
    expect(encoder.encoded).toHaveLength(10);
  });

  it("sizes the canvas by the first frame and scales later frames to it", async () => {
    rig.media.frames.width = 2560;
    rig.media.frames.height = 1440;
    await rig.start();
    expect(rig.media.lastEncoder().config).toMatchObject({ width: 2560, height: 1440 });
    rig.media.frames.width = 1920;
    rig.media.frames.height = 1080;
    await rig.advance(400);
    expect(rig.media.drawImage).toHaveBeenLastCalledWith(expect.anything(), 0, 0, 2560, 1440);
  });

  it("stops: both lists go, the native capture stops, no more frames are asked for", async () => {
    await rig.start();
    await rig.advance(3_000);
    expect(await rig.service.stopContinuousRecording()).toEqual({ success: true });
    const asked = rig.media.frames.requested.length;
    await rig.advance(2_000);
    expect(rig.media.frames.requested).toHaveLength(asked);
    expect(rig.bridge.callsOf("stop_native_capture")).toHaveLength(1);
    expect(rig.service.getState()).toMatchObject({ isRecording: false, chunkCount: 0 });
    expect(rig.service.getFullRecordingStatus()).toMatchObject({ isActive: false, chunkCount: 0 });
    expect(await rig.service.captureViolationEvidence()).toBeNull();
  });
});

describe("the start", () => {
  it("answers success at once while recording, starting nothing", async () => {
    rig = makeRecorderRig();
    await rig.start();
    expect(await rig.service.startContinuousRecording()).toEqual({ success: true });
    expect(rig.bridge.callsOf("start_automatic_interview_capture")).toHaveLength(1);
    expect(rig.media.encoders()).toHaveLength(1);
  });

  it("shares a start already under way instead of making a second encoder", async () => {
    rig = makeRecorderRig();
    const first = rig.service.startContinuousRecording();
    const second = rig.service.startContinuousRecording();
    await rig.advance(600);
    expect(await first).toEqual({ success: true });
    expect(await second).toEqual({ success: true });
    expect(rig.media.encoders()).toHaveLength(1);
  });

  it.each([
    {
      name: "a plain-string refusal of the native capture",
      arrange: (r: RecorderRig) => r.bridge.refuseOnce("start_automatic_interview_capture", "No monitors detected"),
      wait: 600,
      error: "Unknown recording error",
      stopsCapture: true,
    },
    {
      name: "no frame within 10 s",
      arrange: (r: RecorderRig) => (r.media.frames.answer = "error"),
      wait: 10_600,
      error: "Screen capture timeout",
      stopsCapture: true,
    },
    {
      name: "VP8 refused at the canvas size",
      arrange: () => (FakeVideoEncoder.supported = false),
      wait: 600,
      error: "canvas.captureStream not supported in this WebView",
      stopsCapture: false,
    },
  ])("fails on $name", async ({ arrange, wait, error, stopsCapture }) => {
    rig = makeRecorderRig();
    arrange(rig);
    const warn = vi.spyOn(console, "warn");
    const answer = rig.service.startContinuousRecording();
    await rig.advance(wait);
    expect(await answer).toEqual({ success: false, error });
    expect(rig.bridge.callsOf("stop_native_capture")).toHaveLength(stopsCapture ? 1 : 0);
    expect(rig.service.getState().isRecording).toBe(false);
    expect(rig.media.encoders()).toHaveLength(0);
    if (!stopsCapture) {
      expect(warn).toHaveBeenCalledWith(
        "⚠️ canvas.captureStream not available in this WebView - recording will use periodic screenshots",
      );
    }
  });

  it("retries a failed first frame every 500 ms", async () => {
    rig = makeRecorderRig();
    rig.media.frames.answer = "error";
    void rig.service.startContinuousRecording();
    await rig.advance(2_600);
    expect(rig.media.frames.requested).toHaveLength(5);
    rig.media.frames.answer = "ok";
    await rig.advance(600);
    expect(rig.service.getState().isRecording).toBe(true);
  });

  it("fails as unsupported without WebCodecs, leaving the native capture running", async () => {
    rig = makeRecorderRig({ webCodecs: false });
    const answer = rig.service.startContinuousRecording();
    await rig.advance(600);
    expect(await answer).toEqual({ success: false, error: "canvas.captureStream not supported in this WebView" });
    expect(rig.bridge.commands()).toEqual(["start_automatic_interview_capture"]);
  });
});

describe("the first WebCodecs call", () => {
  it("comes after MediaRecorder was asked about video/mp4, the configuration check included", async () => {
    vi.resetModules();
    rig = makeRecorderRig();
    const { VideoRecordingService } = await import("./VideoRecordingService");
    const fresh = new VideoRecordingService();
    const answer = fresh.startContinuousRecording();
    await rig.advance(600);
    expect(await answer).toEqual({ success: true });
    expect(rig.media.typeChecks).toEqual(["video/mp4"]);
    expect(rig.media.calls.slice(0, 3)).toEqual(["isTypeSupported", "isConfigSupported", "new VideoEncoder"]);
    await fresh.stopContinuousRecording();
  });
});

describe("the hand-over of the full recording", () => {
  beforeEach(() => {
    rig = makeRecorderRig();
  });

  it("answers its errors in order before any data", async () => {
    expect(await rig.service.stopFullInterviewRecording()).toEqual({
      success: false,
      error: "No active full recording to stop",
    });
    const started = rig.service.startFullInterviewRecording();
    await rig.advance(600);
    expect(await started).toEqual({ success: true });
    expect(rig.service.getFullRecordingStatus()).toMatchObject({ isActive: true, chunkCount: 0 });
    expect(await rig.service.stopFullInterviewRecording()).toEqual({
      success: false,
      error: "No recording data available - recording may have failed to start or was cleared",
    });
  });

  it("hands over every chunk with duration and size; the recorder keeps running", async () => {
    await rig.start();
    await rig.advance(2_000);
    await rig.service.startFullInterviewRecording();
    await rig.advance(10_000);
    // The duration counts from the recording's own start, which the full recording takes over.
    expect(rig.service.getFullRecordingStatus()).toMatchObject({ isActive: true, duration: 12 });
    const result = await rig.service.stopFullInterviewRecording();
    expect(result).toMatchObject({ success: true, duration: 12 });
    expect(result.size).toBe(base64ToBytes(result.recordingData!).length);
    expect(rig.service.getFullRecordingStatus().isActive).toBe(false);
    expect(rig.service.getState().isRecording).toBe(true);
    // With chunks it goes on even when the flag is off.
    expect((await rig.service.stopFullInterviewRecording()).success).toBe(true);
  });
});

describe("the memory rules", () => {
  it("halve only the rolling buffer under high pressure; the full recording keeps every chunk", async () => {
    rig = makeRecorderRig();
    FakeVideoEncoder.frameBytes = 1_000_000; // about 5 MB a chunk
    await rig.start();
    await rig.advance(15_500);
    expect(rig.service.getMemoryStats()).toMatchObject({ aggressiveCleanupEnabled: true, cleanupCount: 0 });
    await rig.advance(3_000);
    const stats = rig.service.getMemoryStats();
    expect(stats.cleanupCount).toBe(1);
    expect(stats.currentUsageMB).toBeLessThan(60);
    expect(stats.averageChunkSizeMB).toBeCloseTo(stats.currentUsageMB / stats.chunkCount);
    expect(rig.service.getFullRecordingStatus().chunkCount).toBeGreaterThan(stats.chunkCount * 1.5);
    expect(rig.service.getState().cleanupCount).toBe(1);
  }, 30_000); // about 100 MB through the real muxer
});

describe("the clean-up registration", () => {
  async function freshModules() {
    // A fresh manager, so the rig's service is the first to register.
    vi.resetModules();
    rig = makeRecorderRig();
    const { globalCleanupManager } = await import("./GlobalCleanupManager");
    await rig.advance(0);
    return { service: rig.service, manager: globalCleanupManager };
  }

  it("is made once; the manager's clean-up stops the recording and the registration is not renewed", async () => {
    const { service, manager } = await freshModules();
    expect(manager.getRegisteredServices()).toContain("VideoRecordingService");
    const started = service.startContinuousRecording();
    await rig.advance(600);
    expect(await started).toEqual({ success: true });
    await rig.advance(3_000);

    await manager.performCleanup();
    await rig.advance(0);
    expect(rig.bridge.callsOf("stop_native_capture")).toHaveLength(1);
    expect(service.getState()).toMatchObject({ isRecording: false, chunkCount: 0 });
    expect(manager.getRegisteredServices()).not.toContain("VideoRecordingService");

    const again = service.startContinuousRecording();
    await rig.advance(600);
    expect(await again).toEqual({ success: true });
    expect(manager.getRegisteredServices()).not.toContain("VideoRecordingService");
    await service.stopContinuousRecording();
  });

  it("goes with a failed start", async () => {
    const { service, manager } = await freshModules();
    rig.media.frames.answer = "error";
    const started = service.startContinuousRecording();
    await rig.advance(10_600);
    expect((await started).error).toBe("Screen capture timeout");
    expect(manager.getRegisteredServices()).not.toContain("VideoRecordingService");
  });
});
