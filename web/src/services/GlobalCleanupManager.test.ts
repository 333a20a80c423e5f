import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { GlobalCleanupManager } from "./GlobalCleanupManager";

// Every manager adds its own "beforeunload" handler for the page's lifetime: tests tell theirs apart by the
// names they register.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const unload = () => window.dispatchEvent(new Event("beforeunload"));

let log: ReturnType<typeof vi.spyOn>;
let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  log = vi.spyOn(console, "log").mockImplementation(() => {});
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

const logged = (): unknown[] => log.mock.calls.map((c: unknown[]) => c[0]);

describe("the registry", () => {
  it("keeps the first action of a name registered twice, in registration order", async () => {
    const m = new GlobalCleanupManager();
    const first = vi.fn();
    const second = vi.fn();
    m.register("Camera", first);
    m.register("Recorder", vi.fn());
    m.register("Camera", second);
    expect(m.getRegisteredServices()).toEqual(["Camera", "Recorder"]);
    expect(logged().filter((l) => l === "[CleanupManager] Registered cleanup service: Camera")).toHaveLength(1);

    await m.performCleanup();
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).not.toHaveBeenCalled();

    m.unregister("Camera");
    m.unregister("Nothing");
    expect(m.getRegisteredServices()).toEqual(["Recorder"]);
    expect(logged()).toContain("[CleanupManager] Unregistered cleanup service: Nothing");
    // A clean-up leaves the registry as it was.
    await m.performCleanup();
    expect(m.getRegisteredServices()).toEqual(["Recorder"]);
  });
});

describe("the full clean-up", () => {
  it("fails an action that never ends with \"Timeout: {name}\" after 5 s, and completes", async () => {
    vi.useFakeTimers();
    const m = new GlobalCleanupManager();
    const quick = vi.fn();
    m.register("Hang", () => new Promise(() => {}));
    m.register("Quick", quick);

    let done = false;
    const run = m.performCleanup().then(() => (done = true));
    expect(quick).toHaveBeenCalledTimes(1); // started at once, not after the hanging one
    await vi.advanceTimersByTimeAsync(4999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await run;

    const [text, error] = errors.mock.calls.find((c: unknown[]) => c[0] === "[CleanupManager] ❌ Failed to cleanup Hang:")!;
    expect(text).toBeDefined();
    expect((error as Error).message).toBe("Timeout: Hang");
    expect(logged()).toContain("[CleanupManager] ✅ Quick cleaned up successfully");
    expect(logged()).toContain("[CleanupManager] All cleanup operations completed in 5000ms");
  });

  it("goes on past an action that throws at once or rejects, and never rejects itself", async () => {
    const m = new GlobalCleanupManager();
    const after = vi.fn();
    m.register("Throws", () => {
      throw new Error("camera busy");
    });
    m.register("Rejects", () => Promise.reject("Command stop not found"));
    m.register("After", after);

    await expect(m.performCleanup()).resolves.toBeUndefined();
    expect(after).toHaveBeenCalledTimes(1);
    expect(errors).toHaveBeenCalledWith("[CleanupManager] ❌ Failed to cleanup Throws:", new Error("camera busy"));
    expect(errors).toHaveBeenCalledWith("[CleanupManager] ❌ Failed to cleanup Rejects:", "Command stop not found");
  });

  it("runs once for two calls in a row; the second returns at once", async () => {
    const m = new GlobalCleanupManager();
    let finish!: () => void;
    const action = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    m.register("Slow", action);

    const first = m.performCleanup();
    await m.performCleanup();
    expect(logged()).toContain("[CleanupManager] Cleanup already in progress");
    expect(action).toHaveBeenCalledTimes(1);
    finish();
    await first;
    // Over: the next call runs again.
    const again = m.performCleanup();
    expect(action).toHaveBeenCalledTimes(2);
    finish();
    await again;
  });
});

describe("the unload sweep", () => {
  it("calls every action at once without waiting, and reports failures without stopping", async () => {
    const m = new GlobalCleanupManager();
    const calls: string[] = [];
    m.register("SweepA", () => {
      calls.push("A");
      throw new Error("gone");
    });
    m.register("SweepB", () => {
      calls.push("B");
      return Promise.reject(new Error("late"));
    });
    m.register("SweepC", () => void calls.push("C"));

    unload();
    expect(calls).toEqual(["A", "B", "C"]);
    await settle();
    expect(errors).toHaveBeenCalledWith("[CleanupManager] ❌ Sync cleanup failed for SweepA:", new Error("gone"));
    expect(errors).toHaveBeenCalledWith("[CleanupManager] ❌ Sync cleanup failed for SweepB:", new Error("late"));
    expect(logged()).toContain("[CleanupManager] ✅ SweepC sync cleanup completed");
    expect(logged()).not.toContain("[CleanupManager] ✅ SweepB sync cleanup completed");
  });

  it("is skipped once the native side asked for the clean-up; both refused replies are only logged", async () => {
    const bridge = installFakeBridge()
      .refuse("cleanup_complete", "Command cleanup_complete not found")
      .refuse("cleanup_error", "Command cleanup_error not found");
    const m = new GlobalCleanupManager();
    const action = vi.fn();
    m.register("NativeAsked", action);
    await settle();
    expect(bridge.listenerCount("app-cleanup-requested")).toBe(1);
    expect(m.isShuttingDown()).toBe(false);

    expect(bridge.emit("app-cleanup-requested")).toBe(1);
    expect(m.isShuttingDown()).toBe(true);
    await vi.waitFor(() => expect(bridge.callsOf("cleanup_error")).toHaveLength(1));
    await settle();
    expect(action).toHaveBeenCalledTimes(1);
    expect(bridge.commands().filter((c) => !c.startsWith("plugin:event|"))).toEqual(["cleanup_complete", "cleanup_error"]);
    expect(bridge.callsOf("cleanup_complete")[0].args).toEqual({});
    expect(bridge.callsOf("cleanup_error")[0].args).toEqual({ error: "Command cleanup_complete not found" });
    expect(errors).toHaveBeenCalledWith("[CleanupManager] ❌ Error during cleanup request:", "Command cleanup_complete not found");
    expect(errors).toHaveBeenCalledWith("[CleanupManager] ❌ Could not report the cleanup error:", "Command cleanup_error not found");

    unload();
    expect(logged()).not.toContain("[CleanupManager] Sync cleanup: NativeAsked");
    expect(action).toHaveBeenCalledTimes(1);
  });

  it("reports when the native side answers the clean-up", async () => {
    const bridge = installFakeBridge().answer("cleanup_complete", null);
    const m = new GlobalCleanupManager();
    await settle();
    bridge.emit("app-cleanup-requested");
    await vi.waitFor(() => expect(logged()).toContain("[CleanupManager] ✅ Cleanup completed, notified native side"));
    expect(bridge.callsOf("cleanup_error")).toEqual([]);
    expect(m.isShuttingDown()).toBe(true);
  });
});
