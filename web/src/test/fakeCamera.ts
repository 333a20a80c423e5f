// A stand-in for the webview's cameras: getUserMedia and enumerateDevices with scripted answers, and streams
// whose tracks can end as an unplugged camera's do. A track's stop() fires no "ended", as in this webview.
import { onTestFinished, vi } from "vitest";

export class FakeTrack extends EventTarget {
  readonly kind = "video";
  stopped = false;
  constructor(readonly deviceId: string) {
    super();
  }
  stop(): void {
    this.stopped = true;
  }
  /** The camera going away. */
  end(): void {
    this.dispatchEvent(new Event("ended"));
  }
}

export class FakeStream {
  readonly tracks: FakeTrack[];
  constructor(deviceId: string) {
    this.tracks = [new FakeTrack(deviceId)];
  }
  getTracks(): FakeTrack[] {
    return this.tracks;
  }
  getVideoTracks(): FakeTrack[] {
    return this.tracks;
  }
}

export interface FakeCameras {
  /** cameras enumerateDevices lists */
  devices: { deviceId: string; label: string }[];
  /** the next getUserMedia failures, in order (a DOMException name each) */
  failures: string[];
  streams: FakeStream[];
  getUserMedia: ReturnType<typeof vi.fn>;
}

export function installFakeCameras(devices: { deviceId: string; label: string }[] = []): FakeCameras {
  const cams: FakeCameras = {
    devices,
    failures: [],
    streams: [],
    getUserMedia: vi.fn(),
  };
  cams.getUserMedia.mockImplementation(async (constraints: { video: { deviceId?: { exact: string } } }) => {
    const failure = cams.failures.shift();
    if (failure) throw new DOMException(failure === "OverconstrainedError" ? "Invalid constraint" : failure, failure);
    const id = constraints.video.deviceId?.exact ?? cams.devices[0]?.deviceId ?? "default";
    const stream = new FakeStream(id);
    cams.streams.push(stream);
    return stream;
  });
  // jsdom has no mediaDevices; it is put on the real navigator for this test only.
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: {
      getUserMedia: cams.getUserMedia,
      enumerateDevices: async () =>
        cams.devices.map((d) => ({ kind: "videoinput", deviceId: d.deviceId, label: d.label, groupId: "" })),
    },
  });
  onTestFinished(() => {
    delete (navigator as { mediaDevices?: unknown }).mediaDevices;
  });
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => Promise.resolve());
  return cams;
}
