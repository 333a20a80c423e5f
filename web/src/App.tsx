// The shell: the application-level error boundary, the user record and the routes between the screens.
import { Suspense, lazy, useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from "react";
import { MemoryRouter, Navigate, Route, Routes, useNavigate, type NavigateFunction } from "react-router-dom";
import ErrorBoundary from "./components/ErrorBoundary";
import { UserContext, type ProtocolData, type ValidatedUser } from "./contexts/UserContext";
import { isInApp, listen } from "./platform/native";
import { autoUpdaterService } from "./services/AutoUpdaterService";
import { globalCleanupManager } from "./services/GlobalCleanupManager";
import { isUuid } from "./utils/uuid";

const Login = lazy(() => import("./pages/Login"));
const InterviewPage = lazy(() => import("./pages/InterviewPage"));
const PlaygroundPage = lazy(() => import("./pages/PlaygroundPage"));

// Today's router behaviour, stated so that it does not warn about v7 at every start: a screen whose code is
// still loading shows the empty fallback, not the previous screen.
const ROUTER_FUTURE = { v7_startTransition: false, v7_relativeSplatPath: false } as const;

const USER_KEY = "interviewUser";
const PENDING_INTERVIEW_KEY = "pendingInterview";

/** Starts the interface afresh: no session storage, a reload (which runs the unload clean-up) back to "/". */
export function handleAppRestart(): void {
  sessionStorage.clear();
  window.location.reload();
}

function isUserRecord(value: unknown): value is ValidatedUser {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// The UUID of an interview link goes into request paths and the access-code field: it is taken only when it
// is a UUID; anything else changes nothing, like a wrong type.
function interviewUuidOf(data: unknown): string | null {
  if (typeof data !== "object" || data === null) return null;
  const { type, uuid } = data as Partial<ProtocolData>;
  return type === "interview" && isUuid(uuid) ? uuid : null;
}

// One "protocol-url" subscription at a time, made again whenever the sign-in state changes. `listen` answers
// its unlisten function asynchronously: a subscription cleaned up before that (a quick change of the record,
// StrictMode's second mount) is removed as soon as it arrives.
function useProtocolUrlListener(validatedUser: ValidatedUser | null, navigate: MutableRefObject<NavigateFunction>) {
  useEffect(() => {
    if (!isInApp()) return;
    let active = true;
    let unlisten: (() => void) | null = null;
    listen<unknown>("protocol-url", (event) => {
      console.log("Received protocol URL data:", event.payload);
      const uuid = interviewUuidOf(event.payload);
      if (uuid === null) return;
      if (validatedUser) {
        navigate.current("/interview", { state: { interviewUuid: uuid } });
      } else {
        sessionStorage.setItem(PENDING_INTERVIEW_KEY, uuid);
        navigate.current("/");
      }
    }).then(
      (fn) => {
        if (active) unlisten = fn;
        else fn();
      },
      (error: unknown) => console.error("[App] ❌ Could not listen for protocol URLs:", error),
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [validatedUser, navigate]);
}

function AppContent({ validatedUser }: { validatedUser: ValidatedUser | null }) {
  // The router's navigate changes with every location; the effects below follow the user record only.
  const navigate = useNavigate();
  const navigateRef = useRef<NavigateFunction>(navigate);
  navigateRef.current = navigate;

  useProtocolUrlListener(validatedUser, navigateRef);

  // An interview link that came before the sign-in opens once the candidate is signed in.
  useEffect(() => {
    if (!validatedUser) return;
    const pending = sessionStorage.getItem(PENDING_INTERVIEW_KEY);
    if (!pending) return;
    console.log("Processing pending interview:", pending);
    sessionStorage.removeItem(PENDING_INTERVIEW_KEY);
    navigateRef.current("/interview", { state: { interviewUuid: pending } });
  }, [validatedUser]);

  return (
    <Suspense fallback={null}>
      <Routes>
        <Route path="/" element={<Login />} />
        <Route path="/interview" element={validatedUser ? <InterviewPage /> : <Navigate to="/" replace />} />
        <Route path="/playground" element={<PlaygroundPage />} />
      </Routes>
    </Suspense>
  );
}

export default function App() {
  const [validatedUser, setValidatedUser] = useState<ValidatedUser | null>(null);

  const setValidatedUserWithStorage = useCallback((user: ValidatedUser | null) => {
    try {
      if (user) sessionStorage.setItem(USER_KEY, JSON.stringify(user));
      else sessionStorage.removeItem(USER_KEY);
    } catch (error) {
      console.error("[App] ❌ Could not store user data:", error);
    }
    setValidatedUser(user);
  }, []);

  // Restore the record of this webview session; the state is set directly, the stored text stays as it is.
  useEffect(() => {
    const stored = sessionStorage.getItem(USER_KEY);
    if (stored === null) return;
    try {
      const parsed: unknown = JSON.parse(stored);
      if (!isUserRecord(parsed)) throw new TypeError("the stored value is not a user record");
      setValidatedUser(parsed);
    } catch (error) {
      console.error("Failed to parse user data:", error);
      sessionStorage.removeItem(USER_KEY);
    }
  }, []);

  // Self-update: started without waiting for its first check; stopped when App goes away.
  useEffect(() => {
    autoUpdaterService.initialize().catch((error: unknown) => console.error("Auto-updater init failed:", error));
    return () => autoUpdaterService.destroy();
  }, []);

  useEffect(() => {
    const onBeforeUnload = () => {
      console.log("[App] beforeunload event triggered - performing cleanup");
      // Started, not awaited: the page cannot hold its unload for asynchronous work.
      globalCleanupManager.performCleanup().then(
        () => console.log("[App] ✅ All cleanup completed successfully"),
        (error: unknown) => console.error("[App] ❌ Cleanup error:", error),
      );
    };
    const onUnload = () => {
      console.log("[App] unload event triggered - final cleanup attempt");
      console.log("[App] Registered services at unload:", globalCleanupManager.getRegisteredServices());
    };
    window.addEventListener("beforeunload", onBeforeUnload);
    window.addEventListener("unload", onUnload);
    return () => {
      window.removeEventListener("beforeunload", onBeforeUnload);
      window.removeEventListener("unload", onUnload);
    };
  }, []);

  const context = useMemo(
    () => ({ validatedUser, setValidatedUser: setValidatedUserWithStorage }),
    [validatedUser, setValidatedUserWithStorage],
  );

  return (
    <ErrorBoundary level="app" onNavigateHome={handleAppRestart}>
      <UserContext.Provider value={context}>
        <MemoryRouter future={ROUTER_FUTURE}>
          <AppContent validatedUser={validatedUser} />
        </MemoryRouter>
      </UserContext.Provider>
    </ErrorBoundary>
  );
}
