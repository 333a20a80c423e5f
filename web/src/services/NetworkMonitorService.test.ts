import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NetworkMonitorService, PROBE_URL, type NetworkStatus } from "./NetworkMonitorService";

const T0 = Date.UTC(2025, 0, 6, 9, 0, 0);

interface Page {
  target: EventTarget;
  online: boolean;
  fetch: ReturnType<typeof vi.fn>;
}

let page: Page;

function monitor() {
  return new NetworkMonitorService({
    target: page.target as Window,
    onLine: () => page.online,
    fetch: (url, init) => page.fetch(url, init) as Promise<Response>,
  });
}

const goOffline = () => {
  page.online = false;
  page.target.dispatchEvent(new Event("offline"));
};
const goOnline = () => {
  page.online = true;
  page.target.dispatchEvent(new Event("online"));
};
const flush = () => vi.advanceTimersByTimeAsync(0);
const statusLine = (s: NetworkStatus) => `status ${s.isOnline ? "online" : "offline"}/${s.connectionQuality}`;

/** A fetch answering after `ms` of page time. */
const answersAfter = (ms: number, ok = true) =>
  vi.fn(() => new Promise<Response>((resolve) => setTimeout(() => resolve({ ok } as Response), ms)));

function recorder(m: NetworkMonitorService) {
  const calls: string[] = [];
  m.onStatusChange((s) => calls.push(statusLine(s)));
  m.onNetworkEvent((e) => calls.push(`event ${e.type}` + (e.duration !== undefined ? ` ${e.duration}ms` : "")));
  return calls;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  page = { target: new EventTarget(), online: true, fetch: answersAfter(10) };
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
});

describe("NetworkMonitorService", () => {
  it("tells status subscribers first going offline, and both twice around the probe coming back", async () => {
    const m = monitor();
    const calls = recorder(m);
    m.startMonitoring();
    expect(calls).toEqual([]); // the initial state is told to nobody

    goOffline();
    expect(calls).toEqual(["status offline/offline", "event disconnected"]);

    vi.advanceTimersByTime(4_000);
    calls.length = 0;
    goOnline();
    expect(calls).toEqual(["status online/offline", "event connected 4000ms"]);
    await vi.advanceTimersByTimeAsync(10);
    expect(calls).toEqual(["status online/offline", "event connected 4000ms", "status online/excellent"]);

    const status = m.getStatus();
    expect(status).toMatchObject({ isOnline: true, disconnectionCount: 1, totalOfflineTime: 4000 });
    expect(status.events.map((e) => e.type)).toEqual(["connected", "disconnected", "connected"]);
  });

  it("tells status subscribers only when the online flag or the quality changes", async () => {
    page.fetch = answersAfter(10, false);
    const m = monitor();
    const calls = recorder(m);
    m.startMonitoring();
    await vi.advanceTimersByTimeAsync(30_010);
    expect(m.getStatus().lastCheck).toBe(T0 + 30_010);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(page.fetch).toHaveBeenCalledTimes(2);
    expect(calls).toEqual(["status online/poor"]);
    expect(m.getStatus().lastCheck).toBe(T0 + 60_010);
  });

  it("keeps the 50 most recent events", () => {
    const m = monitor();
    m.startMonitoring(); // event 1
    for (let i = 0; i < 25; i++) {
      goOffline();
      goOnline();
    }
    const events = m.getStatus().events;
    expect(events).toHaveLength(50);
    expect(events[0].type).toBe("disconnected"); // the initial "connected" was pushed out
    expect(m.getDisconnectionCount()).toBe(25);
  });

  it("calls every subscriber when one throws, and logs the failure", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const m = monitor();
    const reached: string[] = [];
    m.onStatusChange(() => {
      throw new Error("status boom");
    });
    m.onStatusChange(() => reached.push("status"));
    m.onNetworkEvent(() => {
      throw new Error("event boom");
    });
    const unsubscribe = m.onNetworkEvent(() => reached.push("event"));
    m.startMonitoring();
    goOffline();
    expect(reached).toEqual(["status", "event"]);
    expect(error.mock.calls.map((c) => c[0])).toEqual([
      "[NetworkMonitor] Error in status change callback:",
      "[NetworkMonitor] Error in network event callback:",
    ]);

    unsubscribe();
    goOnline();
    expect(reached).toEqual(["status", "event", "status"]);
  });

  it("counts offline time while offline and when stopped offline, and listens no more once stopped", () => {
    const m = monitor();
    m.startMonitoring();
    goOffline();
    vi.advanceTimersByTime(5_000);
    expect(m.getTotalOfflineTime()).toBe(5_000);
    vi.advanceTimersByTime(2_000);
    m.stopMonitoring();
    expect(m.getStatus().totalOfflineTime).toBe(7_000);

    vi.advanceTimersByTime(60_000);
    page.online = false;
    page.target.dispatchEvent(new Event("offline"));
    expect(m.getDisconnectionCount()).toBe(1);
    expect(m.getTotalOfflineTime()).toBe(7_000);
    expect(page.fetch).not.toHaveBeenCalled();

    // Back in a new run: a "connected" event without a timed offline period carries no duration.
    const calls = recorder(m);
    m.startMonitoring();
    goOnline();
    expect(calls).toEqual(["status online/offline", "event connected"]);
    expect(m.getTotalOfflineTime()).toBe(7_000);
  });

  it("drops a probe grade that arrives after the connection dropped", async () => {
    page.fetch = answersAfter(300);
    const m = monitor();
    m.startMonitoring();
    goOffline();
    goOnline(); // starts a probe
    await vi.advanceTimersByTimeAsync(100);
    goOffline();
    await vi.advanceTimersByTimeAsync(300);
    expect(m.getStatus()).toMatchObject({ isOnline: false, connectionQuality: "offline" });
  });

  describe("checkConnectionQuality", () => {
    it("fetches the inline image with caching disabled", async () => {
      const result = monitor().checkConnectionQuality();
      await vi.advanceTimersByTimeAsync(10);
      await expect(result).resolves.toBe("excellent");
      expect(page.fetch).toHaveBeenCalledOnce();
      const [url, init] = page.fetch.mock.calls[0] as unknown as [string, RequestInit];
      expect(url).toBe(PROBE_URL);
      expect(url.startsWith("data:image/gif;base64,")).toBe(true);
      expect(init).toMatchObject({ method: "GET", cache: "no-store" });
      expect(init.signal).toBeInstanceOf(AbortSignal);
    });

    it.each([
      { took: 0, ok: true, grade: "excellent" },
      { took: 199, ok: true, grade: "excellent" },
      { took: 200, ok: true, grade: "good" },
      { took: 999, ok: true, grade: "good" },
      { took: 1000, ok: true, grade: "poor" },
      { took: 5, ok: false, grade: "poor" },
    ])("grades an answer after $took ms (ok $ok) $grade", async ({ took, ok, grade }) => {
      page.fetch = answersAfter(took, ok);
      const result = monitor().checkConnectionQuality();
      await vi.advanceTimersByTimeAsync(took);
      await expect(result).resolves.toBe(grade);
    });

    it("aborts after 5 s and grades that poor", async () => {
      let signal: AbortSignal | undefined;
      page.fetch = vi.fn((_url: string, init: RequestInit) => {
        signal = init.signal ?? undefined;
        return new Promise<Response>((_resolve, reject) =>
          signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
        );
      });
      const result = monitor().checkConnectionQuality();
      await vi.advanceTimersByTimeAsync(4_999);
      expect(signal?.aborted).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(signal?.aborted).toBe(true);
      await expect(result).resolves.toBe("poor");
    });

    it("grades a failed fetch by the online flag, and does not fetch while offline", async () => {
      page.fetch = vi.fn(() => Promise.reject(new TypeError("Load failed")));
      const m = monitor();
      await expect(m.checkConnectionQuality()).resolves.toBe("poor");

      page.fetch = vi.fn(() => {
        page.online = false; // lost while the probe ran
        return Promise.reject(new TypeError("Load failed"));
      });
      await expect(m.checkConnectionQuality()).resolves.toBe("offline");

      page.fetch = vi.fn();
      await expect(m.checkConnectionQuality()).resolves.toBe("offline");
      expect(page.fetch).not.toHaveBeenCalled();
      await flush();
    });
  });
});
