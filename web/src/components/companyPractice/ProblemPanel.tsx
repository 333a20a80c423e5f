// The playground's side panel of practice problems: a chooser over the whole catalogue and the chosen
// problem's statement. It collapses sideways to a narrow strip.
import ChevronLeftIcon from "@mui/icons-material/ChevronLeft";
import ChevronRightIcon from "@mui/icons-material/ChevronRight";
import { Box, Chip, IconButton, MenuItem, Select, Tooltip, Typography } from "@mui/material";
import { useMemo } from "react";
import { getAllProblems, type Problem } from "../../data/companies";
import DifficultyBadge from "./DifficultyBadge";

export interface ProblemPanelProps {
  problem: Problem | null;
  collapsed: boolean;
  onToggleCollapse: () => void;
  onSelectProblem: (problem: Problem) => void;
}

const PANEL_SX = {
  flexShrink: 0,
  height: "100%",
  bgcolor: "#ffffff",
  color: "#212121",
  borderRight: "1px solid #e0e0e0",
  display: "flex",
  flexDirection: "column",
  overflow: "hidden",
} as const;

function ProblemDetails({ problem }: { problem: Problem }) {
  return (
    <Box>
      <Typography variant="h6" component="h2" sx={{ fontWeight: 600, mb: 1 }}>
        {problem.title}
      </Typography>
      <DifficultyBadge difficulty={problem.difficulty} size="medium" />
      <Box sx={{ display: "flex", flexWrap: "wrap", gap: 0.5, mt: 1.5 }}>
        {problem.topics.map((topic) => (
          <Chip key={topic} label={topic} size="small" sx={{ height: 22, fontSize: "0.75rem" }} />
        ))}
      </Box>

      <Typography variant="subtitle1" component="h3" sx={{ fontWeight: 600, mt: 2, mb: 0.5 }}>
        Description
      </Typography>
      <Typography variant="body2">{problem.description}</Typography>

      <Typography variant="subtitle1" component="h3" sx={{ fontWeight: 600, mt: 2, mb: 0.5 }}>
        Examples
      </Typography>
      {problem.examples.map((example, i) => (
        <Box key={i} data-testid="problem-example" sx={{ bgcolor: "#f5f5f5", borderRadius: 1, p: 1.5, mb: 1 }}>
          <Typography variant="body2" sx={{ fontWeight: 600, mb: 0.5 }}>
            Example {i + 1}:
          </Typography>
          <Box component="pre" sx={{ m: 0, fontFamily: "monospace", fontSize: "0.8125rem", whiteSpace: "pre-wrap" }}>
            {`Input: ${example.input}\nOutput: ${example.output}`}
          </Box>
          {example.explanation && (
            <Typography variant="body2" color="text.secondary" sx={{ mt: 0.5 }}>
              Explanation: {example.explanation}
            </Typography>
          )}
        </Box>
      ))}

      <Typography variant="subtitle1" component="h3" sx={{ fontWeight: 600, mt: 2, mb: 0.5 }}>
        Constraints
      </Typography>
      <Box component="ul" sx={{ m: 0, pl: 3 }}>
        {problem.constraints.map((line, i) => (
          <Typography component="li" variant="body2" key={i}>
            {line}
          </Typography>
        ))}
      </Box>
    </Box>
  );
}

export default function ProblemPanel({ problem, collapsed, onToggleCollapse, onSelectProblem }: ProblemPanelProps) {
  const problems = useMemo(getAllProblems, []);

  if (collapsed) {
    return (
      <Box
        data-testid="problem-panel"
        role="button"
        aria-label="Show practice problems"
        onClick={onToggleCollapse}
        sx={{ ...PANEL_SX, width: 50, alignItems: "center", pt: 1, cursor: "pointer" }}
      >
        <ChevronRightIcon />
      </Box>
    );
  }

  return (
    <Box data-testid="problem-panel" sx={{ ...PANEL_SX, width: { xs: "100%", sm: 400 } }}>
      <Box sx={{ p: 2, borderBottom: "1px solid #e0e0e0" }}>
        <Box sx={{ display: "flex", alignItems: "center", justifyContent: "space-between", mb: 1.5 }}>
          <Typography variant="subtitle1" component="h2" sx={{ fontWeight: 600 }}>
            Practice Problems ({problems.length})
          </Typography>
          <Tooltip title="Collapse panel">
            <IconButton size="small" onClick={onToggleCollapse} aria-label="Collapse panel">
              <ChevronLeftIcon />
            </IconButton>
          </Tooltip>
        </Box>
        <Select
          fullWidth
          size="small"
          displayEmpty
          value={problem?.id ?? ""}
          inputProps={{ "aria-label": "Practice problem" }}
          onChange={(e) => {
            const chosen = problems.find((p) => p.id === e.target.value);
            if (chosen) onSelectProblem(chosen);
          }}
        >
          <MenuItem value="" disabled>
            Select a problem...
          </MenuItem>
          {problems.map((p) => (
            <MenuItem key={p.id} value={p.id}>
              <Box sx={{ display: "flex", alignItems: "center", gap: 1, width: "100%", minWidth: 0 }}>
                <Typography noWrap variant="body2" sx={{ flex: 1, minWidth: 0 }}>
                  {p.title}
                </Typography>
                <DifficultyBadge difficulty={p.difficulty} />
              </Box>
            </MenuItem>
          ))}
        </Select>
      </Box>
      <Box sx={{ flex: 1, overflowY: "auto", p: 2 }}>
        {problem ? (
          <ProblemDetails problem={problem} />
        ) : (
          <Box sx={{ height: "100%", display: "flex", alignItems: "center", justifyContent: "center" }}>
            <Typography color="text.secondary">Select a problem to view details</Typography>
          </Box>
        )}
      </Box>
    </Box>
  );
}
