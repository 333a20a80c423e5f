import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// The framework's web-side module lives beside the native code; it is bundled, not served separately.
const kestrelApi = here("../kestrel/js/api.js");

// The build settings of cmake/deployment.cmake, which CMake passes in the environment. Tests never take them
// from the environment: they run with fixed values of their own.
const TEST_SETTINGS: Record<string, string> = {
  // No service address: mock mode; tests name the fake's address.
  TALVORO_API_BASE_URL: "",
  TALVORO_DOCS_URL: "https://docs.talvoro.test/help",
  TALVORO_SITE_URL: "https://www.talvoro.test",
  TALVORO_DEV_EMAIL: "dev.candidate@talvoro.test",
  TALVORO_DEV_NAME: "Dev Candidate",
  TALVORO_SUPPORT_EMAIL: "support@talvoro.test",
};

export default defineConfig(({ mode }) => ({
  plugins: [react()],
  define: Object.fromEntries(
    Object.keys(TEST_SETTINGS).map((name) => [
      `__${name}__`,
      JSON.stringify(mode === "test" ? TEST_SETTINGS[name] : (process.env[name] ?? "")),
    ]),
  ),
  resolve: {
    alias: { "@kestrel/api": kestrelApi },
  },
  server: {
    // The development address the application configuration knows.
    port: 1420,
    strictPort: true,
    fs: { allow: [here("."), kestrelApi] },
  },
  build: {
    // The native build passes --outDir inside its own build tree.
    outDir: "dist",
    sourcemap: true,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // The shared fake interview service, started once for the run.
    globalSetup: ["test-support/fakeInterviewSetup.ts"],
    restoreMocks: true,
    // CTest runs the suite beside the desktop tests; a busy machine stretches rendering tests past the 5 s default.
    testTimeout: 20000,
  },
}));
