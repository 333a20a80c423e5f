// The maker's privacy-policy page, opened in the system browser.
import { PRIVACY_POLICY_URL } from "../../constants/buildSettings";
import { openExternalUrl } from "../../platform/opener";

export const PRIVACY_POLICY_PAGE = PRIVACY_POLICY_URL ? `${PRIVACY_POLICY_URL}/` : "";

export async function openPrivacyPolicy(): Promise<void> {
  try {
    await openExternalUrl(PRIVACY_POLICY_PAGE);
  } catch (error) {
    console.error("Failed to open privacy policy:", error);
  }
}
