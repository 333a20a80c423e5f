// Runs before every test file: each test starts as a plain browser, without a bridge.
import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";
import { uninstallFakeBridge } from "./fakeBridge";

afterEach(() => {
  cleanup();
  uninstallFakeBridge();
});
