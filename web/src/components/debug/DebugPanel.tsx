// The debug logger's dialog: error reports, log entries and performance measurements.
import BugReportIcon from "@mui/icons-material/BugReport";
import CloseIcon from "@mui/icons-material/Close";
import DeleteIcon from "@mui/icons-material/Delete";
import DownloadIcon from "@mui/icons-material/Download";
import {
  Badge,
  Box,
  Button,
  Chip,
  Dialog,
  DialogActions,
  DialogContent,
  DialogTitle,
  IconButton,
  Tab,
  Tabs,
  Tooltip,
  Typography,
} from "@mui/material";
import { useState } from "react";
import type { DebugState } from "../../hooks/useDebugLogger";
import { ErrorsTab, filterLogs, LogsTab, PerformanceTab, type LogFilters } from "./DebugPanelTabs";

export interface DebugPanelProps {
  debugState: DebugState;
  onClose: () => void;
  onClearLogs: () => void;
  onExportLogs: () => void;
  onResolveError: (id: string) => void;
  onHideError: (id: string) => void;
  onClearAllErrors: () => void;
}

export default function DebugPanel(props: DebugPanelProps) {
  const { debugState } = props;
  const [tab, setTab] = useState(0);
  const [filters, setFilters] = useState<LogFilters>({ search: "", category: "", level: "" });

  const active = debugState.errors.filter((r) => r.isVisible && !r.isResolved);
  const visibleCount = debugState.errors.filter((r) => r.isVisible).length;
  const shown = filterLogs(debugState.logs, filters);

  return (
    <Dialog
      open={debugState.isVisible}
      onClose={props.onClose}
      maxWidth="lg"
      fullWidth
      slotProps={{ paper: { sx: { height: "80vh", maxHeight: 800 } } }}
    >
      <DialogTitle sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <BugReportIcon />
        <Typography variant="h6" component="span" sx={{ flexGrow: 1 }}>
          Debug Panel
        </Typography>
        {visibleCount > 0 && (
          <Badge badgeContent={visibleCount} color="error">
            <Chip size="small" color="error" label="Errors" />
          </Badge>
        )}
        <Tooltip title="Export Logs (Ctrl+Shift+E)">
          <IconButton onClick={props.onExportLogs} aria-label="Export Logs">
            <DownloadIcon />
          </IconButton>
        </Tooltip>
        <Tooltip title="Clear Logs">
          <IconButton onClick={props.onClearLogs} aria-label="Clear Logs">
            <DeleteIcon />
          </IconButton>
        </Tooltip>
        <Tooltip title="Close (Ctrl+Shift+D)">
          <IconButton onClick={props.onClose} aria-label="Close">
            <CloseIcon />
          </IconButton>
        </Tooltip>
      </DialogTitle>
      <Tabs value={tab} onChange={(_, v: number) => setTab(v)} sx={{ px: 3, borderBottom: 1, borderColor: "divider" }}>
        <Tab label={`Errors (${active.length})`} />
        <Tab label={`Logs (${shown.length})`} />
        <Tab label="Performance" />
      </Tabs>
      <DialogContent>
        {tab === 0 && (
          <ErrorsTab
            reports={active}
            onResolve={props.onResolveError}
            onHide={props.onHideError}
            onClearAll={props.onClearAllErrors}
          />
        )}
        {tab === 1 && <LogsTab shown={shown} categories={debugState.categories} filters={filters} onFilters={setFilters} />}
        {tab === 2 && <PerformanceTab metrics={debugState.performanceMetrics} />}
      </DialogContent>
      <DialogActions sx={{ justifyContent: "space-between", px: 3 }}>
        <Box>
          <Typography variant="caption" color="text.secondary">
            Shortcuts: Ctrl+Shift+D (toggle), Ctrl+Shift+E (export)
          </Typography>
        </Box>
        <Button onClick={props.onClose}>Close</Button>
      </DialogActions>
    </Dialog>
  );
}
