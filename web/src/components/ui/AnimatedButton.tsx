// The design system's button: a MUI button with a variant look, an optional looping animation and hover lift.
import Box from "@mui/material/Box";
import Button, { type ButtonProps } from "@mui/material/Button";
import type { SxProps, Theme } from "@mui/material/styles";
import {
  COLORS,
  INTERACTIONS,
  KEYFRAMES,
  PERFORMANCE_STYLES,
  PHI,
  SPACING,
  TIMING,
  TYPOGRAPHY,
  createStaggeredDelay,
} from "../../constants/designSystem";

export type AnimatedButtonVariant = "primary" | "secondary" | "ghost" | "glass";
export type AnimatedButtonAnimation = "shimmer" | "pulse" | "glow" | "none";
export type GlowIntensity = "subtle" | "medium" | "intense";

export interface AnimatedButtonProps extends Omit<ButtonProps, "variant"> {
  variant?: AnimatedButtonVariant;
  animation?: AnimatedButtonAnimation;
  staggerIndex?: number;
  glowIntensity?: GlowIntensity;
}

type Style = SxProps<Theme>;

const { primary, secondary } = COLORS;
const restShadow = (glass: string) => `0 ${SPACING.sm * 4}px ${SPACING.md * 8}px ${glass}`;
const hoverShadow = (glass: string) => `0 ${SPACING.md * 6}px ${SPACING.xl * 8}px ${glass}`;
const GLOW: Record<GlowIntensity, string> = { subtle: "0 0 20px", medium: "0 0 30px", intense: "0 0 40px" };

const BASE: Style = {
  borderRadius: PHI,
  textTransform: "none",
  fontWeight: 600,
  fontSize: TYPOGRAPHY.md,
  padding: `${SPACING.md}px ${SPACING.xl}px`,
  contain: PERFORMANCE_STYLES.button.contain,
  transform: PERFORMANCE_STYLES.button.transform,
  backfaceVisibility: "hidden",
  willChange: PERFORMANCE_STYLES.button.willChange,
};

const VARIANTS: Record<AnimatedButtonVariant, Style> = {
  primary: { background: COLORS.background.primary, color: "white", border: "none", boxShadow: restShadow(primary.glass) },
  secondary: {
    background: `linear-gradient(135deg, ${secondary.main}, ${secondary.dark})`,
    color: "white",
    border: "none",
    boxShadow: restShadow(secondary.glass),
  },
  ghost: { background: "transparent", color: primary.main, border: `2px solid ${primary.light}`, boxShadow: "none" },
  glass: {
    background: "linear-gradient(135deg, rgba(255,255,255,0.9), rgba(255,255,255,0.8))",
    backdropFilter: "blur(20px)",
    WebkitBackdropFilter: "blur(20px)",
    color: COLORS.text.primary,
    border: "1px solid rgba(255,255,255,0.3)",
    boxShadow: "0 15px 40px rgba(0,0,0,0.2), 0 0 0 1px rgba(255,255,255,0.1) inset",
  },
};

const HOVER: Record<AnimatedButtonVariant, Style> = {
  primary: { background: `linear-gradient(135deg, ${primary.light}, ${primary.main})`, boxShadow: hoverShadow(primary.glass) },
  secondary: {
    background: `linear-gradient(135deg, ${secondary.light}, ${secondary.main})`,
    boxShadow: hoverShadow(secondary.glass),
  },
  glass: {
    background: "linear-gradient(135deg, rgba(255,255,255,0.95), rgba(255,255,255,0.9))",
    boxShadow: "0 20px 50px rgba(0,0,0,0.3), 0 0 0 1px rgba(255,255,255,0.2) inset",
  },
  ghost: { background: primary.glass, color: "white", borderColor: primary.main },
};

function animationStyle(animation: AnimatedButtonAnimation, delay: string, glow: GlowIntensity): Style {
  const pulse = { animation: `${KEYFRAMES.pulse} ${TIMING.pulse} ease-in-out infinite`, animationDelay: delay };
  switch (animation) {
    case "pulse":
      return pulse;
    case "glow":
      return { ...pulse, boxShadow: `${GLOW[glow]} ${primary.glass}` };
    case "shimmer":
      return {
        position: "relative",
        overflow: "hidden",
        "&::before": {
          content: '""',
          position: "absolute",
          top: 0,
          left: "-100%",
          width: "100%",
          height: "100%",
          background: "linear-gradient(90deg, transparent, rgba(255, 255, 255, 0.4), transparent)",
          animation: `${KEYFRAMES.shimmer} ${TIMING.shimmer} ease-in-out infinite`,
          animationDelay: delay,
          zIndex: 1,
        },
        "& > *": { position: "relative", zIndex: 2 },
      };
    case "none":
      return {};
  }
}

function interactionStyle(variant: AnimatedButtonVariant, animation: AnimatedButtonAnimation): Style {
  return {
    transition: `all ${TIMING.fast} ease`,
    "&:hover": {
      transform: INTERACTIONS.hoverButton.transform,
      ...(HOVER[variant] as object),
      ...(animation === "shimmer" && { "&::before": { animationDuration: `${PHI * 0.5}s` } }),
    },
    "&:active": INTERACTIONS.active,
    "&:focus": { outline: "none", boxShadow: `0 0 0 3px ${primary.glass}` },
  };
}

const DISABLED_LOOK = {
  background: "linear-gradient(135deg, #9e9e9e 0%, #757575 100%)",
  color: "rgba(255, 255, 255, 0.7)",
  boxShadow: "none",
  cursor: "not-allowed",
  animation: "none",
  // MUI turns pointer events off on a disabled button, which would hide the cursor; the native disabled
  // button still ignores clicks.
  pointerEvents: "auto",
};

const DISABLED: Style = {
  ...DISABLED_LOOK,
  // Above MUI's own disabled rules, whichever of its classes comes later in the sheet.
  "&&.Mui-disabled": DISABLED_LOOK,
  "&:hover": { transform: PERFORMANCE_STYLES.button.transform },
};

export default function AnimatedButton({
  variant = "primary",
  animation = "shimmer",
  staggerIndex = 0,
  glowIntensity = "medium",
  disabled = false,
  sx,
  children,
  ...rest
}: AnimatedButtonProps) {
  const animated = disabled ? "none" : animation;
  const styles: Style[] = [
    BASE,
    VARIANTS[variant],
    animationStyle(animated, createStaggeredDelay(staggerIndex), glowIntensity),
    disabled ? {} : interactionStyle(variant, animated),
    disabled ? DISABLED : {},
    ...(Array.isArray(sx) ? sx : [sx ?? {}]),
  ];
  return (
    <Button variant="text" disabled={disabled} sx={styles as SxProps<Theme>} {...rest}>
      {animated === "shimmer" ? <Box component="span">{children}</Box> : children}
    </Button>
  );
}
