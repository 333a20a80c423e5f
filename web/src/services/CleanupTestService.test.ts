import { expect, it, vi } from "vitest";

it("registers on the next turn and reports 0 items once its action has run", async () => {
  const log = vi.spyOn(console, "log").mockImplementation(() => {});
  // Loaded here, so the test sees it before its registration turn.
  const { cleanupTestService } = await import("./CleanupTestService");
  expect(cleanupTestService.getStatus()).toEqual({ isRegistered: false, dataCount: 3 });
  const { globalCleanupManager } = await import("./GlobalCleanupManager");

  await vi.waitFor(() => expect(cleanupTestService.getStatus().isRegistered).toBe(true));
  expect(globalCleanupManager.getRegisteredServices()).toContain("CleanupTestService");
  expect(cleanupTestService.getData()).toEqual(["test1", "test2", "test3"]);

  await globalCleanupManager.performCleanup();
  expect(cleanupTestService.getStatus()).toEqual({ isRegistered: true, dataCount: 0 });
  expect(cleanupTestService.getData()).toEqual([]);
  expect(log).toHaveBeenCalledWith("[CleanupTestService] Cleaning up 3 items");
  // A second run, as on every unload, is harmless.
  await globalCleanupManager.performCleanup();
  expect(log).toHaveBeenCalledWith("[CleanupTestService] Cleaning up 0 items");
});
