// Stand-ins for the webview's media and permission interfaces: navigator.mediaDevices, navigator.permissions
// and navigator.platform, as jsdom has none of them. Remove with restoreFakeMedia() after each test.
import { vi } from "vitest";

export interface FakeTrack {
  kind: string;
  stop: ReturnType<typeof vi.fn>;
}

export interface FakeMedia {
  /** The answer of permissions.query({name:"camera"}): a state, or a rejection. */
  cameraState: PermissionState | Error;
  /** What getUserMedia does: "grant" gives one video track; anything else is thrown. */
  stream: "grant" | unknown;
  /** What enumerateDevices answers, or an error it rejects with. */
  devices: Array<{ kind: string; deviceId?: string; label?: string }> | Error;
  /** Tracks handed out so far. */
  tracks: FakeTrack[];
  getUserMedia: ReturnType<typeof vi.fn>;
  enumerateDevices: ReturnType<typeof vi.fn>;
  query: ReturnType<typeof vi.fn>;
}

const PROPS = ["mediaDevices", "permissions", "platform", "userAgent"] as const;

export function installFakeMedia(options: { platform?: string; permissions?: boolean } = {}): FakeMedia {
  const media: FakeMedia = {
    cameraState: "prompt",
    stream: "grant",
    devices: [{ kind: "videoinput", deviceId: "cam-1", label: "Mock camera" }],
    tracks: [],
    getUserMedia: vi.fn(async () => {
      if (media.stream !== "grant") throw media.stream;
      const track: FakeTrack = { kind: "video", stop: vi.fn() };
      media.tracks.push(track);
      return { getTracks: () => [track], getVideoTracks: () => [track] };
    }),
    enumerateDevices: vi.fn(async () => {
      if (media.devices instanceof Error) throw media.devices;
      return media.devices;
    }),
    query: vi.fn(async () => {
      if (media.cameraState instanceof Error) throw media.cameraState;
      return { state: media.cameraState };
    }),
  };
  const define = (name: string, value: unknown) =>
    Object.defineProperty(navigator, name, { value, configurable: true, writable: true });
  define("mediaDevices", { getUserMedia: media.getUserMedia, enumerateDevices: media.enumerateDevices });
  define("permissions", options.permissions === false ? undefined : { query: media.query });
  define("platform", options.platform ?? "Linux x86_64");
  return media;
}

export function restoreFakeMedia(): void {
  for (const name of PROPS) delete (navigator as unknown as Record<string, unknown>)[name];
}

/** A DOMException-like failure as the webview gives it. */
export function mediaError(name: string, message: string): Error {
  const e = new Error(message);
  e.name = name;
  return e;
}
