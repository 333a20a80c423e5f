// The interface's render-error boundary: replaces a failed subtree with a recovery screen that says what kind
// of error it was, offers three retries for the boundary's lifetime, a way home and a copy of the details.
// Only errors thrown while rendering reach it; event handlers and asynchronous work report their own.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { messageOf } from "../../utils/errorMessage";
import { classifyError, makeErrorId, severityOf, type BoundaryLevel, type ErrorType } from "./classify";
import { RecoveryScreen, RetryingScreen } from "./screens";

export type { BoundaryLevel, ErrorType } from "./classify";

export interface ErrorBoundaryProps {
  children?: ReactNode;
  fallback?: ReactNode;
  level?: BoundaryLevel;
  onRetry?: () => void;
  onNavigateHome?: () => void;
  onError?: (error: Error, errorInfo: ErrorInfo, errorId: string) => void;
}

export interface ErrorBoundaryState {
  hasError: boolean;
  error: Error | null;
  errorInfo: ErrorInfo | null;
  errorId: string;
  showDetails: boolean;
  isRetrying: boolean;
  errorType: ErrorType;
}

const RETRY_DELAY_MS = 1500;

const CLEAR: ErrorBoundaryState = {
  hasError: false,
  error: null,
  errorInfo: null,
  errorId: "",
  showDetails: false,
  isRetrying: false,
  errorType: "unknown",
};

// Anything may be thrown; the screens and the callbacks get an Error.
function asError(thrown: unknown): Error {
  return thrown instanceof Error ? thrown : new Error(messageOf(thrown));
}

export default class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  // Counted over the boundary's lifetime: a new error after a retry does not bring retries back.
  retryCount = 0;
  readonly maxRetries = 3;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;

  override state: ErrorBoundaryState = CLEAR;

  static getDerivedStateFromError(thrown: unknown): Partial<ErrorBoundaryState> {
    return {
      hasError: true,
      error: asError(thrown),
      errorId: makeErrorId(),
      errorType: classifyError(thrown),
      showDetails: false,
      isRetrying: false,
    };
  }

  override componentDidCatch(thrown: unknown, errorInfo: ErrorInfo): void {
    const error = this.state.error ?? asError(thrown);
    const { errorId } = this.state;
    const { level } = this.props;
    this.setState({ errorInfo });
    console.error("[ErrorBoundary] Caught error:", {
      error: error.message,
      stack: error.stack,
      componentStack: errorInfo.componentStack,
      errorId,
      level,
      retryCount: this.retryCount,
    });
    try {
      this.props.onError?.(error, errorInfo, errorId);
    } catch (e) {
      console.error("[ErrorBoundary] onError failed:", e);
    }
    // Prepared for a future error service; it goes nowhere else today.
    console.log("[ErrorBoundary] Error report prepared:", {
      message: error.message,
      stack: error.stack,
      componentStack: errorInfo.componentStack,
      errorId,
      level,
      timestamp: new Date().toISOString(),
      userAgent: navigator.userAgent,
      url: window.location.href,
      retryCount: this.retryCount,
    });
  }

  override componentWillUnmount(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  handleRetry = (): void => {
    if (this.retryCount >= this.maxRetries || this.retryTimer !== null) return;
    this.retryCount += 1;
    console.log(`[ErrorBoundary] Retry attempt ${this.retryCount}/${this.maxRetries}`);
    this.setState({ isRetrying: true });
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.setState(CLEAR);
      this.props.onRetry?.();
    }, RETRY_DELAY_MS);
  };

  handleNavigateHome = (): void => {
    if (this.props.onNavigateHome) this.props.onNavigateHome();
    else window.location.reload();
  };

  copyErrorDetails = async (): Promise<void> => {
    const text = JSON.stringify(
      {
        errorId: this.state.errorId,
        message: this.state.error?.message,
        timestamp: new Date().toISOString(),
        level: this.props.level ?? "component",
      },
      null,
      2,
    );
    try {
      await navigator.clipboard.writeText(text);
      console.log("[ErrorBoundary] Error details copied to clipboard");
    } catch (e) {
      console.error("[ErrorBoundary] Failed to copy error details:", e);
    }
  };

  toggleDetails = (): void => {
    this.setState((s) => ({ showDetails: !s.showDetails }));
  };

  override render(): ReactNode {
    const { hasError, error, errorType, isRetrying, errorId, showDetails } = this.state;
    if (!hasError) return this.props.children;
    if (this.props.fallback !== undefined) return this.props.fallback;
    if (isRetrying) return <RetryingScreen type={errorType} />;
    return (
      <RecoveryScreen
        type={errorType}
        level={this.props.level}
        severity={severityOf(this.props.level)}
        errorId={errorId}
        errorMessage={error?.message ?? ""}
        stack={error?.stack}
        retriesLeft={this.maxRetries - this.retryCount}
        retryCount={this.retryCount}
        showDetails={showDetails}
        onRetry={this.handleRetry}
        onHome={this.handleNavigateHome}
        onCopy={() => void this.copyErrorDetails()}
        onToggleDetails={this.toggleDetails}
      />
    );
  }
}
