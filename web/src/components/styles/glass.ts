// The three glass levels of the composable styles (radii in MUI's 4 px units).
import { spacing } from "./foundations";

const level = (background: string, blur: number, border: string, borderRadius: number, boxShadow: string) => ({
  background,
  backdropFilter: `blur(${blur}px)`,
  WebkitBackdropFilter: `blur(${blur}px)`,
  border,
  borderRadius,
  boxShadow,
});

export const glass = {
  subtle: level("rgba(255, 255, 255, 0.5)", 10, "1px solid rgba(255, 255, 255, 0.15)", spacing.xs,
    "0 8px 20px rgba(0, 0, 0, 0.1)"),
  medium: level(
    "linear-gradient(135deg, rgba(255, 255, 255, 0.8), rgba(255, 255, 255, 0.7))",
    20,
    "1px solid rgba(255, 255, 255, 0.25)",
    spacing.sm,
    "0 20px 40px rgba(0, 0, 0, 0.15), 0 0 0 1px rgba(255, 255, 255, 0.1) inset",
  ),
  prominent: level(
    "linear-gradient(135deg, rgba(255, 255, 255, 0.95), rgba(255, 255, 255, 0.9))",
    30,
    "2px solid rgba(255, 255, 255, 0.3)",
    spacing.md,
    "0 30px 60px rgba(0, 0, 0, 0.25), 0 0 0 1px rgba(255, 255, 255, 0.2) inset",
  ),
} as const;
