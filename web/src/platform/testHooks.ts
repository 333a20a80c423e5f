// Page-side test hooks: functions that end-to-end drivers call as `window.talvoro.test.<group>.<name>(...)`.
// They exist only when the testing executable's page settings switch them on ("testHooks") and the program runs
// under --automation, where the framework provides `window.talvoro` with a slot for them. The shipped program
// has no page settings, so it never publishes a hook, with or without --automation.
//
//   registerTestHooks("recording", { stop: () => videoRecordingService.stopContinuousRecording() });
//   // the driver: await window.talvoro.test.recording.stop()
import { pageSettings } from "./pageSettings";

export type TestHook = (...args: any[]) => unknown;
export type TestHookGroup = Readonly<Record<string, TestHook>>;
type Registry = Record<string, TestHookGroup>;

// The framework's automation object: `test` can be set once, to an object.
interface AutomationObject {
  test?: Registry;
}

function automationObject(): AutomationObject | null {
  const value = (globalThis as Record<string, unknown>).talvoro;
  return value !== null && typeof value === "object" ? (value as AutomationObject) : null;
}

/** True when hooks registered now would be published. */
export function testHooksEnabled(): boolean {
  return pageSettings()?.testHooks === true && automationObject() !== null;
}

/**
 * Publishes `hooks` as `window.talvoro.test[group]` (replacing an earlier group of that name) when test hooks
 * are switched on; otherwise does nothing. Answers whether they were published.
 */
export function registerTestHooks(group: string, hooks: Record<string, TestHook>): boolean {
  if (!testHooksEnabled()) return false;
  const automation = automationObject()!;
  let registry = automation.test;
  if (registry === undefined) {
    registry = Object.create(null) as Registry;
    automation.test = registry;
  }
  if (Object.prototype.hasOwnProperty.call(registry, group)) console.warn(`[TestHooks] Replacing the "${group}" hooks`);
  registry[group] = Object.freeze({ ...hooks });
  return true;
}
