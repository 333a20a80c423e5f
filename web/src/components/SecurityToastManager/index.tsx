// The warning toasts of detected violations, stacked in the top-right corner, each offering the candidate an
// explanation for ten minutes unless the throttling says the violation will not be filed.
import { Alert, AlertTitle, Box, Button } from "@mui/material";
import { useCallback, useEffect, useRef, useState } from "react";
import { COLORS } from "../../constants/designSystem";
import { clientThrottlingService } from "../../services/ClientThrottlingService";
import { unifiedEvidenceService } from "../../services/UnifiedEvidenceService";
import { violationExplanationService } from "../../services/violationExplanationService";
import {
  MAX_TOAST_QUEUE,
  TOAST_DURATION,
  messageFor,
  type SecurityToast,
  type ToastQueueItem,
} from "../../types/toastTypes";

const TAG = "[SECURITY_TOAST]";

export interface ToastManagerDeps {
  throttling: Pick<typeof clientThrottlingService, "isRoutineMonitoring" | "canUploadViolation" | "canShowExplanation">;
  /** The interview the evidence service holds now. */
  currentInterviewUuid: () => string | null;
  explanations: Pick<typeof violationExplanationService, "createPendingExplanation" | "isExplanationAvailable">;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

const defaultDeps: ToastManagerDeps = {
  throttling: clientThrottlingService,
  currentInterviewUuid: () => unifiedEvidenceService.uuidManager.currentInterviewUuid,
  explanations: violationExplanationService,
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export interface SecurityToastManagerProps {
  onExplanationRequest: (violationId: string, violationType: string) => void;
  deps?: Partial<ToastManagerDeps>;
}

function throttleState(deps: ToastManagerDeps, type: string, evidence: unknown) {
  try {
    const uuid = deps.currentInterviewUuid();
    if (!uuid) return { throttled: false, canExplain: false };
    const metadata = evidence && typeof evidence === "object" ? (evidence as Record<string, unknown>) : undefined;
    const routine = deps.throttling.isRoutineMonitoring(type, metadata);
    const allowed = deps.throttling.canUploadViolation(uuid, routine).allowed;
    const canExplain = deps.throttling.canShowExplanation(uuid, routine);
    console.log(`${TAG} Throttle check - Type: ${type}, routine: ${routine}, upload allowed: ${allowed}, explanation: ${canExplain}`);
    return { throttled: !allowed, canExplain };
  } catch (e) {
    console.error(`${TAG} Error determining throttle status:`, e instanceof Error ? e.message : e);
    return { throttled: false, canExplain: false };
  }
}

function buildToast(detail: Record<string, unknown>, canExplain: boolean): SecurityToast {
  const type = String(detail.type);
  const row = messageFor(type);
  if (!row) console.warn("Unknown violation type:", type);
  const description = typeof detail.description === "string" ? detail.description : "";
  return {
    id: String(detail.violationId),
    violationType: type,
    timestamp: typeof detail.timestamp === "number" ? detail.timestamp : Date.now(),
    icon: row?.icon ?? "⚠️",
    title: row?.title ?? "Security violation detected",
    description: row?.description ?? (description || "Please review your actions"),
    canExplain,
  };
}

export default function SecurityToastManager({ onExplanationRequest, deps: given }: SecurityToastManagerProps) {
  const depsRef = useRef<ToastManagerDeps>({ ...defaultDeps, ...given });
  // the queue lives in a ref so that timers and events see the current one; the state only redraws
  const queue = useRef<ToastQueueItem[]>([]);
  const [toasts, setToasts] = useState<SecurityToast[]>([]);
  const publish = () => setToasts(queue.current.map((item) => item.toast));

  const remove = useCallback((id: string) => {
    const item = queue.current.find((q) => q.toast.id === id);
    if (!item) return;
    depsRef.current.clearTimeout(item.timeoutId);
    queue.current = queue.current.filter((q) => q !== item);
    publish();
  }, []);

  useEffect(() => {
    const deps = depsRef.current;
    const onViolation = (event: Event) => {
      const detail = (event as CustomEvent).detail;
      if (!detail || typeof detail !== "object" || !detail.type || !detail.violationId) return;
      const { throttled, canExplain } = throttleState(deps, String(detail.type), detail.evidence);
      if (throttled) {
        console.log(`${TAG} Skipping throttled violation display`);
        return;
      }
      const toast = buildToast(detail, canExplain);
      // the same identifier twice replaces its toast rather than stacking a twin
      const existing = queue.current.find((q) => q.toast.id === toast.id);
      if (existing) {
        deps.clearTimeout(existing.timeoutId);
        queue.current = queue.current.filter((q) => q !== existing);
      }
      while (queue.current.length >= MAX_TOAST_QUEUE) {
        const oldest = queue.current.shift()!;
        deps.clearTimeout(oldest.timeoutId);
      }
      const timeoutId = deps.setTimeout(() => remove(toast.id), TOAST_DURATION);
      queue.current = [...queue.current, { toast, timeoutId }];
      publish();
      deps.explanations.createPendingExplanation(toast.id, toast.violationType);
    };
    document.addEventListener("securityViolation", onViolation);
    return () => {
      document.removeEventListener("securityViolation", onViolation);
      for (const item of queue.current) deps.clearTimeout(item.timeoutId);
      queue.current = [];
    };
  }, [remove]);

  const explain = (toast: SecurityToast) => {
    if (depsRef.current.explanations.isExplanationAvailable(toast.id)) onExplanationRequest(toast.id, toast.violationType);
    else console.warn("Explanation no longer available for violation:", toast.id);
  };

  return (
    <>
      {toasts.map((toast, i) => (
        <Box
          key={toast.id}
          data-testid="security-toast"
          sx={{ position: "fixed", top: `${24 + 80 * i}px`, right: "24px", zIndex: 9999, width: "320px" }}
        >
          <Alert
            severity="warning"
            variant="filled"
            onClose={() => remove(toast.id)}
            slotProps={{ closeButton: { "aria-label": "close" } }}
            sx={{ width: "320px", bgcolor: COLORS.warning.main }}
          >
            <AlertTitle>
              {toast.icon} {toast.title}
            </AlertTitle>
            {toast.description}
            {toast.canExplain && (
              <Box sx={{ display: "flex", gap: 1, mt: 1 }}>
                <Button size="small" variant="outlined" color="inherit" onClick={() => explain(toast)}>
                  Add explanation
                </Button>
                <Button size="small" color="inherit" onClick={() => remove(toast.id)}>
                  Dismiss
                </Button>
              </Box>
            )}
          </Alert>
        </Box>
      ))}
    </>
  );
}
