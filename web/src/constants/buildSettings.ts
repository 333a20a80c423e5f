// The interface's own addresses and the development identity, fixed when it is built (cmake/deployment.cmake).
// Only https addresses are ever opened: any other value counts as none.

function httpsOnly(value: string): string {
  try {
    return /\s/.test(value) || new URL(value).protocol !== "https:" ? "" : value;
  } catch {
    return "";
  }
}

/** The documentation and help address; empty when the build names none. */
export const DOCS_URL = httpsOnly(__TALVORO_DOCS_URL__);

const SITE_URL = httpsOnly(__TALVORO_SITE_URL__).replace(/\/+$/, "");

/** The maker's privacy-policy page, which the sign-in consent links to; empty when the build names no site. */
export const PRIVACY_POLICY_URL = SITE_URL ? `${SITE_URL}/test-privacy-policy` : "";

/** What the development sign-in types in for the candidate. */
export const DEVELOPMENT_IDENTITY: Readonly<{ email: string; name: string }> = Object.freeze({
  email: __TALVORO_DEV_EMAIL__,
  name: __TALVORO_DEV_NAME__,
});
