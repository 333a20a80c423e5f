// The three tabs of the debug panel: error reports, log entries and performance measurements.
import BugReportIcon from "@mui/icons-material/BugReport";
import CheckCircleIcon from "@mui/icons-material/CheckCircle";
import ErrorIcon from "@mui/icons-material/Error";
import ExpandMoreIcon from "@mui/icons-material/ExpandMore";
import InfoIcon from "@mui/icons-material/Info";
import SpeedIcon from "@mui/icons-material/Speed";
import WarningIcon from "@mui/icons-material/Warning";
import {
  Accordion,
  AccordionDetails,
  AccordionSummary,
  Box,
  Button,
  Chip,
  FormControl,
  InputLabel,
  MenuItem,
  Paper,
  Select,
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableRow,
  TextField,
  Typography,
} from "@mui/material";
import { LogLevel, performanceStats, type ErrorReport, type LogEntry, type PerformanceData } from "../../hooks/useDebugLogger";
import { toJson } from "./evidenceLog";

const json = (value: unknown) => toJson(value, 2);
const hasKeys = (value: unknown) => typeof value === "object" && value !== null && Object.keys(value).length > 0;

export function ErrorsTab(props: {
  reports: ErrorReport[];
  onResolve: (id: string) => void;
  onHide: (id: string) => void;
  onClearAll: () => void;
}) {
  const { reports } = props;
  if (reports.length === 0) {
    return (
      <Box sx={{ textAlign: "center", py: 6 }}>
        <CheckCircleIcon color="success" sx={{ fontSize: 48 }} />
        <Typography variant="h6">No Active Errors</Typography>
        <Typography color="text.secondary">
          Great! No errors are currently being reported. The system is running smoothly.
        </Typography>
      </Box>
    );
  }
  return (
    <Box>
      <Box sx={{ display: "flex", justifyContent: "space-between", alignItems: "center", mb: 1 }}>
        <Typography variant="h6">Active Errors ({reports.length})</Typography>
        <Button size="small" color="error" onClick={props.onClearAll}>
          Clear All
        </Button>
      </Box>
      {reports.map((r) => (
        <Accordion key={r.id} disableGutters>
          {/* A div, not a button: the summary holds buttons of its own, and a button may not hold another. */}
          <AccordionSummary component="div" expandIcon={<ExpandMoreIcon />}>
            <Box sx={{ display: "flex", alignItems: "center", gap: 1, width: "100%" }}>
              <ErrorIcon color="error" fontSize="small" />
              <Box sx={{ flexGrow: 1 }}>
                <Typography sx={{ fontWeight: 600 }}>
                  [{r.category}] {r.error.message}
                </Typography>
                <Typography variant="caption" color="text.secondary">
                  {new Date(r.timestamp).toLocaleString()}
                </Typography>
              </Box>
              {/* Buttons inside the summary: a click on them does not fold the item. */}
              <Button size="small" onClick={(e) => (e.stopPropagation(), props.onResolve(r.id))}>
                Resolve
              </Button>
              <Button size="small" onClick={(e) => (e.stopPropagation(), props.onHide(r.id))}>
                Hide
              </Button>
            </Box>
          </AccordionSummary>
          <AccordionDetails>
            <Typography variant="subtitle2">Stack Trace:</Typography>
            <Box component="pre" sx={{ fontSize: 12, whiteSpace: "pre-wrap", m: 0, mb: 1 }}>
              {r.error.stack || "No stack trace available"}
            </Box>
            {hasKeys(r.context) && (
              <>
                <Typography variant="subtitle2">Context:</Typography>
                <Box component="pre" sx={{ fontSize: 12, whiteSpace: "pre-wrap", m: 0 }}>
                  {json(r.context)}
                </Box>
              </>
            )}
          </AccordionDetails>
        </Accordion>
      ))}
    </Box>
  );
}

const LEVEL_LOOK = {
  [LogLevel.DEBUG]: { icon: <BugReportIcon fontSize="small" color="disabled" />, color: "text.secondary" },
  [LogLevel.INFO]: { icon: <InfoIcon fontSize="small" color="info" />, color: "info.main" },
  [LogLevel.WARN]: { icon: <WarningIcon fontSize="small" color="warning" />, color: "warning.main" },
  [LogLevel.ERROR]: { icon: <ErrorIcon fontSize="small" color="error" />, color: "error.main" },
};

export interface LogFilters {
  search: string;
  category: string;
  level: "" | LogLevel;
}

/** The search over all entries, then the category, then the level; the last 100 of the result. */
export function filterLogs(logs: LogEntry[], f: LogFilters): LogEntry[] {
  const q = f.search.toLowerCase();
  return logs
    .filter((l) => q === "" || l.message.toLowerCase().includes(q) || l.category.toLowerCase().includes(q))
    .filter((l) => f.category === "" || l.category === f.category)
    .filter((l) => f.level === "" || l.level === f.level)
    .slice(-100);
}

export function LogsTab(props: {
  shown: LogEntry[];
  categories: string[];
  filters: LogFilters;
  onFilters: (f: LogFilters) => void;
}) {
  const { filters, onFilters } = props;
  return (
    <Box>
      <Box sx={{ display: "flex", gap: 2, mb: 2 }}>
        <TextField
          size="small"
          label="Search logs"
          value={filters.search}
          onChange={(e) => onFilters({ ...filters, search: e.target.value })}
          sx={{ flexGrow: 1 }}
        />
        <FormControl size="small" sx={{ minWidth: 160 }}>
          <InputLabel id="debug-category">Category</InputLabel>
          <Select
            labelId="debug-category"
            label="Category"
            value={filters.category}
            displayEmpty
            onChange={(e) => onFilters({ ...filters, category: e.target.value })}
          >
            <MenuItem value="">All Categories</MenuItem>
            {props.categories.map((c) => (
              <MenuItem key={c} value={c}>
                {c}
              </MenuItem>
            ))}
          </Select>
        </FormControl>
        <FormControl size="small" sx={{ minWidth: 140 }}>
          <InputLabel id="debug-level">Level</InputLabel>
          <Select
            labelId="debug-level"
            label="Level"
            value={filters.level === "" ? "" : String(filters.level)}
            displayEmpty
            onChange={(e) => onFilters({ ...filters, level: e.target.value === "" ? "" : (Number(e.target.value) as LogLevel) })}
          >
            <MenuItem value="">All Levels</MenuItem>
            <MenuItem value={String(LogLevel.DEBUG)}>Debug</MenuItem>
            <MenuItem value={String(LogLevel.INFO)}>Info</MenuItem>
            <MenuItem value={String(LogLevel.WARN)}>Warning</MenuItem>
            <MenuItem value={String(LogLevel.ERROR)}>Error</MenuItem>
          </Select>
        </FormControl>
      </Box>
      {props.shown.length === 0 ? (
        <Typography color="text.secondary" sx={{ textAlign: "center", py: 4 }}>
          No logs match the current filters
        </Typography>
      ) : (
        props.shown.map((l, i) => (
          <Paper key={i} variant="outlined" sx={{ p: 1, mb: 1 }} data-testid="debug-log-entry">
            <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
              {LEVEL_LOOK[l.level].icon}
              <Chip size="small" label={l.category} />
              <Typography sx={{ color: LEVEL_LOOK[l.level].color, flexGrow: 1 }}>{l.message}</Typography>
              <Typography variant="caption" color="text.secondary">
                {new Date(l.timestamp).toLocaleTimeString()}
              </Typography>
            </Box>
            {l.context !== undefined && (
              <Box component="pre" sx={{ fontSize: 12, maxHeight: 100, overflow: "auto", m: 0, mt: 0.5 }}>
                {json(l.context)}
              </Box>
            )}
          </Paper>
        ))
      )}
    </Box>
  );
}

const durationColor = (ms: number) => (ms > 100 ? "error.main" : ms > 50 ? "warning.main" : "success.main");

export function PerformanceTab({ metrics }: { metrics: PerformanceData[] }) {
  const stats = performanceStats(metrics);
  if (!stats) {
    return (
      <Box sx={{ textAlign: "center", py: 6 }}>
        <SpeedIcon color="disabled" sx={{ fontSize: 48 }} />
        <Typography variant="h6">Performance Monitoring</Typography>
        <Typography color="text.secondary">Performance data will appear here once operations are tracked.</Typography>
        <Typography color="text.secondary">Use the debug logger's performance timing methods to collect data.</Typography>
      </Box>
    );
  }
  const figures = [
    ["Total Operations", String(stats.totalOperations)],
    ["Average Duration", `${stats.avgDuration}ms`],
    ["Fastest", `${stats.minDuration}ms (${stats.fastestOperation.operation})`],
    ["Slowest", `${stats.maxDuration}ms (${stats.slowestOperation.operation})`],
  ];
  return (
    <Box>
      <Typography variant="h6">Performance Statistics</Typography>
      <Box sx={{ display: "flex", gap: 2, my: 1 }}>
        {figures.map(([label, value]) => (
          <Paper key={label} variant="outlined" sx={{ p: 1.5, flex: 1 }}>
            <Typography variant="caption" color="text.secondary">
              {label}
            </Typography>
            <Typography sx={{ fontWeight: 600 }}>{value}</Typography>
          </Paper>
        ))}
      </Box>
      <Typography variant="h6">Recent Operations</Typography>
      <Table size="small">
        <TableHead>
          <TableRow>
            <TableCell>Operation</TableCell>
            <TableCell>Duration (ms)</TableCell>
            <TableCell>Memory (MB)</TableCell>
            <TableCell>Timestamp</TableCell>
          </TableRow>
        </TableHead>
        <TableBody>
          {metrics
            .slice(-20)
            .reverse()
            .map((m, i) => (
              <TableRow key={i}>
                <TableCell>{m.operation}</TableCell>
                <TableCell sx={{ color: durationColor(m.duration) }}>{m.duration.toFixed(2)}</TableCell>
                <TableCell>{m.memory === undefined ? "N/A" : (m.memory / 1_048_576).toFixed(1)}</TableCell>
                <TableCell>{new Date(performance.timeOrigin + m.startTime).toLocaleTimeString()}</TableCell>
              </TableRow>
            ))}
        </TableBody>
      </Table>
    </Box>
  );
}
