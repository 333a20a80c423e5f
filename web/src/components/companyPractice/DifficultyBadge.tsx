// A practice problem's difficulty as a coloured chip.
import { Chip } from "@mui/material";
import type { Difficulty } from "../../data/companies";

export const DIFFICULTY_COLOURS: Record<Difficulty, { background: string; text: string; border: string }> = {
  EASY: { background: "#e8f5e9", text: "#2e7d32", border: "#4caf50" },
  MEDIUM: { background: "#fff3e0", text: "#e65100", border: "#ff9800" },
  HARD: { background: "#ffebee", text: "#c62828", border: "#f44336" },
};

export interface DifficultyBadgeProps {
  difficulty: Difficulty;
  size?: "small" | "medium";
}

export default function DifficultyBadge({ difficulty, size = "small" }: DifficultyBadgeProps) {
  const colours = DIFFICULTY_COLOURS[difficulty];
  return (
    <Chip
      label={difficulty}
      size={size}
      sx={{
        fontWeight: 600,
        fontSize: "0.75rem",
        height: 24,
        bgcolor: colours.background,
        color: colours.text,
        // The border colour at alpha 0x30 (about 19 %).
        border: `1px solid ${colours.border}30`,
      }}
    />
  );
}
