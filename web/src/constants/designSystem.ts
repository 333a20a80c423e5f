// The design tokens every screen takes its look from: golden-ratio timings, spacing and type sizes, the
// colour roles, glass surfaces, rendering hints and interaction states.
//
// Bare numbers go straight into MUI style objects, so with MUI's default theme a spacing counts 8 px and a
// radius 4 px. Durations and sizes that must be text are the product as JavaScript prints it plus the unit,
// never rounded (PHI × 0.1 is "0.16180340000000001s").
import { keyframes } from "@mui/material/styles";

export const PHI = 1.618034;

const seconds = (value: number) => `${value}s`;
const rem = (value: number) => `${value}rem`;
const white = (alpha: number) => `rgba(255,255,255,${alpha})`;
const whiteGradient = (from: number, to: number) => `linear-gradient(135deg, ${white(from)}, ${white(to)})`;

/** An rgba() text of a "#rrggbb" colour at the glass alpha, 1 / PHI. */
export function glassOf(hex: string, alpha: number = 1 / PHI): string {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
}

export const TIMING = {
  instant: seconds(PHI * 0.1),
  fast: seconds(PHI * 0.162),
  medium: seconds(PHI * 0.262),
  slow: seconds(PHI * 0.424),
  delay1: seconds(PHI * 0.1),
  delay2: seconds(PHI * 0.162),
  delay3: seconds(PHI * 0.262),
  delay4: seconds(PHI * 0.424),
  delay5: seconds(PHI * 0.686),
  shimmer: seconds(PHI),
  pulse: seconds(PHI * 2),
  border: seconds(PHI * 2),
  float: "20s",
} as const;

export const KEYFRAMES = {
  float: keyframes`
    0%, 100% { transform: translateY(0); }
    50% { transform: translateY(-10px); }
  `,
  shimmer: keyframes`
    0% { background-position: -200px 0; }
    100% { background-position: calc(200px + 100%) 0; }
  `,
  pulse: keyframes`
    0%, 100% { opacity: 1; transform: scale(1); }
    50% { opacity: 0.7; transform: scale(1.05); }
  `,
  borderShimmer: keyframes`
    0%, 100% { border-color: rgba(255,255,255,0.3); }
    50% { border-color: rgba(33,150,243,0.4); }
  `,
  textReveal: keyframes`
    from { opacity: 0; transform: translateY(8px); }
    to { opacity: 1; transform: translateY(0); }
  `,
  slideInLeft: keyframes`
    from { transform: translateX(-30px); opacity: 0; }
    to { transform: translateX(0); opacity: 1; }
  `,
  slideInRight: keyframes`
    from { transform: translateX(30px); opacity: 0; }
    to { transform: translateX(0); opacity: 1; }
  `,
  scaleIn: keyframes`
    from { transform: scale(0.9); opacity: 0; }
    to { transform: scale(1); opacity: 1; }
  `,
  fadeIn: keyframes`
    from { opacity: 0; }
    to { opacity: 1; }
  `,
  fadeInUp: keyframes`
    from { opacity: 0; transform: translateY(20px); }
    to { opacity: 1; transform: translateY(0); }
  `,
} as const;

export const SPACING = {
  xs: PHI * 0.25,
  sm: PHI * 0.5,
  md: PHI,
  lg: PHI * 1.5,
  xl: PHI * 2,
  xxl: PHI * 3,
  xxxl: PHI * 5,
} as const;

export const TYPOGRAPHY = {
  xs: rem(PHI * 0.6),
  sm: rem(PHI * 0.75),
  md: rem(PHI * 0.875),
  lg: rem(PHI),
  xl: rem(PHI * 1.2),
  xxl: rem(PHI * 1.5),
  xxxl: rem(PHI * 2),
} as const;

export interface ColorRole {
  main: string;
  light: string;
  dark: string;
  glass: string;
}

const role = (main: string, light: string, dark: string): ColorRole => ({ main, light, dark, glass: glassOf(main) });

const NEUTRAL = "#6b7280";
const SHADES = [50, 100, 200, 300, 400, 500, 600, 700, 800, 900] as const;

/** A role that only exists so a component naming it gets a neutral grey rather than nothing. */
export type FallbackColorRole = ColorRole & Record<(typeof SHADES)[number], string>;

const fallbackRole = (): FallbackColorRole => ({
  ...role(NEUTRAL, "#9ca3af", "#374151"),
  ...(Object.fromEntries(SHADES.map((s) => [s, NEUTRAL])) as Record<(typeof SHADES)[number], string>),
});

export const COLORS = {
  primary: role("#2A8FF7", "#667eea", "#1976d2"),
  secondary: role("#764ba2", "#9c7bc4", "#5e35b1"),
  success: role("#4caf50", "#81c784", "#388e3c"),
  error: role("#f44336", "#e57373", "#d32f2f"),
  warning: role("#ff9800", "#ffb74d", "#f57c00"),
  gray: {
    300: "#d1d5db",
    400: "#9ca3af",
    500: "#6b7280",
    600: "#4b5563",
    700: "#374151",
    800: "#1f2937",
    900: "#111827",
  },
  text: {
    primary: "#1a1a1a",
    secondary: "#2a2a2a",
    disabled: "#4a4a4a",
    hint: "#6a6a6a",
  },
  background: {
    primary: "linear-gradient(135deg, #667eea 0%, #764ba2 100%)",
    secondary: "linear-gradient(135deg, rgba(102,126,234,0.1), rgba(118,75,162,0.1))",
    glass: "rgba(255,255,255,0.95)",
  },
  info: fallbackRole(),
  dark: fallbackRole(),
  light: fallbackRole(),
  muted: fallbackRole(),
  accent: fallbackRole(),
  neutral: fallbackRole(),
  brand: fallbackRole(),
} as const;

export interface GlassStyle {
  background: string;
  backdropFilter: string;
  WebkitBackdropFilter: string;
  border: string;
  borderRadius: number;
  boxShadow: string;
}

const glass = (background: string, blur: number, border: string, borderRadius: number, boxShadow: string): GlassStyle => ({
  background,
  backdropFilter: `blur(${blur}px)`,
  WebkitBackdropFilter: `blur(${blur}px)`,
  border,
  borderRadius,
  boxShadow,
});

const fallbackGlass = () =>
  glass(whiteGradient(0.8, 0.7), 15, `1px solid ${white(0.2)}`, PHI, "0 15px 40px rgba(0,0,0,0.2)");

export const GLASS_STYLES = {
  primary: glass(
    whiteGradient(0.95, 0.85),
    25,
    `1px solid ${white(0.3)}`,
    PHI * 2,
    "0 25px 80px rgba(0,0,0,0.4), 0 0 0 1px rgba(255,255,255,0.1) inset",
  ),
  secondary: glass(
    whiteGradient(0.7, 0.6),
    15,
    `1px solid ${white(0.2)}`,
    PHI,
    "0 15px 40px rgba(0,0,0,0.2), 0 0 0 1px rgba(255,255,255,0.05) inset",
  ),
  subtle: glass(white(0.5), 10, `1px solid ${white(0.15)}`, PHI / 2, "0 8px 20px rgba(0,0,0,0.1)"),
  prominent: glass(
    whiteGradient(0.98, 0.95),
    30,
    `2px solid ${white(0.4)}`,
    PHI * 1.5,
    "0 35px 100px rgba(0,0,0,0.3), 0 0 0 1px rgba(255,255,255,0.2) inset",
  ),
  permissionCard: glass(
    whiteGradient(0.92, 0.88),
    20,
    `2px solid ${white(0.3)}`,
    PHI * 1.2,
    "0 20px 60px rgba(0,0,0,0.15), 0 0 0 1px rgba(255,255,255,0.15) inset",
  ),
  modal: fallbackGlass(),
  card: fallbackGlass(),
  overlay: fallbackGlass(),
  panel: fallbackGlass(),
  dialog: fallbackGlass(),
  tooltip: fallbackGlass(),
  popover: fallbackGlass(),
  sidebar: fallbackGlass(),
  header: fallbackGlass(),
  footer: fallbackGlass(),
} as const;

export interface PerformanceStyle {
  contain: string;
  transform?: string;
  willChange?: string;
  isolation?: string;
  backfaceVisibility: "hidden";
}

const hints = (contain: string, transform?: string, willChange?: string, isolation?: string): PerformanceStyle => ({
  contain,
  ...(transform && { transform }),
  ...(willChange && { willChange }),
  ...(isolation && { isolation }),
  backfaceVisibility: "hidden",
});

const layered = () => hints("layout style paint", "translateZ(0)");

export const PERFORMANCE_STYLES = {
  gpuOptimized: hints("layout style paint", "translateZ(0)", "transform"),
  button: hints("layout style paint", "translateZ(0)", "transform"),
  animationOptimized: hints("layout style paint", "translate3d(0, 0, 0)", "transform, opacity"),
  default: layered(),
  card: layered(),
  primary: layered(),
  secondary: layered(),
  tertiary: layered(),
  quaternary: layered(),
  subtle: layered(),
  pronounced: layered(),
  minimal: layered(),
  maximal: layered(),
  highFrequency: hints("strict", "translate3d(0, 0, 0)", "transform, opacity, height", "isolate"),
  overlay: hints("layout style paint", "translateZ(0)", "transform, opacity", "isolate"),
  modal: hints("layout style paint", "translateZ(0)", "transform, opacity", "isolate"),
  text: hints("layout style paint"),
} as const;

export const INTERACTIONS = {
  hover: { transform: "translateY(-2px) scale(1.005)", transition: `transform ${TIMING.fast} ease` },
  hoverButton: { transform: "translateY(-2px) scale(1.02)", transition: `transform ${TIMING.fast} ease` },
  focus: { transform: "translateY(-2px) scale(1.005)", transition: `transform ${TIMING.medium} ease` },
  active: { transform: "translateY(0) scale(0.98)", transition: `transform ${TIMING.instant} ease` },
} as const;

/** The delay text of the index-th element of a staggered reveal. */
export function createStaggeredDelay(index: number, baseDelay = 0): string {
  return seconds(baseDelay + index * PHI * 0.162);
}

export const goldenRatio = {
  widthFromHeight: (height: number) => height * PHI,
  heightFromWidth: (width: number) => width / PHI,
  scale: (value: number, power = 1) => value * PHI ** power,
} as const;

export const designSystem = {
  PHI,
  TIMING,
  KEYFRAMES,
  SPACING,
  TYPOGRAPHY,
  COLORS,
  GLASS_STYLES,
  PERFORMANCE_STYLES,
  INTERACTIONS,
  createStaggeredDelay,
  goldenRatio,
} as const;

export default designSystem;
