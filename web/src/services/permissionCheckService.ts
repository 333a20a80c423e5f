// Decides whether the machine is ready for a proctored interview: screen recording, camera and prohibited
// applications, answered as one summary. Camera and screen results are cached for 30 s in localStorage; the
// application scan runs afresh every time, since a forbidden program can be started at any moment.
import { invoke as nativeInvoke } from "../platform/native";
import { ProcessMonitor } from "./security/monitoring/ProcessMonitor";

export type Platform = "macos" | "windows" | "linux" | "unknown";

export interface PermissionStatus {
  granted: boolean;
  error?: string;
  requiresSystemSettings?: boolean;
  platform?: Platform;
  requiresRestart?: boolean;
  macOSVersion?: string | null;
  isBlankCapture?: boolean;
}

export interface ProhibitedAppsStatus extends PermissionStatus {
  detectedApps: string[];
}

export interface PermissionSummary {
  screenRecording: PermissionStatus;
  webcam: PermissionStatus;
  /** Missing in a failed summary. */
  prohibitedApps?: ProhibitedAppsStatus;
  allGranted: boolean;
  hasIssues: boolean;
  timestamp: number;
}

export interface CachedPermissions {
  summary: PermissionSummary;
  expiresAt: number;
}

export interface ScreenSource {
  id: string;
  name: string;
  display_id: number;
  thumbnail: string;
}

/** What a prohibited-application scan answers; a failed scan is an empty record carrying `error`. */
export interface ProhibitedAppScanRecord {
  violations?: Array<{ detectedApp?: unknown }>;
  error?: unknown;
}

export interface ProhibitedAppScanner {
  scanNow(): Promise<ProhibitedAppScanRecord>;
}

export interface PermissionCheckOptions {
  invoke?: <T>(cmd: string, args?: object) => Promise<T>;
  processMonitor?: ProhibitedAppScanner;
  now?: () => number;
}

interface NativePermissionAnswer {
  permission_type?: string;
  is_granted?: boolean;
  requires_system_prompt?: boolean;
}

interface CaptureQualityAnswer {
  can_capture?: boolean;
  is_blank?: boolean;
  monitor_count?: number;
  message?: string;
}

export const PERMISSIONS_CACHE_KEY = "talvoro_permissions_cache";
export const APP_STARTUP_TIME_KEY = "app_startup_time";
const CACHE_LIFETIME_MS = 30_000;
const RESTART_WINDOW_MS = 30_000;
const TAG = "[PermissionCheck]";

const SETTINGS_WORDS = [
  "permission denied",
  "not allowed",
  "permission dismissed",
  "security settings",
  "screen recording permission",
  "privacy settings",
];

/** The failure's message, or its own text (native refusals are plain strings). */
function failureText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e && typeof (e as { message?: unknown }).message === "string") return (e as { message: string }).message;
  return String(e);
}

/** True when the failure text points the candidate at a system setting. */
export function shouldDirectToSystemSettings(text: string): boolean {
  const lower = text.toLowerCase();
  return SETTINGS_WORDS.some((w) => lower.includes(w));
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function isValidCache(v: unknown): v is CachedPermissions {
  if (!isObject(v) || !isObject(v.summary) || v.expiresAt === undefined || v.expiresAt === null) return false;
  const s = v.summary;
  return isObject(s.screenRecording) && isObject(s.webcam) && typeof s.allGranted === "boolean";
}

export class PermissionCheckService {
  private isCheckInProgress = false;
  private lastCheckResult: PermissionSummary | null = null;
  private readonly invoke: <T>(cmd: string, args?: object) => Promise<T>;
  private readonly processMonitor: ProhibitedAppScanner;
  private readonly now: () => number;

  constructor(options: PermissionCheckOptions = {}) {
    this.invoke = options.invoke ?? nativeInvoke;
    this.processMonitor = options.processMonitor ?? new ProcessMonitor();
    this.now = options.now ?? (() => Date.now());
  }

  async checkAllPermissions(forceRefresh = false): Promise<PermissionSummary> {
    if (this.isCheckInProgress) {
      console.log(`${TAG} Check already in progress, returning last result`);
      return this.lastCheckResult ?? this.failedSummary("Check in progress");
    }

    if (!forceRefresh) {
      const cached = this.getCachedPermissions();
      if (cached) {
        const corrections = await this.verifyCachedPermissions(cached.summary);
        const prohibitedApps = await this.checkProhibitedApps();
        const summary = this.buildSummary(
          corrections.screenRecording ?? cached.summary.screenRecording,
          corrections.webcam ?? cached.summary.webcam,
          prohibitedApps,
        );
        this.storeCache(summary);
        this.lastCheckResult = summary;
        return summary;
      }
    }

    this.isCheckInProgress = true;
    try {
      const [screenRecording, webcam, prohibitedApps] = await Promise.all([
        this.checkScreenRecording(),
        this.checkWebcam(),
        this.checkProhibitedApps(),
      ]);
      const summary = this.buildSummary(screenRecording, webcam, prohibitedApps);
      this.storeCache(summary);
      this.lastCheckResult = summary;
      return summary;
    } catch (e) {
      const summary = this.failedSummary(failureText(e));
      this.lastCheckResult = summary;
      return summary;
    } finally {
      this.isCheckInProgress = false;
    }
  }

  async checkScreenRecording(): Promise<PermissionStatus> {
    const platform = this.getPlatform();
    let status: NativePermissionAnswer;
    try {
      status = await this.invoke<NativePermissionAnswer>("check_screen_recording_permission_status");
    } catch (first) {
      return this.screenFallback(first, platform);
    }

    if (!status?.is_granted) {
      const prompt = status?.requires_system_prompt === true;
      return {
        granted: false,
        error: prompt
          ? "Screen recording permission denied - please enable in System Preferences"
          : "Screen recording permission not available",
        requiresSystemSettings: prompt,
        platform,
      };
    }

    try {
      const sources = await this.invoke<ScreenSource[] | null>("get_screen_sources");
      if (!Array.isArray(sources) || sources.length === 0) {
        return {
          granted: false,
          error: "No screen sources available despite permission granted",
          requiresSystemSettings: true,
          platform,
        };
      }
    } catch (e) {
      return {
        granted: false,
        error: "Screen sources unavailable: " + failureText(e),
        requiresSystemSettings: true,
        platform,
      };
    }

    try {
      const quality = await this.invoke<CaptureQualityAnswer>("validate_screen_capture_quality");
      if (quality?.is_blank === true || quality?.can_capture === false) {
        return {
          granted: false,
          error: quality.message,
          requiresSystemSettings: true,
          isBlankCapture: true,
          platform,
        };
      }
    } catch (e) {
      console.warn(`${TAG} Screen capture quality check failed (non-fatal):`, e);
    }

    // Both are evaluated every time: the second records the start time on first use.
    const needsRestartRule = this.requiresRestartAfterScreenRecording();
    const recentlyRestarted = this.wasRecentlyRestarted();
    return {
      granted: true,
      macOSVersion: this.getMacOSVersion(),
      requiresRestart: needsRestartRule && !recentlyRestarted,
      platform,
    };
  }

  private async screenFallback(first: unknown, platform: Platform): Promise<PermissionStatus> {
    try {
      const sources = await this.invoke<ScreenSource[] | null>("get_screen_sources");
      if (Array.isArray(sources) && sources.length > 0) return { granted: true, platform };
    } catch {
      // The first failure is the one reported.
    }
    const text = failureText(first);
    return { granted: false, error: text, requiresSystemSettings: shouldDirectToSystemSettings(text), platform };
  }

  async checkWebcam(): Promise<PermissionStatus> {
    const platform = this.getPlatform();
    try {
      const native = await this.invoke<NativePermissionAnswer>("check_camera_permission");
      if (native?.is_granted === false && native.requires_system_prompt === true) {
        return {
          granted: false,
          error: "Camera permission denied - please enable in System Preferences",
          requiresSystemSettings: true,
          platform,
        };
      }
    } catch (e) {
      console.warn(`${TAG} Native camera permission check failed:`, e);
    }

    if (typeof navigator.permissions?.query === "function") {
      try {
        const state = (await navigator.permissions.query({ name: "camera" as PermissionName })).state;
        if (state === "granted") return { granted: true, platform };
        if (state === "denied") {
          return { granted: false, error: "Webcam permission denied", requiresSystemSettings: true, platform };
        }
      } catch {
        // "camera" unknown to this webview: the stream decides.
      }
    }

    try {
      const stream = await navigator.mediaDevices.getUserMedia({ video: true, audio: false });
      stream.getTracks().forEach((t) => t.stop());
      return { granted: true, platform };
    } catch (e) {
      const text = failureText(e);
      return { granted: false, error: text, requiresSystemSettings: shouldDirectToSystemSettings(text), platform };
    }
  }

  async checkProhibitedApps(): Promise<ProhibitedAppsStatus> {
    let record: ProhibitedAppScanRecord;
    try {
      record = await this.processMonitor.scanNow();
    } catch (e) {
      record = { violations: [], error: failureText(e) };
    }

    const names: string[] = [];
    for (const v of Array.isArray(record?.violations) ? record.violations : []) {
      const name = isObject(v) && typeof v.detectedApp === "string" ? v.detectedApp : "";
      if (name.trim() !== "" && !names.includes(name)) names.push(name);
    }
    if (names.length > 0) {
      const n = names.length;
      return {
        granted: false,
        detectedApps: names,
        error: `${n} prohibited application${n === 1 ? "" : "s"} detected. Click to reveal which apps need to be closed.`,
      };
    }
    // A failed scan never blocks the interview, but it is not reported as a clean one either.
    if (record?.error !== undefined && record?.error !== null) {
      return { granted: true, error: "Unable to scan for prohibited apps", detectedApps: [] };
    }
    return { granted: true, detectedApps: [] };
  }

  async requestScreenRecordingPermission(): Promise<boolean> {
    this.clearCache();
    try {
      const answer = await this.invoke<NativePermissionAnswer>("request_screen_recording_permission");
      return answer?.is_granted === true;
    } catch (e) {
      console.error(`${TAG} Screen recording permission request failed:`, e);
      return false;
    }
  }

  async requestWebcamPermission(): Promise<boolean> {
    this.clearCache();
    try {
      const answer = await this.invoke<NativePermissionAnswer>("request_camera_access");
      if (answer?.is_granted === true) return true;
      return (await this.checkWebcam()).granted;
    } catch (e) {
      console.error(`${TAG} Camera permission request failed:`, e);
      return false;
    }
  }

  getCachedPermissions(): CachedPermissions | null {
    try {
      const text = localStorage.getItem(PERMISSIONS_CACHE_KEY);
      if (text === null) return null;
      const value: unknown = JSON.parse(text);
      if (!isValidCache(value)) throw new Error("malformed permission cache");
      return this.now() <= Number(value.expiresAt) ? value : null;
    } catch (e) {
      console.error(`${TAG} Error reading permission cache:`, e);
      return null;
    }
  }

  clearCache(): void {
    try {
      localStorage.removeItem(PERMISSIONS_CACHE_KEY);
      console.log(`${TAG} Permission cache cleared`);
    } catch (e) {
      console.error(`${TAG} Failed to clear permission cache:`, e);
    }
  }

  getPlatform(): Platform {
    const p = (typeof navigator !== "undefined" ? navigator.platform ?? "" : "").toLowerCase();
    if (p.includes("mac")) return "macos";
    if (p.includes("win")) return "windows";
    if (p.includes("linux")) return "linux";
    return "unknown";
  }

  getMacOSVersion(): string | null {
    if (this.getPlatform() !== "macos") return null;
    const ua = navigator.userAgent ?? "";
    const m = /Mac OS X (\d+)_(\d+)(?:_(\d+))?/.exec(ua) ?? /macOS (\d+)\.(\d+)(?:\.(\d+))?/.exec(ua);
    return m ? `${m[1]}.${m[2]}.${m[3] ?? "0"}` : null;
  }

  requiresRestartAfterScreenRecording(): boolean {
    const version = this.getMacOSVersion();
    if (!version) return false;
    const major = Number(version.split(".")[0]);
    if (major >= 13) console.log(`${TAG} macOS ${version}: restart required after granting screen recording`);
    else if (major === 12) console.log(`${TAG} macOS ${version}: restart may be required after granting screen recording`);
    return major >= 12;
  }

  wasRecentlyRestarted(): boolean {
    try {
      const stored = localStorage.getItem(APP_STARTUP_TIME_KEY);
      const now = this.now();
      if (stored === null) {
        localStorage.setItem(APP_STARTUP_TIME_KEY, String(now));
        return false;
      }
      return now - Number(stored) < RESTART_WINDOW_MS;
    } catch {
      return false;
    }
  }

  /** Only entries cached as granted are verified, with the screen list and the device list (never a stream). */
  private async verifyCachedPermissions(
    cached: PermissionSummary,
  ): Promise<{ screenRecording?: PermissionStatus; webcam?: PermissionStatus }> {
    const corrections: { screenRecording?: PermissionStatus; webcam?: PermissionStatus } = {};
    const platform = this.getPlatform();
    try {
      if (cached.screenRecording.granted) {
        const sources = await this.invoke<ScreenSource[] | null>("get_screen_sources");
        if (!Array.isArray(sources) || sources.length === 0) {
          corrections.screenRecording = {
            granted: false,
            error: "No screen sources available - permission may have been revoked",
            requiresSystemSettings: true,
            platform,
          };
        }
      }
    } catch (e) {
      console.warn(`${TAG} Cached permission verification failed (non-fatal):`, e);
      this.logMismatch(corrections);
      return corrections;
    }

    if (cached.webcam.granted) {
      try {
        const devices = await navigator.mediaDevices.enumerateDevices();
        if (!devices.some((d) => d.kind === "videoinput")) {
          corrections.webcam = {
            granted: false,
            error: "No video devices available - permission may have been revoked",
            requiresSystemSettings: true,
            platform,
          };
        }
      } catch {
        corrections.webcam = {
          granted: false,
          error: "Camera access failed - permission may have been revoked",
          requiresSystemSettings: true,
          platform,
        };
      }
    }
    this.logMismatch(corrections);
    return corrections;
  }

  private logMismatch(corrections: object): void {
    if (Object.keys(corrections).length > 0) console.warn(`${TAG} Cache vs reality mismatch detected:`, corrections);
  }

  private buildSummary(
    screenRecording: PermissionStatus,
    webcam: PermissionStatus,
    prohibitedApps: ProhibitedAppsStatus,
  ): PermissionSummary {
    const allGranted = screenRecording.granted && webcam.granted && prohibitedApps.granted;
    return { screenRecording, webcam, prohibitedApps, allGranted, hasIssues: !allGranted, timestamp: this.now() };
  }

  private failedSummary(error: string): PermissionSummary {
    return {
      screenRecording: { granted: false, error },
      webcam: { granted: false, error },
      allGranted: false,
      hasIssues: true,
      timestamp: this.now(),
    };
  }

  private storeCache(summary: PermissionSummary): void {
    try {
      const entry: CachedPermissions = { summary, expiresAt: this.now() + CACHE_LIFETIME_MS };
      localStorage.setItem(PERMISSIONS_CACHE_KEY, JSON.stringify(entry));
      console.log(`${TAG} Permissions cached for 30 seconds`);
    } catch (e) {
      console.error(`${TAG} Failed to cache permissions:`, e);
    }
  }
}

export const permissionCheckService = new PermissionCheckService();
