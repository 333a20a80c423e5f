// The look the camera and screen previews share: the picture's frame and the status line that can be clicked.
import type { SxProps, Theme } from "@mui/material/styles";
import { COLORS, PHI, TYPOGRAPHY } from "../constants/designSystem";

/** The picture's frame; the caller adds its width and height. */
export const pictureFrameSx = {
  position: "relative",
  overflow: "hidden",
  backgroundColor: COLORS.gray[900],
  border: `2px solid ${COLORS.success.main}`,
  boxShadow: "0 4px 12px rgba(0, 0, 0, 0.15)",
  borderRadius: PHI / 2,
} as const;

export const statusTextSx = { fontSize: TYPOGRAPHY.sm, fontWeight: 600 } as const;

export const hintSx = { fontSize: TYPOGRAPHY.xs, color: COLORS.gray[600] } as const;

/** The status line; when clickable it underlines and lifts by 1 px on hover. */
export function statusLineSx(clickable: boolean, highlighted = false): SxProps<Theme> {
  return {
    display: "flex",
    alignItems: "center",
    gap: 1,
    transition: "transform 0.15s ease, background-color 0.15s ease",
    ...(clickable && {
      cursor: "pointer",
      "&:hover": {
        textDecoration: "underline",
        transform: "translateY(-1px)",
        ...(highlighted && { backgroundColor: "rgba(33, 150, 243, 0.08)", borderRadius: 1, px: 1, py: 0.5 }),
      },
    }),
  };
}
