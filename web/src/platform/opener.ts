// Opens an address outside the application, with the desktop's handler for it, through the opener plugin.
// Only https addresses leave from here (the plugin itself refuses anything but https and mailto).
import { pluginInvoke } from "./native";

function isHttps(url: string): boolean {
  try {
    return !/\s/.test(url) && new URL(url).protocol === "https:";
  } catch {
    return false;
  }
}

/** Resolves once the handler was started; rejects with a plain text (the plugin's refusal, or ours). */
export async function openExternalUrl(url: string): Promise<void> {
  if (!isHttps(url)) throw `not an https address: ${JSON.stringify(url)}`;
  await pluginInvoke<null>("opener", "open_url", { url });
}
