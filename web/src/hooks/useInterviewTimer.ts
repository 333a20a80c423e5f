// The interview countdown. Its start is kept in local storage so that a reload, or a kill and a new start, does
// not hand the candidate fresh time. The remaining time is always worked out from the start and the clock, never
// by subtracting per tick: webview timers stall while the machine sleeps, and a subtracting countdown would then
// show too much time and expire late.
import { useCallback, useEffect, useRef, useState } from "react";

export const TIMER_KEY_PREFIX = "interview_timer_";

export const WARNING_THRESHOLDS: ReadonlyArray<{ seconds: number; message: string }> = [
  { seconds: 600, message: "10 minutes remaining" },
  { seconds: 300, message: "5 minutes remaining" },
  { seconds: 60, message: "1 minute remaining" },
];

/** A threshold is warned at a tick whose remaining time lies in (threshold - 65 s, threshold]. */
export const WARNING_WINDOW_SECONDS = 65;
/** An entry whose time ran out this long ago or more belongs to an earlier run and is discarded. */
export const STALE_AFTER_SECONDS = 300;
export const WARNING_SHOWN_MS = 5000;
export const EXPIRY_CALL_DELAY_MS = 500;
const FINE_TICKS_FROM_SECONDS = 120;

export interface StoredTimer {
  startTime: number;
  totalTime: number;
  interviewUuid: string;
}

export interface InterviewTimerOptions {
  interviewUuid: string;
  timeLimitMinutes?: number;
  startTimestamp?: number;
  onTimeExpired: () => void;
  onForceSave?: () => void;
  isActive: boolean;
  clearOldTimer?: boolean;
}

export interface InterviewTimerState {
  /** Whole seconds left. */
  remaining: number;
  /** The limit in seconds. */
  total: number;
  isExpired: boolean;
  /** The message of the warning being shown, or null. */
  warning: string | null;
}

export const timerStorageKey = (interviewUuid: string) => TIMER_KEY_PREFIX + interviewUuid;

export function remainingSeconds(startTime: number, totalTime: number, now: number): number {
  const elapsed = Math.floor((now - startTime) / 1000);
  return Math.max(0, totalTime - elapsed);
}

/** "{m} mins" above two minutes, "MM:SS" from two minutes down. */
export function formatRemaining(remaining: number): string {
  if (remaining > FINE_TICKS_FROM_SECONDS) return `${Math.floor(remaining / 60)} mins`;
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(Math.floor(remaining / 60))}:${two(remaining % 60)}`;
}

export function timerColor(remaining: number): "error" | "warning" | "default" {
  if (remaining <= 60) return "error";
  if (remaining <= 300) return "warning";
  return "default";
}

function tickPeriodMs(remaining: number): number {
  return remaining > FINE_TICKS_FROM_SECONDS ? 60_000 : 1_000;
}

function readRaw(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function readEntry(key: string): StoredTimer | "unreadable" | null {
  const raw = readRaw(key);
  if (raw === null) return null;
  try {
    const value = JSON.parse(raw) as Partial<StoredTimer> | null;
    if (value && Number.isFinite(value.startTime) && Number.isFinite(value.totalTime)) return value as StoredTimer;
  } catch {
    // fall through
  }
  return "unreadable";
}

function removeEntry(key: string) {
  try {
    localStorage.removeItem(key);
  } catch (e) {
    console.warn("[InterviewTimer] ⚠️ Could not remove the stored timer:", e);
  }
}

function writeRaw(key: string, raw: string) {
  try {
    localStorage.setItem(key, raw);
  } catch (e) {
    console.warn("[InterviewTimer] ⚠️ Could not store the timer:", e);
  }
}

function writeEntry(key: string, entry: StoredTimer) {
  writeRaw(key, JSON.stringify(entry));
}

export function useInterviewTimer(options: InterviewTimerOptions): InterviewTimerState {
  const { interviewUuid, timeLimitMinutes = 45, startTimestamp, isActive, clearOldTimer = false } = options;
  const total = timeLimitMinutes * 60;

  const [remaining, setRemaining] = useState(total);
  const [isExpired, setIsExpired] = useState(false);
  const [warning, setWarning] = useState<string | null>(null);

  // Handlers change identity with every render of the page; the timers always call the latest ones.
  const handlers = useRef({ onTimeExpired: options.onTimeExpired, onForceSave: options.onForceSave });
  handlers.current = { onTimeExpired: options.onTimeExpired, onForceSave: options.onForceSave };

  const expiredRef = useRef(false);
  const warnedRef = useRef(new Set<number>());
  const warningTimer = useRef<ReturnType<typeof setTimeout>>();
  const keyRef = useRef(timerStorageKey(interviewUuid));
  keyRef.current = timerStorageKey(interviewUuid);

  // A failing save must neither stop the countdown nor keep the expiry from the page.
  const forceSave = useCallback(() => {
    try {
      handlers.current.onForceSave?.();
    } catch (e) {
      console.error("[InterviewTimer] ❌ Force-save failed:", e);
    }
  }, []);

  const expire = useCallback(() => {
    expiredRef.current = true;
    setIsExpired(true);
    forceSave();
    // Not cancelled at unmount: the page's expiry handler must run even when the timer goes away meanwhile.
    setTimeout(() => handlers.current.onTimeExpired(), EXPIRY_CALL_DELAY_MS);
  }, [forceSave]);

  const clearExpired = () => {
    expiredRef.current = false;
    setIsExpired(false);
  };

  // Declared before the countdown's effect, so that on a second mount it runs first. An expired timer removes its
  // entry when unmounted; React's StrictMode (and a subtree shown again) mounts it once more right after, and the
  // entry must then be back, or the countdown would start afresh from the page's start time.
  const removedAtUnmount = useRef<{ key: string; raw: string } | null>(null);
  useEffect(() => {
    const removed = removedAtUnmount.current;
    removedAtUnmount.current = null;
    if (removed) writeRaw(removed.key, removed.raw);
    return () => {
      clearTimeout(warningTimer.current);
      if (!expiredRef.current) return;
      const key = keyRef.current;
      const raw = readRaw(key);
      if (raw !== null) removedAtUnmount.current = { key, raw };
      removeEntry(key);
    };
  }, []);

  useEffect(() => {
    if (!isActive) return;
    const key = timerStorageKey(interviewUuid);
    const limit = timeLimitMinutes * 60;
    let clock: { startTime: number; totalTime: number } | null = null;
    let expiresNow = false;

    if (clearOldTimer) {
      removeEntry(key);
      clearExpired();
    } else {
      const entry = readEntry(key);
      if (entry === "unreadable") {
        removeEntry(key);
      } else if (entry) {
        const elapsed = Math.floor((Date.now() - entry.startTime) / 1000);
        const left = Math.max(0, entry.totalTime - elapsed);
        if (left > 0) {
          clock = entry;
        } else if (elapsed < entry.totalTime + STALE_AFTER_SECONDS) {
          clock = entry;
          expiresNow = true;
        } else {
          removeEntry(key);
          clearExpired();
        }
      }
    }

    if (!clock) {
      if (startTimestamp !== undefined) {
        clock = { startTime: startTimestamp, totalTime: limit };
        writeEntry(key, { startTime: startTimestamp, totalTime: limit, interviewUuid });
        expiresNow = remainingSeconds(clock.startTime, clock.totalTime, Date.now()) === 0;
      } else {
        // Nothing to continue from: the full limit from now, kept in memory only.
        clock = { startTime: Date.now(), totalTime: limit };
      }
    }

    const { startTime, totalTime } = clock;
    const now = () => remainingSeconds(startTime, totalTime, Date.now());
    setRemaining(now());
    if (expiresNow && !expiredRef.current) expire();

    let tickTimer: ReturnType<typeof setTimeout> | undefined;
    const schedule = (r: number) => {
      if (!expiredRef.current) tickTimer = setTimeout(tick, tickPeriodMs(r));
    };
    const tick = () => {
      const r = now();
      setRemaining(r);
      const due = WARNING_THRESHOLDS.find(
        (t) => r <= t.seconds && r > t.seconds - WARNING_WINDOW_SECONDS && !warnedRef.current.has(t.seconds),
      );
      if (due) {
        warnedRef.current.add(due.seconds);
        forceSave();
        setWarning(due.message);
        clearTimeout(warningTimer.current);
        warningTimer.current = setTimeout(() => setWarning(null), WARNING_SHOWN_MS);
      }
      if (r === 0 && !expiredRef.current) expire();
      schedule(r);
    };
    schedule(now());
    return () => clearTimeout(tickTimer);
  }, [isActive, interviewUuid, timeLimitMinutes, startTimestamp, clearOldTimer, expire, forceSave]);

  return { remaining, total, isExpired, warning };
}
