// Values the build compiles in (vite.config.ts `define`).

/** The interview service's base address from the build's TALVORO_API_BASE_URL; empty when unset. */
declare const __TALVORO_API_BASE_URL__: string;

/** The support address of the recording-failure alert, from the build's TALVORO_SUPPORT_EMAIL; empty when unset. */
declare const __TALVORO_SUPPORT_EMAIL__: string;
