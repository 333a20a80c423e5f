// Watches the webview's online state during the interview step: online and offline events, disconnection
// counts and offline time, and a connection-quality probe every 30 s. Self-contained (no imports), so the
// end-to-end test can run this very module in the application's webview.

export type ConnectionQuality = "excellent" | "good" | "poor" | "offline";

export interface NetworkEvent {
  type: "connected" | "disconnected";
  timestamp: number;
  /** On a "connected" event: how long the connection was lost, when an offline period was being timed. */
  duration?: number;
}

export interface NetworkStatus {
  isOnline: boolean;
  lastCheck: number;
  connectionQuality: ConnectionQuality;
  disconnectionCount: number;
  totalOfflineTime: number;
  /** The most recent events, oldest first. */
  events: NetworkEvent[];
}

export type NetworkEventCallback = (event: NetworkEvent) => void;
export type StatusChangeCallback = (status: NetworkStatus) => void;

/** A 1 by 1 GIF inline: the probe measures the fetch path without sending anything off the machine. */
export const PROBE_URL = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
export const PROBE_TIMEOUT_MS = 5_000;
export const PROBE_INTERVAL_MS = 30_000;
export const MAX_EVENTS = 50;

const TAG = "[NetworkMonitor]";

/** What the monitor reads of the page; tests hand their own. */
export interface NetworkEnvironment {
  target: Pick<Window, "addEventListener" | "removeEventListener">;
  onLine: () => boolean;
  fetch: (url: string, init: RequestInit) => Promise<Response>;
}

const pageEnvironment = (): NetworkEnvironment => ({
  target: window,
  onLine: () => navigator.onLine,
  fetch: (url, init) => fetch(url, init),
});

export class NetworkMonitorService {
  private readonly env: NetworkEnvironment;
  private status: NetworkStatus;
  private monitoring = false;
  private offlineSince: number | null = null;
  private probeTimer: ReturnType<typeof setInterval> | null = null;
  private readonly eventCallbacks: NetworkEventCallback[] = [];
  private readonly statusCallbacks: StatusChangeCallback[] = [];

  constructor(env: Partial<NetworkEnvironment> = {}) {
    this.env = { ...pageEnvironment(), ...env };
    this.status = {
      isOnline: this.env.onLine(),
      lastCheck: Date.now(),
      connectionQuality: "excellent",
      disconnectionCount: 0,
      totalOfflineTime: 0,
      events: [],
    };
  }

  startMonitoring(): void {
    if (this.monitoring) {
      console.log(`${TAG} Already monitoring network`);
      return;
    }
    this.monitoring = true;
    this.updateStatus({ isOnline: this.env.onLine(), lastCheck: Date.now() });
    this.env.target.addEventListener("online", this.handleOnline);
    this.env.target.addEventListener("offline", this.handleOffline);
    this.probeTimer = setInterval(this.periodicProbe, PROBE_INTERVAL_MS);
    // The current state goes into the history; nobody is told about it.
    this.appendEvent({ type: this.status.isOnline ? "connected" : "disconnected", timestamp: Date.now() });
    console.log(`${TAG} 🚀 Network monitoring started (${this.status.isOnline ? "online" : "offline"})`);
  }

  stopMonitoring(): void {
    if (!this.monitoring) return;
    this.monitoring = false;
    this.env.target.removeEventListener("online", this.handleOnline);
    this.env.target.removeEventListener("offline", this.handleOffline);
    if (this.probeTimer !== null) clearInterval(this.probeTimer);
    this.probeTimer = null;
    if (this.offlineSince !== null) {
      this.status.totalOfflineTime += Date.now() - this.offlineSince;
      this.offlineSince = null;
    }
    console.log(`${TAG} 🛑 Network monitoring stopped`);
  }

  getStatus(): NetworkStatus {
    return { ...this.status, events: this.status.events.map((e) => ({ ...e })) };
  }

  isOnline(): boolean {
    return this.status.isOnline;
  }

  getDisconnectionCount(): number {
    return this.status.disconnectionCount;
  }

  getTotalOfflineTime(): number {
    const running = this.offlineSince === null ? 0 : Date.now() - this.offlineSince;
    return this.status.totalOfflineTime + running;
  }

  onNetworkEvent(callback: NetworkEventCallback): () => void {
    return subscribe(this.eventCallbacks, callback);
  }

  onStatusChange(callback: StatusChangeCallback): () => void {
    return subscribe(this.statusCallbacks, callback);
  }

  async checkConnectionQuality(): Promise<ConnectionQuality> {
    if (!this.env.onLine()) return "offline";
    const controller = new AbortController();
    const abort = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
    const started = Date.now();
    try {
      const response = await this.env.fetch(PROBE_URL, { method: "GET", cache: "no-store", signal: controller.signal });
      if (!response.ok) return "poor";
      const took = Date.now() - started;
      if (took < 200) return "excellent";
      if (took < 1000) return "good";
      return "poor";
    } catch {
      return this.env.onLine() ? "poor" : "offline";
    } finally {
      clearTimeout(abort);
    }
  }

  clearHistory(): void {
    this.status.disconnectionCount = 0;
    this.status.totalOfflineTime = 0;
    this.status.events = [];
  }

  private readonly handleOffline = () => {
    const now = Date.now();
    this.offlineSince = now;
    console.warn(`${TAG} ⚠️ Network disconnected`);
    this.updateStatus({
      isOnline: false,
      lastCheck: now,
      connectionQuality: "offline",
      disconnectionCount: this.status.disconnectionCount + 1,
    });
    this.emit({ type: "disconnected", timestamp: now });
  };

  private readonly handleOnline = () => {
    const now = Date.now();
    const event: NetworkEvent = { type: "connected", timestamp: now };
    let lost = 0;
    if (this.offlineSince !== null) {
      lost = now - this.offlineSince;
      event.duration = lost;
      this.offlineSince = null;
    }
    console.log(`${TAG} ✅ Network reconnected` + (event.duration !== undefined ? ` after ${lost}ms` : ""));
    this.updateStatus({ isOnline: true, lastCheck: now, totalOfflineTime: this.status.totalOfflineTime + lost });
    this.emit(event);
    this.probe();
  };

  private readonly periodicProbe = () => {
    if (this.env.onLine()) this.probe();
  };

  private probe() {
    this.checkConnectionQuality().then(
      (quality) => {
        // A grade measured before the connection dropped must not overwrite the "offline" that followed.
        if (!this.status.isOnline && quality !== "offline") return;
        this.updateStatus({ connectionQuality: quality, lastCheck: Date.now() });
      },
      (e: unknown) => console.error(`${TAG} ❌ Connection quality check failed:`, e),
    );
  }

  private updateStatus(patch: Partial<NetworkStatus>) {
    const before = this.status;
    this.status = { ...before, ...patch };
    if (before.isOnline === this.status.isOnline && before.connectionQuality === this.status.connectionQuality) return;
    for (const callback of [...this.statusCallbacks]) {
      try {
        callback(this.getStatus());
      } catch (e) {
        console.error(`${TAG} Error in status change callback:`, e);
      }
    }
  }

  private appendEvent(event: NetworkEvent) {
    this.status.events = [...this.status.events, event].slice(-MAX_EVENTS);
  }

  private emit(event: NetworkEvent) {
    this.appendEvent(event);
    for (const callback of [...this.eventCallbacks]) {
      try {
        callback({ ...event });
      } catch (e) {
        console.error(`${TAG} Error in network event callback:`, e);
      }
    }
  }
}

function subscribe<T>(list: T[], callback: T): () => void {
  list.push(callback);
  return () => {
    const i = list.indexOf(callback);
    if (i >= 0) list.splice(i, 1);
  };
}

export const networkMonitorService = new NetworkMonitorService();
