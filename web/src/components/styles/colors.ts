import { COLORS, PHI, type ColorRole } from "../../constants/designSystem";

const { primary, secondary, success, error, warning } = COLORS;

export const colors: Record<"primary" | "secondary" | "success" | "error" | "warning" | "neutral" | "surface", ColorRole> = {
  primary,
  secondary,
  success,
  error,
  warning,
  neutral: { main: "#6b7280", light: "#9ca3af", dark: "#374151", glass: COLORS.neutral.glass },
  surface: { main: "#ffffff", light: "#fafafa", dark: "#f5f5f5", glass: `rgba(255, 255, 255, ${1 / PHI})` },
};
