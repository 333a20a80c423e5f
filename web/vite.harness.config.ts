// The test-only media harness page, built beside the web interface into its own folder, which only the testing
// executable embeds. Its files live under "media-harness/", so they never meet the interface's own names.
import { fileURLToPath } from "node:url";
import { defineConfig, mergeConfig, type UserConfig } from "vite";
import base from "./vite.config";

export default defineConfig(async (env) => {
  const shared = (typeof base === "function" ? await base(env) : await base) as UserConfig;
  return mergeConfig(shared, {
    build: {
      outDir: "harness",
      assetsDir: "media-harness/assets",
      sourcemap: false,
      rollupOptions: {
        input: {
          "media-harness": fileURLToPath(new URL("media-harness/index.html", import.meta.url)),
          "evidence-harness": fileURLToPath(new URL("evidence-harness/index.html", import.meta.url)),
        },
      },
    },
  });
});
