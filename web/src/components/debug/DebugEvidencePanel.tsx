// A floating developer box: the evidence services' state every 2 s and the console lines marked
// "[EVIDENCE_DEBUG]". Console capture and polling run only while it is visible.
import CheckCircleIcon from "@mui/icons-material/CheckCircle";
import ErrorIcon from "@mui/icons-material/Error";
import ExpandMoreIcon from "@mui/icons-material/ExpandMore";
import WarningIcon from "@mui/icons-material/Warning";
import { Accordion, AccordionDetails, AccordionSummary, Alert, Badge, Box, Button, Chip, Typography } from "@mui/material";
import { useCallback, useEffect, useRef, useState } from "react";
import { downloadTextFile } from "../../utils/downloadFile";
import {
  KEPT_LINES,
  detailSummary,
  parseEvidenceLine,
  readServiceStatuses,
  toJson,
  type CapturedLevel,
  type CapturedLine,
  type EvidenceSources,
  type ServiceStatus,
} from "./evidenceLog";
import { defaultEvidenceSources } from "./evidenceSources";

export const POLL_INTERVAL_MS = 2_000;

export interface DebugEvidencePanelProps {
  isVisible: boolean;
  onClose: () => void;
  sources?: EvidenceSources;
}

const STATUS_LOOK = {
  active: { icon: <CheckCircleIcon fontSize="small" sx={{ color: "#4caf50" }} />, color: "success" },
  error: { icon: <ErrorIcon fontSize="small" sx={{ color: "#f44336" }} />, color: "error" },
  inactive: { icon: <WarningIcon fontSize="small" sx={{ color: "#ff9800" }} />, color: "warning" },
} as const;

const SEVERITY = { error: "error", warn: "warning", log: "info" } as const;

const darkAccordion = { bgcolor: "transparent", color: "white", border: "1px solid #333", mt: 1 };

function useConsoleCapture(enabled: boolean, onLines: (lines: CapturedLine[]) => void) {
  useEffect(() => {
    if (!enabled) return;
    const levels: CapturedLevel[] = ["log", "warn", "error"];
    const original = { log: console.log, warn: console.warn, error: console.error };
    let pending: CapturedLine[] = [];
    let live = true;
    for (const level of levels) {
      console[level] = (...args: unknown[]) => {
        original[level].apply(console, args);
        const line = parseEvidenceLine(level, args);
        if (!line) return;
        // Console calls come from anywhere, also from inside another component's render: state changes later.
        if (pending.length === 0) {
          queueMicrotask(() => {
            const batch = pending;
            pending = [];
            if (live) onLines(batch);
          });
        }
        pending.push(line);
      };
    }
    return () => {
      live = false;
      console.log = original.log;
      console.warn = original.warn;
      console.error = original.error;
    };
  }, [enabled, onLines]);
}

export default function DebugEvidencePanel({ isVisible, onClose, sources = defaultEvidenceSources }: DebugEvidencePanelProps) {
  const [services, setServices] = useState<ServiceStatus[]>([]);
  const [lines, setLines] = useState<CapturedLine[]>([]);
  const sourcesRef = useRef(sources);
  sourcesRef.current = sources;
  const visibleRef = useRef(isVisible);
  visibleRef.current = isVisible;

  const addLines = useCallback((batch: CapturedLine[]) => setLines((l) => [...l, ...batch].slice(-KEPT_LINES)), []);
  useConsoleCapture(isVisible, addLines);

  const refresh = useCallback(() => {
    void readServiceStatuses(sourcesRef.current).then((s) => {
      if (visibleRef.current) setServices(s);
    });
  }, []);

  useEffect(() => {
    if (!isVisible) return;
    refresh();
    const timer = setInterval(refresh, POLL_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [isVisible, refresh]);

  if (!isVisible) return null;

  const active = services.filter((s) => s.status === "active").length;
  const errorLines = lines.filter((l) => l.level === "error").length;

  const exportState = () => {
    const text = JSON.stringify({ timestamp: new Date().toISOString(), services, debugLogs: lines.slice(-50) }, null, 2);
    downloadTextFile(text, `evidence-debug-${Date.now()}.json`, "application/json");
  };

  return (
    <Box
      data-testid="evidence-debug-panel"
      sx={{
        position: "fixed",
        top: 20,
        right: 20,
        width: 600,
        maxHeight: "80vh",
        overflowY: "auto",
        zIndex: 9999,
        bgcolor: "rgba(0, 0, 0, 0.95)",
        color: "white",
        border: "1px solid #333",
        borderRadius: 1,
        p: 2,
      }}
    >
      <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <Typography variant="h6" sx={{ flexGrow: 1 }}>
          Evidence Debug Panel
        </Typography>
        <Button size="small" variant="outlined" onClick={refresh}>
          Refresh
        </Button>
        <Button size="small" variant="outlined" onClick={exportState}>
          Export
        </Button>
        <Button size="small" variant="outlined" color="error" onClick={onClose}>
          Close
        </Button>
      </Box>

      <Accordion defaultExpanded disableGutters sx={darkAccordion}>
        <AccordionSummary expandIcon={<ExpandMoreIcon sx={{ color: "white" }} />}>
          <Typography sx={{ flexGrow: 1 }}>Service Status</Typography>
          <Badge badgeContent={active} color="success" showZero sx={{ mr: 2 }}>
            <Chip size="small" label={`${services.length} services`} sx={{ color: "white" }} variant="outlined" />
          </Badge>
        </AccordionSummary>
        <AccordionDetails>
          {services.map((s) => (
            <Box key={s.name} data-testid="evidence-service" sx={{ display: "flex", alignItems: "center", gap: 1, mb: 1 }}>
              {STATUS_LOOK[s.status].icon}
              <Box sx={{ flexGrow: 1 }}>
                <Typography variant="body2" sx={{ fontWeight: 600 }}>
                  {s.name}
                </Typography>
                <Typography variant="caption" sx={{ color: "#bbb" }}>
                  {detailSummary(s.details)}
                </Typography>
              </Box>
              <Chip size="small" label={s.status} color={STATUS_LOOK[s.status].color} />
            </Box>
          ))}
        </AccordionDetails>
      </Accordion>

      <Accordion disableGutters sx={darkAccordion}>
        <AccordionSummary expandIcon={<ExpandMoreIcon sx={{ color: "white" }} />}>
          <Typography sx={{ flexGrow: 1 }}>Debug Logs</Typography>
          <Badge badgeContent={errorLines} color="error" sx={{ mr: 2 }}>
            <Badge badgeContent={lines.length} color="primary">
              <Chip size="small" label="Live logs" sx={{ color: "white" }} variant="outlined" />
            </Badge>
          </Badge>
        </AccordionSummary>
        <AccordionDetails>
          <Box sx={{ display: "flex", alignItems: "center", gap: 1, mb: 1 }}>
            <Button size="small" onClick={() => setLines([])}>
              Clear Logs
            </Button>
            <Typography variant="caption">{lines.length} messages</Typography>
          </Box>
          {lines.length === 0 ? (
            <Typography variant="body2" sx={{ color: "#bbb" }}>
              No debug logs captured yet. Evidence debug messages will appear here.
            </Typography>
          ) : (
            lines.slice(-20).map((l, i) => (
              <Alert key={i} severity={SEVERITY[l.level]} sx={{ mb: 0.5, py: 0 }} data-testid="evidence-line">
                <Typography variant="caption" sx={{ display: "block", fontWeight: 600 }}>
                  [{new Date(l.timestamp).toLocaleTimeString()}] [{l.category}]
                </Typography>
                <Typography variant="body2">{l.message}</Typography>
                {l.data !== undefined && (
                  <Box component="pre" sx={{ fontSize: 11, m: 0, whiteSpace: "pre-wrap" }}>
                    {toJson(l.data, 2)}
                  </Box>
                )}
              </Alert>
            ))
          )}
        </AccordionDetails>
      </Accordion>

      <Box sx={{ mt: 2, color: "#bbb" }}>
        <Typography variant="caption" sx={{ display: "block" }}>
          {`Active Services: ${active}/${services.length} • Error Logs: ${errorLines} • Total Logs: ${lines.length}`}
        </Typography>
        <Typography variant="caption" sx={{ display: "block" }}>
          Auto-refresh every 2s • Logs capture [EVIDENCE_DEBUG] messages
        </Typography>
      </Box>
    </Box>
  );
}
