// The card's look: a blurred backdrop over the whole window, a floating glass card, and golden-ratio motion
// (staggered reveals, pulses, the border cycle).
import type { SxProps, Theme } from "@mui/material/styles";
import { COLORS, GLASS_STYLES, KEYFRAMES, SPACING, TIMING, TYPOGRAPHY } from "../../constants/designSystem";

type Style = SxProps<Theme>;

/** Reveal delays of the title, close button, information box, field and button, in that order. */
export const REVEAL_DELAYS = [TIMING.instant, TIMING.fast, TIMING.medium, "0.6180034s", "0.8090034s"] as const;

/** Fades in rising 8 px, after the index-th reveal delay. */
export function reveal(index: number): Style {
  return {
    animation: `${KEYFRAMES.textReveal} ${TIMING.medium} ease-out both`,
    animationDelay: REVEAL_DELAYS[index],
  };
}

export const pulse: Style = { animation: `${KEYFRAMES.pulse} ${TIMING.pulse} ease-in-out infinite` };

export const backdrop: Style = {
  position: "fixed",
  inset: 0,
  zIndex: 9999,
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  background: "rgba(0,0,0,0.75)",
  backdropFilter: "blur(12px)",
  WebkitBackdropFilter: "blur(12px)",
};

export const card: Style = {
  ...GLASS_STYLES.primary,
  position: "relative",
  maxWidth: 680,
  width: "90%",
  maxHeight: "85vh",
  overflowY: "auto",
  p: SPACING.lg,
  animation: `${KEYFRAMES.float} ${TIMING.float} ease-in-out infinite, ${KEYFRAMES.borderShimmer} ${TIMING.border} ease-in-out infinite`,
};

export const header: Style = { display: "flex", alignItems: "center", gap: SPACING.sm, mb: SPACING.md };

export const title: Style = {
  flex: 1,
  fontWeight: 700,
  fontSize: TYPOGRAPHY.lg,
  color: COLORS.text.primary,
  ...(reveal(0) as object),
};

export const infoBox: Style = {
  ...GLASS_STYLES.subtle,
  p: SPACING.md,
  mb: SPACING.md,
  color: COLORS.text.secondary,
  fontSize: TYPOGRAPHY.sm,
  "& p": { m: 0, mb: SPACING.sm },
  "& p:last-child": { mb: 0 },
  ...(reveal(2) as object),
};

export const fieldFooter: Style = {
  display: "flex",
  alignItems: "center",
  justifyContent: "space-between",
  gap: SPACING.sm,
  mt: SPACING.xs,
  color: COLORS.text.hint,
  fontSize: TYPOGRAPHY.xs,
};

export const successView: Style = { textAlign: "center", py: SPACING.md, color: COLORS.text.primary };
