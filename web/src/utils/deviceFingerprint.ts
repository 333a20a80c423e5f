// The device fingerprint sent at sign-in and carried in the interview token's claims: a hash of what the
// browser says about itself, so a token copied to another machine no longer matches.

/** The text that is hashed: user agent, language, platform, screen size, time-zone offset, cookies. */
export function fingerprintSource(): string {
  const nav: Partial<Navigator> = typeof navigator !== "undefined" ? navigator : {};
  const size = typeof screen !== "undefined" ? `${screen.width}x${screen.height}` : "0x0";
  return [
    nav.userAgent ?? "",
    nav.language ?? "",
    nav.platform ?? "",
    size,
    String(new Date().getTimezoneOffset()),
    nav.cookieEnabled ? "1" : "0",
  ].join("|");
}

/** "device-" and the absolute value, in base 36, of the text's 31-multiplier hash over signed 32 bits. */
export function generateDeviceFingerprint(): string {
  const text = fingerprintSource();
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(31, h) + text.charCodeAt(i)) | 0;
  return "device-" + Math.abs(h).toString(36);
}
