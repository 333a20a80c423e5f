import { afterEach, expect, it, vi } from "vitest";
import { setPageSettings } from "../test/fakeInterview";
import { registerTestHooks, testHooksEnabled } from "./testHooks";

// The framework's automation object as it is under --automation: `test` takes one object, once.
function installAutomationObject() {
  let hooks: unknown;
  const automation = Object.freeze({
    invoke: () => Promise.resolve(null),
    get test() {
      return hooks;
    },
    set test(value: unknown) {
      if (hooks !== undefined || value === null || typeof value !== "object") throw new TypeError("refused");
      hooks = value;
    },
  });
  Object.defineProperty(globalThis, "talvoro", { value: automation, configurable: true });
  return automation as unknown as { test?: Record<string, Record<string, () => unknown>> };
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).talvoro;
});

it("publishes nothing without the switch, without the automation object, or with a switch that is not true", () => {
  const automation = installAutomationObject();
  expect(registerTestHooks("card", { show: () => 1 })).toBe(false); // the shipped program: no page settings
  setPageSettings({ apiBaseUrl: "http://127.0.0.1:1", testHooks: "true" });
  expect(testHooksEnabled()).toBe(false);
  expect(registerTestHooks("card", { show: () => 1 })).toBe(false);
  expect(automation.test).toBeUndefined();

  delete (globalThis as Record<string, unknown>).talvoro; // the testing executable without --automation
  delete (globalThis as Record<string, unknown>).talvoroPageSettings;
  setPageSettings({ testHooks: true });
  expect(registerTestHooks("card", { show: () => 1 })).toBe(false);
  expect("talvoro" in globalThis).toBe(false);
});

it("publishes each group under the one test object, a later group of a name replacing the earlier", () => {
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  setPageSettings({ testHooks: true });
  const automation = installAutomationObject();
  expect(registerTestHooks("card", { show: () => "card" })).toBe(true);
  expect(registerTestHooks("recording", { stop: () => "stopped" })).toBe(true);
  expect(automation.test!.card.show()).toBe("card");
  expect(automation.test!.recording.stop()).toBe("stopped");
  expect(Object.isFrozen(automation.test!.card)).toBe(true);

  expect(registerTestHooks("card", { show: () => "again" })).toBe(true);
  expect(automation.test!.card.show()).toBe("again");
  expect(warn).toHaveBeenCalledWith('[TestHooks] Replacing the "card" hooks');
});
