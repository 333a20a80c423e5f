// Keeps the application current: asks the self-update plugin for a newer release at start and then every
// 4 hours, offers it to the candidate, downloads it with progress, and on the candidate's word installs it and
// restarts. The plugin checks the package's signature; every refusal arrives as a plain string and is logged
// and announced as an "auto-updater" event of type "error", never thrown at the caller.
//
// While an interview runs (a user record is stored) no dialog is shown: a restart would end the interview and
// lose its token, session and unsent recording. The update stays kept and announced; a later check offers it.
import { Channel, pluginInvoke } from "../platform/native";
import { showUpdateAvailableDialog, showUpdateDownloadedDialog } from "./updateDialogs";

export interface UpdateInfo {
  available: boolean;
  version?: string;
  date?: string;
  /** Release notes. */
  body?: string;
  /** Empty for an available update: the plugin fetches and checks the package itself. */
  downloadUrl?: string;
  signature?: string;
}

export interface UpdateProgress {
  downloadedBytes: number;
  totalBytes: number;
  /** 0 to 100. */
  percentage: number;
}

export interface AutoUpdaterConfig {
  /** ms */
  checkInterval: number;
  showDialog: boolean;
  autoDownload: boolean;
  autoInstallOnAppQuit: boolean;
}

export type AutoUpdaterEventType =
  | "update-available"
  | "update-not-available"
  | "download-progress"
  | "update-downloaded"
  | "error";

export interface AutoUpdaterEventDetail {
  type: AutoUpdaterEventType;
  data?: unknown;
}

export const AUTO_UPDATER_EVENT = "auto-updater";
export const DEFAULT_CHECK_INTERVAL_MS = 4 * 60 * 60 * 1000;
// What "Started" without a length counts as.
const UNKNOWN_TOTAL = 100;
const USER_KEY = "interviewUser";

/** The plugin's update handle, passed back to download and install by its `id`. */
interface UpdateHandle {
  id: number;
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
}

type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data?: { chunkLength?: number } }
  | { event: "Finished" };

const optionalText = (v: unknown) => (typeof v === "string" ? v : undefined);

function handleOf(answer: unknown): UpdateHandle | null {
  if (answer === null || answer === undefined) return null;
  const h = answer as Record<string, unknown>;
  if (typeof h !== "object" || typeof h.id !== "number" || typeof h.version !== "string") {
    throw "the update check answered no update handle";
  }
  return {
    id: h.id,
    version: h.version,
    currentVersion: optionalText(h.currentVersion),
    date: optionalText(h.date),
    body: optionalText(h.body),
  };
}

function interviewRunning(): boolean {
  try {
    return sessionStorage.getItem(USER_KEY) !== null;
  } catch {
    return false;
  }
}

const minutesOf = (ms: number) => ms / 60000;

export class AutoUpdaterService {
  private config: AutoUpdaterConfig;
  private timer: ReturnType<typeof setInterval> | null = null;
  private isCheckingForUpdates = false;
  private isDownloadingUpdate = false;
  private currentUpdateInfo: UpdateInfo | null = null;
  private currentUpdate: UpdateHandle | null = null;

  constructor(config: Partial<AutoUpdaterConfig> = {}) {
    this.config = {
      checkInterval: DEFAULT_CHECK_INTERVAL_MS,
      showDialog: true,
      autoDownload: false,
      autoInstallOnAppQuit: true,
      ...config,
    };
  }

  /** Starts the periodic checks, then waits for a first check. Never fails. */
  async initialize(): Promise<void> {
    try {
      this.startPeriodicUpdateChecks();
      await this.checkForUpdates();
      console.log("✅ Auto-updater initialized successfully");
    } catch (error) {
      console.error("❌ Failed to initialize auto-updater:", error);
    }
  }

  async checkForUpdates(): Promise<UpdateInfo> {
    if (this.isCheckingForUpdates) {
      console.log("Update check already in progress, skipping...");
      return { available: false };
    }
    this.isCheckingForUpdates = true;
    console.log("🔍 Checking for updates...");
    try {
      const update = handleOf(await pluginInvoke<unknown>("updater", "check"));
      if (!update) {
        console.log("✅ No updates available");
        this.notify("update-not-available");
        return { available: false };
      }
      this.currentUpdate = update;
      const info: UpdateInfo = {
        available: true,
        version: update.version,
        date: update.date,
        body: update.body,
        downloadUrl: "",
        signature: "",
      };
      this.currentUpdateInfo = info;
      console.log("✅ Update available:", info.version, info.date);
      if (this.config.showDialog) this.offerUpdate(info);
      this.notify("update-available", info);
      return info;
    } catch (error) {
      console.error("❌ Update check failed:", error);
      this.notify("error", error);
      return { available: false };
    } finally {
      this.isCheckingForUpdates = false;
    }
  }

  /** Downloads the update found last; true when the package arrived. A failure keeps the update for a retry. */
  async downloadUpdate(): Promise<boolean> {
    const update = this.currentUpdate;
    if (!update) {
      console.warn("No update available to download");
      return false;
    }
    if (this.isDownloadingUpdate) {
      console.log("Update download already in progress");
      return false;
    }
    this.isDownloadingUpdate = true;
    console.log("⬇️ Downloading update...");
    const info = this.currentUpdateInfo;
    let channel: Channel<DownloadEvent> | null = null;
    try {
      let total = UNKNOWN_TOTAL;
      let downloaded = 0;
      channel = new Channel<DownloadEvent>();
      channel.onmessage = (message) => {
        switch (message?.event) {
          case "Started": {
            const length = message.data?.contentLength;
            total = typeof length === "number" && Number.isFinite(length) && length > 0 ? length : UNKNOWN_TOTAL;
            downloaded = 0;
            this.notify("download-progress", { downloadedBytes: 0, totalBytes: total, percentage: 0 });
            break;
          }
          case "Progress": {
            const chunk = message.data?.chunkLength;
            if (typeof chunk === "number" && Number.isFinite(chunk) && chunk > 0) downloaded += chunk;
            // An unknown length counts as 100 bytes: the count outgrows it at once, the percentage stays at 100.
            const percentage = Math.min(100, (downloaded / total) * 100);
            this.notify("download-progress", { downloadedBytes: downloaded, totalBytes: total, percentage });
            break;
          }
          case "Finished":
            console.log("✅ Update downloaded successfully");
            this.notify("update-downloaded", info);
            break;
        }
      };
      await pluginInvoke<null>("updater", "download", { id: update.id, onEvent: channel });
      if (this.config.showDialog) this.offerRestart();
      return true;
    } catch (error) {
      console.error("❌ Update download failed:", error);
      this.notify("error", error);
      return false;
    } finally {
      channel?.close();
      this.isDownloadingUpdate = false;
    }
  }

  /** Installs the downloaded package and restarts the application; a failure leaves it running. */
  async quitAndInstall(): Promise<void> {
    console.log("🔄 Installing update and restarting...");
    try {
      const update = this.currentUpdate;
      if (!update) throw "No update available to install";
      await pluginInvoke<null>("updater", "install", { id: update.id });
      await pluginInvoke<null>("process", "restart");
    } catch (error) {
      console.error("❌ Failed to install update and restart:", error);
      this.notify("error", error);
    }
  }

  stopPeriodicUpdateChecks(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  getStatus() {
    return {
      isCheckingForUpdates: this.isCheckingForUpdates,
      isDownloadingUpdate: this.isDownloadingUpdate,
      currentUpdateInfo: this.currentUpdateInfo,
      config: { ...this.config },
    };
  }

  setAutoDownload(enabled: boolean): void {
    this.config.autoDownload = enabled;
    console.log("Auto-download " + (enabled ? "enabled" : "disabled"));
  }

  setCheckInterval(ms: number): void {
    // A period of 0 would check without pause.
    if (!Number.isFinite(ms) || ms <= 0) {
      console.warn("Update check interval must be a positive number of milliseconds, not", ms);
      return;
    }
    this.config.checkInterval = ms;
    this.startPeriodicUpdateChecks();
    console.log(`Update check interval set to ${minutesOf(ms)} minutes`);
  }

  forceUpdateCheck(): Promise<UpdateInfo> {
    console.log("Forcing manual update check...");
    return this.checkForUpdates();
  }

  /** Stops the periodic checks and forgets the offered update's info; the plugin's handle is kept. */
  destroy(): void {
    this.stopPeriodicUpdateChecks();
    this.currentUpdateInfo = null;
    this.isCheckingForUpdates = false;
    this.isDownloadingUpdate = false;
    console.log("AutoUpdaterService destroyed");
  }

  private startPeriodicUpdateChecks(): void {
    this.stopPeriodicUpdateChecks();
    this.timer = setInterval(() => void this.checkForUpdates(), this.config.checkInterval);
    console.log(`Started periodic update checks every ${minutesOf(this.config.checkInterval)} minutes`);
  }

  private offerUpdate(info: UpdateInfo): void {
    if (interviewRunning()) {
      console.log("Update dialog held back while an interview runs; a later check offers it again");
      return;
    }
    showUpdateAvailableDialog(info.version ?? "", info.body, () => void this.downloadUpdate());
  }

  private offerRestart(): void {
    if (interviewRunning()) {
      console.log("Restart dialog held back while an interview runs; a later check offers the update again");
      return;
    }
    showUpdateDownloadedDialog(() => void this.quitAndInstall());
  }

  private notify(type: AutoUpdaterEventType, data?: unknown): void {
    if (data === undefined) console.log(`Auto-updater event: ${type}`);
    else console.log(`Auto-updater event: ${type}`, data);
    const detail: AutoUpdaterEventDetail = { type, data };
    document.dispatchEvent(new CustomEvent<AutoUpdaterEventDetail>(AUTO_UPDATER_EVENT, { detail }));
  }
}

export const autoUpdaterService = new AutoUpdaterService();
