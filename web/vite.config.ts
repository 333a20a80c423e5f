import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// The framework's web-side module lives beside the native code; it is bundled, not served separately.
const kestrelApi = here("../kestrel/js/api.js");

export default defineConfig({
  plugins: [react()],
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
    restoreMocks: true,
  },
});
