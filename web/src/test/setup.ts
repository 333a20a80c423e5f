// Runs before every test file: each test starts as a plain browser, without a bridge, page settings or
// stored session.
import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { uninstallFakeBridge } from "./fakeBridge";

afterEach(() => {
  cleanup();
  uninstallFakeBridge();
  delete (globalThis as Record<string, unknown>).talvoroPageSettings;
  sessionStorage.clear();
});
