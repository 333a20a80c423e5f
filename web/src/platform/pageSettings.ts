// The testing executable's page settings: a frozen object that its document-start script defines as
// `talvoroPageSettings` before any page script runs. The shipped program defines nothing, so every reader
// here falls back to the built-in values. Page-side test hooks exist only when these settings switch them on.

export interface PageSettings {
  /** The interview service's base address for this run (the local fake service). */
  apiBaseUrl?: string;
  /** The page publishes its test hooks for drivers (src/platform/testHooks.ts). */
  testHooks?: boolean;
  /** The sign-in form fills in the development identity and submits by itself when a code is given. */
  developmentSignIn?: boolean;
}

const NAME = "talvoroPageSettings";

/** The page settings, or null outside the testing executable. Fields of the wrong type are left out. */
export function pageSettings(): Readonly<PageSettings> | null {
  const raw = (globalThis as Record<string, unknown>)[NAME];
  if (raw === null || typeof raw !== "object") return null;
  const source = raw as Record<string, unknown>;
  const settings: PageSettings = {};
  if (typeof source.apiBaseUrl === "string" && source.apiBaseUrl !== "") settings.apiBaseUrl = source.apiBaseUrl;
  if (source.testHooks === true) settings.testHooks = true;
  if (source.developmentSignIn === true) settings.developmentSignIn = true;
  return Object.freeze(settings);
}
