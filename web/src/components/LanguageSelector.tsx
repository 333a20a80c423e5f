// The programming-language chooser: a chip with a menu, or a drop-down.
import CodeIcon from "@mui/icons-material/Code";
import { Box, Chip, FormControl, ListItemIcon, ListItemText, Menu, MenuItem, Select, Tooltip, Typography } from "@mui/material";
import { useState } from "react";

export interface LanguageOption {
  value: string;
  label: string;
}

/** The languages offered, in display order. */
export const DEFAULT_LANGUAGE_OPTIONS: readonly LanguageOption[] = [
  { value: "javascript", label: "JavaScript" },
  { value: "typescript", label: "TypeScript" },
  { value: "python", label: "Python" },
  { value: "java", label: "Java" },
  { value: "sql", label: "SQL" },
  { value: "go", label: "Go" },
  { value: "rust", label: "Rust" },
  { value: "cpp", label: "C++" },
  { value: "csharp", label: "C#" },
  { value: "ruby", label: "Ruby" },
  { value: "php", label: "PHP" },
  { value: "swift", label: "Swift" },
  { value: "txt", label: "Plain Text" },
];

export interface LanguageSelectorProps {
  selectedLanguage: string;
  onLanguageChange: (language: string) => void;
  compact?: boolean;
  chipMode?: boolean;
  languages?: readonly LanguageOption[];
}

export default function LanguageSelector({
  selectedLanguage,
  onLanguageChange,
  compact = false,
  chipMode = false,
  languages = DEFAULT_LANGUAGE_OPTIONS,
}: LanguageSelectorProps) {
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const label = languages.find((l) => l.value === selectedLanguage)?.label ?? selectedLanguage;

  if (chipMode) {
    const choose = (value: string) => {
      setAnchor(null);
      onLanguageChange(value);
    };
    return (
      <>
        <Tooltip title="Click to change programming language">
          <Chip
            icon={<CodeIcon />}
            label={label}
            variant="outlined"
            clickable
            size={compact ? "small" : "medium"}
            onClick={(e) => setAnchor(e.currentTarget)}
            aria-haspopup="menu"
          />
        </Tooltip>
        <Menu
          anchorEl={anchor}
          open={anchor !== null}
          onClose={() => setAnchor(null)}
          anchorOrigin={{ vertical: "bottom", horizontal: "left" }}
          transformOrigin={{ vertical: "top", horizontal: "left" }}
          slotProps={{ paper: { sx: { minWidth: 140 } } }}
        >
          {languages.map((l) => {
            const selected = l.value === selectedLanguage;
            return (
              <MenuItem key={l.value} selected={selected} onClick={() => choose(l.value)}>
                <ListItemIcon>
                  <CodeIcon fontSize="small" />
                </ListItemIcon>
                <ListItemText slotProps={{ primary: { sx: { fontWeight: selected ? 700 : 400 } } }}>
                  {l.label}
                </ListItemText>
              </MenuItem>
            );
          })}
        </Menu>
      </>
    );
  }

  return (
    <Box>
      {!compact && (
        <Box sx={{ display: "flex", alignItems: "center", gap: 0.5, mb: 0.5 }}>
          <CodeIcon fontSize="small" />
          <Typography variant="body2">
            Programming Language:
          </Typography>
        </Box>
      )}
      <FormControl size="small" sx={{ minWidth: compact ? 120 : 160 }}>
        <Select
          value={selectedLanguage}
          onChange={(e) => onLanguageChange(e.target.value)}
          inputProps={{ "aria-label": "Programming language" }}
          renderValue={() => label}
        >
          {languages.map((l) => (
            <MenuItem key={l.value} value={l.value}>
              {l.label}
            </MenuItem>
          ))}
        </Select>
      </FormControl>
    </Box>
  );
}
