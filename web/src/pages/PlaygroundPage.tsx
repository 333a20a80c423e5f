// The practice playground, open without signing in: the interview's editor with its language servers, a
// sample program per language and a panel of practice problems. No proctoring, no service calls, nothing
// saved: every visit starts afresh with JavaScript. The language server's status shows over the editor, so a
// candidate sees whether completion is on its way.
import CloseIcon from "@mui/icons-material/Close";
import ListAltIcon from "@mui/icons-material/ListAlt";
import ListAltOutlinedIcon from "@mui/icons-material/ListAltOutlined";
import RestartAltIcon from "@mui/icons-material/RestartAlt";
import { AppBar, Box, Button, Chip, IconButton, MenuItem, Select, Toolbar, Tooltip, Typography } from "@mui/material";
import { useState } from "react";
import { useNavigate } from "react-router-dom";
import ProblemPanel from "../components/companyPractice/ProblemPanel";
import UniversalCodeEditor from "../components/editor/UniversalCodeEditor";
import { languageLabel } from "../components/playground/languageLabels";
import { getDefaultCode } from "../components/playground/SampleCode";
import type { Problem } from "../data/companies";
import { DEFAULT_SUPPORTED_LANGUAGES } from "../hooks/useLanguageManagement";

const PURPLE = "#9c27b0";

export default function PlaygroundPage() {
  const navigate = useNavigate();
  // The language hook's list, without the hook: it would read the interview's stored language.
  const languages = DEFAULT_SUPPORTED_LANGUAGES;
  const [language, setLanguage] = useState("javascript");
  const [code, setCode] = useState(() => getDefaultCode("javascript"));
  const [selectedProblem, setSelectedProblem] = useState<Problem | null>(null);
  const [showProblems, setShowProblems] = useState(false);
  const [problemPanelCollapsed, setProblemPanelCollapsed] = useState(false);

  const chooseLanguage = (next: string) => {
    setLanguage(next);
    setCode(getDefaultCode(next));
  };

  const placeholder = selectedProblem
    ? `// Solving: ${selectedProblem.title}`
    : `// Start coding in ${languageLabel(language)}...`;

  return (
    <Box sx={{ height: "100vh", display: "flex", flexDirection: "column", overflow: "hidden" }}>
      <AppBar position="static" elevation={0} sx={{ bgcolor: PURPLE, color: "#fff", boxShadow: "0 2px 8px rgba(0,0,0,0.15)" }}>
        <Toolbar variant="dense" sx={{ gap: 2 }}>
          <Typography variant="h6" component="h1" sx={{ fontWeight: 600, whiteSpace: "nowrap" }}>
            Talvoro Playground
          </Typography>
          {selectedProblem && (
            <Chip
              data-testid="selected-problem"
              label={selectedProblem.title}
              size="small"
              sx={{ maxWidth: 200, bgcolor: "rgba(255,255,255,0.2)", color: "#fff" }}
            />
          )}
          <Box sx={{ flex: 1 }} />
          <Button
            variant={showProblems ? "contained" : "outlined"}
            startIcon={showProblems ? <ListAltIcon /> : <ListAltOutlinedIcon />}
            onClick={() => setShowProblems((shown) => !shown)}
            aria-pressed={showProblems}
            sx={{
              color: showProblems ? PURPLE : "#fff",
              bgcolor: showProblems ? "#fff" : "transparent",
              borderColor: "rgba(255,255,255,0.7)",
              textTransform: "none",
              "&:hover": { bgcolor: showProblems ? "#f3e5f5" : "rgba(255,255,255,0.1)", borderColor: "#fff" },
            }}
          >
            Practice Problems
          </Button>
          <Select
            size="small"
            value={language}
            onChange={(e) => chooseLanguage(e.target.value)}
            inputProps={{ "aria-label": "Language" }}
            sx={{ minWidth: 150, bgcolor: "#fff", color: "#212121" }}
          >
            {languages.map((l) => (
              <MenuItem key={l} value={l}>
                {languageLabel(l)}
              </MenuItem>
            ))}
          </Select>
          <Tooltip title="Reset code to sample">
            <IconButton aria-label="Reset code to sample" onClick={() => setCode(getDefaultCode(language))} sx={{ color: "#fff" }}>
              <RestartAltIcon />
            </IconButton>
          </Tooltip>
          <Button
            variant="contained"
            startIcon={<CloseIcon />}
            onClick={() => navigate("/")}
            sx={{ bgcolor: "#fff", color: PURPLE, textTransform: "none", "&:hover": { bgcolor: "#f3e5f5" } }}
          >
            Exit
          </Button>
        </Toolbar>
      </AppBar>

      <Box sx={{ flex: 1, minHeight: 0, display: "flex", bgcolor: "#1e1e1e" }}>
        {showProblems && (
          <ProblemPanel
            problem={selectedProblem}
            collapsed={problemPanelCollapsed}
            onToggleCollapse={() => setProblemPanelCollapsed((c) => !c)}
            onSelectProblem={setSelectedProblem}
          />
        )}
        <Box sx={{ flex: 1, minWidth: 0, minHeight: 0, display: "flex", flexDirection: "column" }}>
          <UniversalCodeEditor
            value={code}
            onChange={setCode}
            language={language}
            height="100%"
            theme="dark"
            enableLsp
            showLanguageStatus
            placeholder={placeholder}
          />
        </Box>
      </Box>
    </Box>
  );
}
