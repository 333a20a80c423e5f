import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SimpleLanguageServerManager, type LanguageTransports, type ServerStatus } from "./SimpleLanguageServerManager";

// A transport manager whose connections the test opens by hand: getTransport waits until `connect` (or
// `fail`) for that language, unless the language was made instant.
class FakeTransports implements LanguageTransports {
  readonly calls: string[] = [];
  readonly open = new Set<string>();
  private readonly waiting = new Map<string, Array<{ resolve: () => void; reject: (e: unknown) => void }>>();
  private readonly instant = new Set<string>();
  connectedAfterWait = true;

  instantly(...languages: string[]): this {
    for (const l of languages) this.instant.add(l);
    return this;
  }

  async getTransport(language: string) {
    this.calls.push(`get ${language}`);
    if (!this.instant.has(language)) {
      await new Promise<void>((resolve, reject) => {
        const list = this.waiting.get(language) ?? [];
        list.push({ resolve, reject });
        this.waiting.set(language, list);
      });
    }
    this.open.add(language);
    return { isConnected: () => this.open.has(language) && this.connectedAfterWait };
  }

  async closeTransport(language: string) {
    this.calls.push(`close ${language}`);
    this.open.delete(language);
  }

  connect(language: string) {
    for (const w of this.waiting.get(language) ?? []) w.resolve();
    this.waiting.delete(language);
  }

  fail(language: string, error: unknown) {
    for (const w of this.waiting.get(language) ?? []) w.reject(error);
    this.waiting.delete(language);
  }
}

let transports: FakeTransports;
let manager: SimpleLanguageServerManager;
let seen: Array<string | null>;

const show = (s: ServerStatus | null) => (s ? `${s.language} ${s.status}${s.error ? `: ${s.error}` : ""}` : null);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  transports = new FakeTransports();
  manager = new SimpleLanguageServerManager({ transports });
  seen = [];
  manager.onStatusChange((s) => seen.push(show(s)));
});

afterEach(() => {
  vi.useRealTimers();
});

async function startedRunning(language: string): Promise<void> {
  transports.instantly(language);
  const started = manager.startServer(language);
  await vi.advanceTimersByTimeAsync(2000);
  expect(await started).toBe(true);
}

describe("startServer", () => {
  it("python to go closes python, shows go starting, and running 2 s after its connection is up", async () => {
    await startedRunning("python");
    seen.length = 0;

    const go = manager.startServer("go");
    await vi.advanceTimersByTimeAsync(0);
    expect(transports.calls.slice(-2)).toEqual(["close python", "get go"]);
    expect(seen).toEqual([null, "go starting"]);
    expect(manager.getCurrentLanguage()).toBeNull();

    await vi.advanceTimersByTimeAsync(500);
    transports.connect("go");
    await vi.advanceTimersByTimeAsync(1999);
    expect(seen).toEqual([null, "go starting"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await go).toBe(true);
    expect(seen).toEqual([null, "go starting", "go running"]);
    expect(manager.getStatus()).toEqual({ language: "go", status: "running", startTime: Date.now() });
    expect(manager.isRunning("go")).toBe(true);
    expect(manager.isRunning("python")).toBe(false);
    expect([...transports.open]).toEqual(["go"]);
  });

  it('"txt" and unknown languages give false at once and keep the previous server and status', async () => {
    await startedRunning("python");
    const before = manager.getStatus();
    seen.length = 0;
    for (const language of ["txt", "kotlin", "Python"]) {
      expect(await manager.startServer(language)).toBe(false);
    }
    expect(seen).toEqual([]);
    expect(manager.getStatus()).toBe(before);
    expect(manager.getCurrentLanguage()).toBe("python");
    expect(transports.calls).toEqual(["get python"]);
  });

  it.each([
    ["a connection failure's message", new Error("WebSocket proxy not available"), "WebSocket proxy not available"],
    ["a plain-string refusal", "refused", "Unknown error"],
    ["an error without a message", new Error(""), "Unknown error"],
  ])("a failed connection shows the error with %s and keeps the current language", async (_, error, text) => {
    await startedRunning("python");
    manager.onStatusChange(() => {});
    const go = manager.startServer("go");
    await vi.advanceTimersByTimeAsync(0);
    transports.fail("go", error);
    expect(await go).toBe(false);
    expect(manager.getStatus()).toEqual({ language: "go", status: "error", error: text });
    expect(manager.getCurrentLanguage()).toBeNull(); // python was closed by the switch, go never became current
  });

  it("a transport not connected after the wait gives the not-connected text", async () => {
    transports.instantly("rust").connectedAfterWait = false;
    const rust = manager.startServer("rust");
    await vi.advanceTimersByTimeAsync(2000);
    expect(await rust).toBe(false);
    expect(manager.getStatus()).toEqual({
      language: "rust",
      status: "error",
      error: "Failed to connect to rust language server - transport not connected after 2 seconds",
    });
    expect(manager.getCurrentLanguage()).toBeNull();
  });

  it("two starts of one language share one run, so neither can leave an error over the running server", async () => {
    const first = manager.startServer("cpp");
    const second = manager.startServer("cpp");
    expect(second).toBe(first);
    await vi.advanceTimersByTimeAsync(0);
    transports.connect("cpp");
    await vi.advanceTimersByTimeAsync(2000);
    expect(await Promise.all([first, second])).toEqual([true, true]);
    expect(transports.calls).toEqual(["get cpp"]);
    expect(seen).toEqual(["cpp starting", "cpp running"]);

    // Once finished, a new start runs again.
    transports.instantly("cpp");
    const third = manager.startServer("cpp");
    expect(third).not.toBe(first);
    await vi.advanceTimersByTimeAsync(2000);
    expect(await third).toBe(true);
  });

  it("a start superseded by a start for another language gives false, touches nothing and closes its connection", async () => {
    const python = manager.startServer("python");
    await vi.advanceTimersByTimeAsync(0);
    transports.connect("python"); // python's 2 s wait runs …
    await vi.advanceTimersByTimeAsync(1000);
    const go = manager.startServer("go"); // … when the candidate switches to go
    await vi.advanceTimersByTimeAsync(0);
    transports.connect("go");
    await vi.advanceTimersByTimeAsync(1000); // python's wait ends first
    expect(await python).toBe(false);
    expect(manager.getCurrentLanguage()).toBeNull();
    expect(manager.getStatus()?.language).toBe("go");
    expect([...transports.open]).toEqual(["go"]);

    await vi.advanceTimersByTimeAsync(1000);
    expect(await go).toBe(true);
    expect(seen).toEqual(["python starting", "go starting", "go running"]);
    expect(transports.calls).toEqual(["get python", "get go", "close python"]);
  });

  it("a superseded start that then fails shows no error over the new language", async () => {
    const python = manager.startServer("python");
    await vi.advanceTimersByTimeAsync(0);
    transports.instantly("go");
    const go = manager.startServer("go");
    transports.fail("python", new Error("Start server timeout for python"));
    expect(await python).toBe(false);
    await vi.advanceTimersByTimeAsync(2000);
    expect(await go).toBe(true);
    expect(seen).toEqual(["python starting", "go starting", "go running"]);
  });

  it("python, go, then python again: python wins and go's connection is closed", async () => {
    const first = manager.startServer("python");
    await vi.advanceTimersByTimeAsync(0);
    transports.instantly("go");
    const go = manager.startServer("go");
    const again = manager.startServer("python");
    expect(again).toBe(first);
    transports.connect("python");
    await vi.advanceTimersByTimeAsync(2000);
    expect(await go).toBe(false);
    expect(await first).toBe(true);
    expect(manager.isRunning("python")).toBe(true);
    expect([...transports.open]).toEqual(["python"]);
    expect(seen.at(-1)).toBe("python running");
  });
});

describe("stop and restart", () => {
  it("stopCurrentServer closes the connection and clears language and status; without one it does nothing", async () => {
    await manager.stopCurrentServer();
    expect(transports.calls).toEqual([]);
    await startedRunning("java");
    seen.length = 0;
    await manager.stopCurrentServer();
    expect(transports.calls.at(-1)).toBe("close java");
    expect(manager.getCurrentLanguage()).toBeNull();
    expect(manager.getStatus()).toBeNull();
    expect(seen).toEqual([null]);
  });

  it("a failing close is logged and changes nothing", async () => {
    await startedRunning("java");
    vi.spyOn(transports, "closeTransport").mockRejectedValueOnce(new Error("boom"));
    await manager.stopCurrentServer();
    expect(manager.isRunning("java")).toBe(true);
  });

  it("restart starts a language that never ran, from its error status", async () => {
    expect(await manager.restartServer()).toBe(false);
    const first = manager.startServer("ruby");
    await vi.advanceTimersByTimeAsync(0);
    transports.fail("ruby", new Error("WebSocket connection timeout (10s)"));
    expect(await first).toBe(false);
    expect(manager.getCurrentLanguage()).toBeNull();

    transports.instantly("ruby");
    const restarted = manager.restartServer();
    await vi.advanceTimersByTimeAsync(2000);
    expect(await restarted).toBe(true);
    expect(manager.isRunning("ruby")).toBe(true);
    expect(transports.calls).toEqual(["get ruby", "get ruby"]);
  });

  it("restart of the running language closes and reconnects it", async () => {
    await startedRunning("php");
    const restarted = manager.restartServer();
    await vi.advanceTimersByTimeAsync(2000);
    expect(await restarted).toBe(true);
    expect(transports.calls).toEqual(["get php", "close php", "get php"]);
  });
});

it("status listeners run in order; a throwing one is logged and the rest still hear; unsubscribe works", async () => {
  const order: string[] = [];
  manager.onStatusChange(() => {
    order.push("a");
    throw new Error("listener");
  });
  const off = manager.onStatusChange(() => order.push("b"));
  await startedRunning("sql");
  expect(order).toEqual(["a", "b", "a", "b"]);
  off();
  await manager.stopCurrentServer();
  expect(order).toEqual(["a", "b", "a", "b", "a"]);
  expect(console.error).toHaveBeenCalledWith("[Simple LSP Manager] Status listener failed:", expect.any(Error));
});
