// Values the build compiles in (vite.config.ts `define`, from cmake/deployment.cmake); empty when unset.

/** The interview service's base address from the build's TALVORO_API_BASE_URL. */
declare const __TALVORO_API_BASE_URL__: string;
/** The documentation and help address (TALVORO_DOCS_URL). */
declare const __TALVORO_DOCS_URL__: string;
/** The maker's web site (TALVORO_SITE_URL), without a trailing slash. */
declare const __TALVORO_SITE_URL__: string;
/** The development sign-in's identity (TALVORO_DEV_EMAIL, TALVORO_DEV_NAME). */
declare const __TALVORO_DEV_EMAIL__: string;
declare const __TALVORO_DEV_NAME__: string;
/** The support address of the recording-failure alert's mail link (TALVORO_SUPPORT_EMAIL). */
declare const __TALVORO_SUPPORT_EMAIL__: string;
