import { expect, it } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { openExternalUrl } from "./opener";

it.each([
  "http://docs.talvoro.example/",
  "javascript:alert(1)",
  "file:///etc/passwd",
  "mailto:help@talvoro.example",
  "https://docs.talvoro.example/a b",
  "",
])("sends no address but https to the opener: %s", async (url) => {
  const bridge = installFakeBridge().answer("plugin:opener|open_url", null);
  await expect(openExternalUrl(url)).rejects.toBe(`not an https address: ${JSON.stringify(url)}`);
  expect(bridge.calls).toEqual([]);
});

it("passes an https address unchanged and the plugin's refusal on as its text", async () => {
  const url = "https://docs.talvoro.example/help?from=app#start";
  const bridge = installFakeBridge().answerOnce("plugin:opener|open_url", null);
  bridge.refuseOnce("plugin:opener|open_url", "Failed to open url: no handler");
  await expect(openExternalUrl(url)).resolves.toBeUndefined();
  await expect(openExternalUrl(url)).rejects.toBe("Failed to open url: no handler");
  expect(bridge.callsOf("plugin:opener|open_url").map((c) => c.args)).toEqual([{ url }, { url }]);
});
