// Keyframes, interaction states and rendering hints of the composable styles.
import { KEYFRAMES, PERFORMANCE_STYLES } from "../../constants/designSystem";
import { easing, timing } from "./foundations";

// The same keyframes as the design constants: one CSS rule each, whichever module a screen uses.
export const animationKeyframes = {
  float: KEYFRAMES.float,
  shimmer: KEYFRAMES.shimmer,
  pulse: KEYFRAMES.pulse,
  slideInLeft: KEYFRAMES.slideInLeft,
  scaleIn: KEYFRAMES.scaleIn,
  fadeIn: KEYFRAMES.fadeIn,
  fadeInUp: KEYFRAMES.fadeInUp,
} as const;

export const interactions = {
  hover: {
    transform: "translateY(-2px) scale(1.005)",
    transition: `all ${timing.fast} ${easing.smooth}`,
    cursor: "pointer",
  },
  hoverButton: {
    transform: "translateY(-3px) scale(1.02)",
    transition: `all ${timing.fast} ${easing.bounce}`,
  },
  focus: {
    transform: "translateY(-2px) scale(1.005)",
    transition: `all ${timing.medium} ${easing.smooth}`,
    outline: "2px solid rgba(42, 143, 247, 0.5)",
    outlineOffset: "2px",
  },
  active: {
    transform: "translateY(0) scale(0.98)",
    transition: `all ${timing.instant} ease-out`,
  },
  disabled: {
    opacity: 0.5,
    cursor: "not-allowed",
    pointerEvents: "none",
  },
} as const;

const { willChange: _height, ...aggressive } = PERFORMANCE_STYLES.highFrequency;

export const performance = {
  light: { backfaceVisibility: "hidden" },
  standard: PERFORMANCE_STYLES.default,
  aggressive: { ...aggressive, willChange: "transform, opacity" },
} as const;
