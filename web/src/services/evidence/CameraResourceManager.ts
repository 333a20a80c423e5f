// One camera stream shared by its users ("webcam-screenshots", "general-photos"): the first user starts it,
// the last one to leave stops it, and a user arriving during a start waits for that start.

export type CameraUser = "webcam-screenshots" | "general-photos";

export interface CameraHandle {
  video: HTMLVideoElement;
  stream: MediaStream;
}

const ATTEMPTS = 3;
const RETRY_STEP_MS = 1000;
const METADATA_TIMEOUT_MS = 5000;
const WAIT_STEP_MS = 500;
const WAIT_STEPS = 10;
const TAG = "[CAMERA_MANAGER]";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export class CameraResourceManager {
  webcamStream: MediaStream | null = null;
  webcamVideo: HTMLVideoElement | null = null;
  readonly activeUsers = new Set<string>();
  isInitializing = false;

  constructor(private readonly createVideo: () => HTMLVideoElement = () => document.createElement("video")) {}

  async acquireCamera(user: CameraUser): Promise<CameraHandle | null> {
    this.activeUsers.add(user);
    if (this.webcamVideo && this.webcamStream) return { video: this.webcamVideo, stream: this.webcamStream };
    if (this.isInitializing) {
      for (let step = 0; step < WAIT_STEPS && this.isInitializing; step++) await sleep(WAIT_STEP_MS);
      return this.webcamVideo && this.webcamStream ? { video: this.webcamVideo, stream: this.webcamStream } : null;
    }
    this.isInitializing = true;
    let stream: MediaStream | null = null;
    try {
      stream = await this.openStream();
      const video = this.createVideo();
      video.style.display = "none";
      video.autoplay = true;
      video.muted = true;
      video.srcObject = stream;
      await metadataOf(video);
      // autoplay alone may wait for a gesture; a muted element may play at once
      Promise.resolve()
        .then(() => video.play())
        .catch(() => {});
      this.webcamStream = stream;
      this.webcamVideo = video;
      console.log(`${TAG} ✅ Camera ready for ${user}`);
      return { video, stream };
    } catch (e) {
      console.error(`${TAG} ❌ Camera start failed:`, e);
      stream?.getTracks().forEach((track) => track.stop());
      this.webcamStream = null;
      this.webcamVideo = null;
      this.activeUsers.clear();
      return null;
    } finally {
      this.isInitializing = false;
    }
  }

  releaseCamera(user: CameraUser): void {
    this.activeUsers.delete(user);
    if (this.activeUsers.size > 0) return;
    this.webcamStream?.getTracks().forEach((track) => track.stop());
    if (this.webcamVideo) {
      this.webcamVideo.srcObject = null;
      this.webcamVideo.remove();
    }
    this.webcamStream = null;
    this.webcamVideo = null;
    console.log(`${TAG} 🛑 Camera stopped`);
  }

  private async openStream(): Promise<MediaStream> {
    let last: unknown;
    for (let failures = 0; failures < ATTEMPTS; ) {
      try {
        return await navigator.mediaDevices.getUserMedia({
          video: { width: { ideal: 640 }, height: { ideal: 480 } },
          audio: false,
        });
      } catch (e) {
        last = e;
        failures++;
        console.warn(`${TAG} Camera request ${failures}/${ATTEMPTS} failed:`, e);
        if (failures < ATTEMPTS) await sleep(RETRY_STEP_MS * failures);
      }
    }
    throw last ?? new Error("Failed to access camera after multiple attempts");
  }
}

function metadataOf(video: HTMLVideoElement): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => finish(new Error("Camera initialization timeout")), METADATA_TIMEOUT_MS);
    const loaded = () => finish();
    const failed = () => finish(new Error("Failed to load webcam video"));
    function finish(error?: Error) {
      clearTimeout(timer);
      video.removeEventListener("loadedmetadata", loaded);
      video.removeEventListener("error", failed);
      if (error) reject(error);
      else resolve();
    }
    video.addEventListener("loadedmetadata", loaded);
    video.addEventListener("error", failed);
    if (video.readyState >= 1) finish();
  });
}
