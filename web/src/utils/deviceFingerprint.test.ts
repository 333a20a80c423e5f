import { expect, it, vi } from "vitest";
import { fingerprintSource, generateDeviceFingerprint } from "./deviceFingerprint";

function fixBrowser(b: { ua: string; lang: string; platform: string; w: number; h: number; tz: number; cookies: boolean }) {
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(b.ua);
  vi.spyOn(navigator, "language", "get").mockReturnValue(b.lang);
  vi.spyOn(navigator, "platform", "get").mockReturnValue(b.platform);
  vi.spyOn(navigator, "cookieEnabled", "get").mockReturnValue(b.cookies);
  vi.spyOn(screen, "width", "get").mockReturnValue(b.w);
  vi.spyOn(screen, "height", "get").mockReturnValue(b.h);
  vi.spyOn(Date.prototype, "getTimezoneOffset").mockReturnValue(b.tz);
}

// Expected values computed independently (Java's String.hashCode over the UTF-16 text).
it.each([
  [
    "a hash that wraps negative",
    { ua: "Mozilla/5.0 (X11; Linux x86_64) TalvoroTest", lang: "en-GB", platform: "Linux x86_64", w: 1920, h: 1080, tz: -60, cookies: true },
    "Mozilla/5.0 (X11; Linux x86_64) TalvoroTest|en-GB|Linux x86_64|1920x1080|-60|1",
    "device-7fpnfr",
  ],
  [
    "UTF-16 code units, a surrogate pair included",
    { ua: "Kiosk 😀 Browser", lang: "fr", platform: "Linux armv7l", w: 800, h: 600, tz: 300, cookies: false },
    "Kiosk 😀 Browser|fr|Linux armv7l|800x600|300|0",
    "device-lm3906",
  ],
])("fingerprints a fixed navigator: %s", (_name, browser, source, fingerprint) => {
  fixBrowser(browser);
  expect(fingerprintSource()).toBe(source);
  expect(generateDeviceFingerprint()).toBe(fingerprint);
});
