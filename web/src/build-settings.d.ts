// Values the build compiles in (vite.config.ts `define`).

/** The interview service's base address from the build's TALVORO_API_BASE_URL; empty when unset. */
declare const __TALVORO_API_BASE_URL__: string;
