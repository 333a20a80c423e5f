import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// The framework's web-side module lives beside the native code; it is bundled, not served separately.
const kestrelApi = here("../kestrel/js/api.js");

export default defineConfig(({ mode }) => ({
  plugins: [react()],
  define: {
    // The interview service's address, a build setting shared with the native build (CMake passes it). Tests
    // never take it from the environment: they start without one (mock mode) and name the fake's address.
    __TALVORO_API_BASE_URL__: JSON.stringify(mode === "test" ? "" : (process.env.TALVORO_API_BASE_URL ?? "")),
    // The support address of the recording-failure alert's mail link.
    __TALVORO_SUPPORT_EMAIL__: JSON.stringify(mode === "test" ? "" : (process.env.TALVORO_SUPPORT_EMAIL ?? "")),
  },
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
  },
}));
