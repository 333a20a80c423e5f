// Named clean-up actions of the services that hold devices or recordings, run when the page goes away so
// that recordings stop and cameras are released. A module of its own, so services can load it lazily.
//
// On an unload every action runs twice: first in this manager's synchronous sweep (its "beforeunload" handler
// is registered at module load, before the shell's), then in the shell's full clean-up. Actions must allow a
// second call while or after the first runs.
import { invoke, isInApp, listen } from "../platform/native";
import { messageOf } from "../utils/errorMessage";

export interface CleanupService {
  name: string;
  cleanup: () => unknown;
}

const ACTION_TIMEOUT_MS = 5000;

const TAG = "[CleanupManager]";

function isThenable(value: unknown): value is PromiseLike<unknown> {
  return typeof (value as { then?: unknown } | null)?.then === "function";
}

export class GlobalCleanupManager {
  private services: CleanupService[] = [];
  private isCleaningUp = false;
  private isShutdownRequested = false;

  constructor() {
    if (isInApp()) {
      listen("app-cleanup-requested", () => void this.handleCleanupRequest()).catch((error: unknown) =>
        console.error(`${TAG} ❌ Could not listen for cleanup requests:`, error),
      );
    }
    window.addEventListener("beforeunload", () => {
      if (this.isShutdownRequested) return;
      console.log(`${TAG} 🚨 Backup cleanup triggered by beforeunload`);
      this.performSyncCleanup();
    });
  }

  /** Adds an action under a name; a name already registered keeps its first action. */
  register(name: string, cleanup: () => unknown): void {
    if (this.services.some((s) => s.name === name)) return;
    this.services.push({ name, cleanup });
    console.log(`${TAG} Registered cleanup service: ${name}`);
  }

  unregister(name: string): void {
    this.services = this.services.filter((s) => s.name !== name);
    console.log(`${TAG} Unregistered cleanup service: ${name}`);
  }

  getRegisteredServices(): string[] {
    return this.services.map((s) => s.name);
  }

  isShuttingDown(): boolean {
    return this.isShutdownRequested;
  }

  /**
   * Starts every action at once, each against its own 5 s limit, and resolves when all have ended or timed
   * out. Never rejects. A call while one runs returns at once. A timed-out action is not cancelled.
   */
  async performCleanup(): Promise<void> {
    if (this.isCleaningUp) {
      console.log(`${TAG} Cleanup already in progress`);
      return;
    }
    this.isCleaningUp = true;
    const started = Date.now();
    const services = [...this.services];
    console.log(`${TAG} Starting cleanup for ${services.length} services`);
    try {
      await Promise.all(services.map((s) => this.runWithTimeout(s)));
      console.log(`${TAG} All cleanup operations completed in ${Date.now() - started}ms`);
    } finally {
      this.isCleaningUp = false;
    }
  }

  // The page cannot wait for asynchronous work on unload: call everything now, wait for nothing.
  private performSyncCleanup(): void {
    console.log(`${TAG} 🔄 Performing synchronous cleanup for critical services`);
    for (const { name, cleanup } of [...this.services]) {
      console.log(`${TAG} Sync cleanup: ${name}`);
      try {
        const result = cleanup();
        if (isThenable(result)) {
          // Not waited for, but a later failure is still reported rather than left unhandled.
          Promise.resolve(result).catch((error: unknown) => console.error(`${TAG} ❌ Sync cleanup failed for ${name}:`, error));
        } else {
          console.log(`${TAG} ✅ ${name} sync cleanup completed`);
        }
      } catch (error) {
        console.error(`${TAG} ❌ Sync cleanup failed for ${name}:`, error);
      }
    }
  }

  private async runWithTimeout({ name, cleanup }: CleanupService): Promise<void> {
    console.log(`${TAG} Cleaning up: ${name}`);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(`Timeout: ${name}`)), ACTION_TIMEOUT_MS);
    });
    try {
      // Started here and now; a throw becomes a rejection.
      const action = new Promise((resolve) => resolve(cleanup()));
      await Promise.race([action, timeout]);
      console.log(`${TAG} ✅ ${name} cleaned up successfully`);
    } catch (error) {
      console.error(`${TAG} ❌ Failed to cleanup ${name}:`, error);
    } finally {
      clearTimeout(timer);
    }
  }

  // The native side's hand-over. Nothing native sends the request or has the two reply commands today, so
  // both replies are refused ("Command … not found"); the refusals are logged, never left unhandled.
  private async handleCleanupRequest(): Promise<void> {
    console.log(`${TAG} 📨 Received cleanup request from native side`);
    this.isShutdownRequested = true;
    try {
      await this.performCleanup();
      await invoke("cleanup_complete");
      console.log(`${TAG} ✅ Cleanup completed, notified native side`);
    } catch (error) {
      console.error(`${TAG} ❌ Error during cleanup request:`, error);
      try {
        await invoke("cleanup_error", { error: messageOf(error) });
      } catch (reportError) {
        console.error(`${TAG} ❌ Could not report the cleanup error:`, reportError);
      }
    }
  }
}

export const globalCleanupManager = new GlobalCleanupManager();
