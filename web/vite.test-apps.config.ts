// The test-only pages (test-apps/*.html): small pages that mount parts of the interface for end-to-end tests.
// Built beside the interface into a folder of their own, which only the testing executable embeds; their files
// live under "test-apps/", so they never meet the interface's own names. A new page is one more HTML file there
// (with its script beside it): every page in the folder is built.
import { readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig, mergeConfig, type UserConfig } from "vite";
import base from "./vite.config";

const folder = fileURLToPath(new URL("test-apps/", import.meta.url));

function testAppPages(): Record<string, string> {
  const pages = readdirSync(folder).filter((name) => name.endsWith(".html"));
  return Object.fromEntries(pages.map((name) => [name.slice(0, -".html".length), folder + name]));
}

export default defineConfig(async (env) => {
  const shared = (typeof base === "function" ? await base(env) : base) as UserConfig;
  return mergeConfig(shared, {
    build: {
      // The native build passes --outDir inside its own build tree.
      outDir: "test-apps-dist",
      assetsDir: "test-apps/assets",
      rollupOptions: { input: testAppPages() },
    },
  });
});
