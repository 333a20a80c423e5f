// Timing, easing, spacing and type sizes of the composable styles: the same golden-ratio values as the design
// constants, named by role.
import { PHI, SPACING, TYPOGRAPHY } from "../../constants/designSystem";

export const timing = {
  instant: `${PHI * 0.1}s`,
  fast: `${PHI * 0.162}s`,
  medium: `${PHI * 0.262}s`,
  slow: `${PHI * 0.424}s`,
  deliberate: `${PHI}s`,
  cinematic: `${PHI * 2}s`,
  ambient: "20s",
} as const;

export const easing = {
  ease: "ease",
  easeIn: "ease-in",
  easeOut: "ease-out",
  easeInOut: "ease-in-out",
  bounce: "cubic-bezier(0.68, -0.55, 0.265, 1.55)",
  smooth: "cubic-bezier(0.4, 0, 0.2, 1)",
} as const;

export const spacing = { ...SPACING } as const;

export const typography = { ...TYPOGRAPHY } as const;
