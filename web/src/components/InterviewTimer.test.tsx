import { act, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import InterviewTimer, { type InterviewTimerProps } from "./InterviewTimer";

const UUID = "3f0c1a52-7d1e-4a8e-9b61-0c2f5e8d9a10";
const KEY = `interview_timer_${UUID}`;
const T0 = Date.UTC(2025, 0, 6, 9, 0, 0);
const LIMIT_S = 45 * 60;

const advance = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });
const shown = () => screen.getByTestId("interview-timer").textContent;
const bar = () => screen.queryByTestId("interview-timer-bar");
const warningShown = () => screen.queryByText(/^⏰ \d+ minutes? remaining$/)?.textContent ?? null;
const stored = () => localStorage.getItem(KEY);
const entry = (startTime: number) => JSON.stringify({ startTime, totalTime: LIMIT_S, interviewUuid: UUID });

function mount(props: Partial<InterviewTimerProps> = {}) {
  const calls: string[] = [];
  const all: InterviewTimerProps = {
    interviewUuid: UUID,
    timeLimitMinutes: 45,
    startTimestamp: T0,
    isActive: true,
    onForceSave: () => calls.push("save"),
    onTimeExpired: () => calls.push("expired"),
    ...props,
  };
  const view = render(<InterviewTimer {...all} />);
  return { calls, view, all };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("InterviewTimer", () => {
  it("runs a fresh 45-minute interview to the end", () => {
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const { calls } = mount();
    expect(shown()).toBe("45 mins");
    expect(stored()).toBe(`{"startTime":${T0},"totalTime":2700,"interviewUuid":"${UUID}"}`);

    advance(60_000);
    expect(shown()).toBe("44 mins");

    advance((2700 - 60 - 660) * 1000);
    expect(shown()).toBe("11 mins");
    expect(bar()).toBeNull();
    expect(calls).toEqual([]);

    advance(60_000); // 600 s left
    expect(shown()).toBe("10 mins");
    expect(calls).toEqual(["save"]);
    expect(warningShown()).toBe("⏰ 10 minutes remaining");
    expect(screen.getByText("Your interview will auto-submit when time expires.")).toBeTruthy();
    expect(bar()?.getAttribute("aria-valuenow")).toBe(String(Math.round((2100 / 2700) * 100)));
    advance(5_000);
    expect(warningShown()).toBeNull();

    advance(295_000); // 300 s left
    expect(shown()).toBe("5 mins");
    expect(screen.getByTestId("interview-timer").className).toContain("MuiChip-colorWarning");
    expect(calls).toEqual(["save", "save"]);
    expect(warningShown()).toBe("⏰ 5 minutes remaining");

    advance(180_000); // 120 s left: the minutes-and-seconds form and 1 s ticks
    expect(shown()).toBe("02:00");
    advance(1_000);
    expect(shown()).toBe("01:59");

    advance(59_000); // 60 s left
    expect(shown()).toBe("01:00");
    expect(screen.getByTestId("interview-timer").className).toContain("MuiChip-colorError");
    expect(warningShown()).toBe("⏰ 1 minute remaining");
    expect(calls).toEqual(["save", "save", "save"]);

    advance(60_000);
    expect(shown()).toBe("00:00");
    expect(screen.getByText("TIME UP")).toBeTruthy();
    expect(screen.getByText("⏰ Time Expired")).toBeTruthy();
    expect(bar()).toBeNull();
    // The expiry's force-save, and the expiry call only 500 ms after it.
    expect(calls).toEqual(["save", "save", "save", "save"]);
    advance(499);
    expect(calls).not.toContain("expired");
    advance(1);
    expect(calls).toEqual(["save", "save", "save", "save", "expired"]);

    // Ticking has stopped, and the entry was written once, never per tick.
    advance(120_000);
    expect(calls).toHaveLength(5);
    expect(setItem.mock.calls.filter(([k]) => k === KEY)).toHaveLength(1);
  });

  // The page hands the current time as the start each time it starts the interview, also after a reload.
  it.each([
    { why: "started 10 min ago: continues", before: entry(T0 - 600_000), text: "35 mins", after: entry(T0 - 600_000), calls: [] },
    {
      why: "ran out 4 min ago: expired at once, entry kept",
      before: entry(T0 - (LIMIT_S + 240) * 1000),
      text: "00:00",
      after: entry(T0 - (LIMIT_S + 240) * 1000),
      calls: ["save", "expired"],
    },
    { why: "ran out 5 min ago: stale, a fresh countdown", before: entry(T0 - (LIMIT_S + 300) * 1000), text: "45 mins", after: entry(T0), calls: [] },
    { why: "unreadable: removed, a fresh countdown", before: "{not json", text: "45 mins", after: entry(T0), calls: [] },
    { why: "fields missing: removed, a fresh countdown", before: '{"startTime":"soon"}', text: "45 mins", after: entry(T0), calls: [] },
    { why: "nothing stored", before: null, text: "45 mins", after: entry(T0), calls: [] },
  ])("restores: $why", ({ before, text, after, calls: expected }) => {
    if (before !== null) localStorage.setItem(KEY, before);
    const { calls } = mount();
    expect(shown()).toBe(text);
    advance(500);
    expect(calls).toEqual(expected);
    expect(stored()).toBe(after);
  });

  it("without a start and without an entry counts the full limit from mounting and stores nothing", () => {
    vi.setSystemTime(T0 + 10 * 60_000);
    mount({ startTimestamp: undefined });
    expect(shown()).toBe("45 mins");
    advance(60_000);
    expect(shown()).toBe("44 mins");
    expect(stored()).toBeNull();
  });

  it("after a clock jump with no tick delivered, shows the true time and warns only the threshold it is in", () => {
    const { calls } = mount();
    advance((2700 - 720) * 1000);
    expect(shown()).toBe("12 mins");

    // The machine sleeps for 7 minutes: the clock moves, no timer fires.
    vi.setSystemTime(Date.now() + 7 * 60_000);
    advance(60_000);
    expect(shown()).toBe("4 mins"); // 720 - 420 - 60
    expect(warningShown()).toBe("⏰ 5 minutes remaining");
    expect(calls).toEqual(["save"]);

    // The 10-minute warning that was slept through never comes; the 1-minute one still does.
    advance(180_000); // 60 s left
    expect(shown()).toBe("01:00");
    expect(warningShown()).toBe("⏰ 1 minute remaining");
    expect(calls).toEqual(["save", "save"]);
  });

  it("a restore with 7.5 minutes left warns 5 and 1 minutes only", () => {
    localStorage.setItem(KEY, entry(T0 - (LIMIT_S - 450) * 1000));
    const seen: string[] = [];
    const { calls } = mount({
      onForceSave: () => {
        seen.push("save");
      },
    });
    for (let i = 0; i < 450; i++) {
      advance(1_000);
      const w = warningShown();
      if (w && seen[seen.length - 1] !== w) seen.push(w);
    }
    expect(seen).toEqual(["save", "⏰ 5 minutes remaining", "save", "⏰ 1 minute remaining", "save"]);
    advance(500);
    expect(calls).toEqual(["expired"]);
  });

  it("keeps counting, warning and expiring when the force-save throws", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { calls } = mount({
      startTimestamp: T0 - (LIMIT_S - 305) * 1000,
      onForceSave: () => {
        calls.push("save");
        throw new Error("storage gone");
      },
    });
    advance(60_000); // 245 s left: the 5-minute warning
    expect(warningShown()).toBe("⏰ 5 minutes remaining");
    advance(245_000);
    expect(shown()).toBe("00:00");
    advance(500);
    expect(calls).toEqual(["save", "save", "save", "expired"]);
    expect(error).toHaveBeenCalledWith("[InterviewTimer] ❌ Force-save failed:", expect.any(Error));
  });

  it("a timer started after its limit expires at once", () => {
    const { calls } = mount({ startTimestamp: T0 - LIMIT_S * 1000 });
    expect(shown()).toBe("00:00");
    expect(calls).toEqual(["save"]);
    advance(500);
    expect(calls).toEqual(["save", "expired"]);
  });

  it("removes its entry when unmounted expired, and keeps it otherwise", () => {
    const running = mount();
    running.view.unmount();
    expect(stored()).toBe(entry(T0));

    localStorage.setItem(KEY, entry(T0 - (LIMIT_S + 60) * 1000));
    const expired = mount();
    expect(screen.getByText("TIME UP")).toBeTruthy();
    expired.view.unmount();
    expect(stored()).toBeNull();
    // The page still hears of the expiry.
    advance(500);
    expect(expired.calls).toEqual(["save", "expired"]);
  });

  it("under StrictMode's second mount keeps the expired entry and expires once", () => {
    const before = entry(T0 - (LIMIT_S + 60) * 1000);
    localStorage.setItem(KEY, before);
    const calls: string[] = [];
    const view = render(
      <StrictMode>
        <InterviewTimer
          interviewUuid={UUID}
          startTimestamp={T0}
          isActive
          onForceSave={() => calls.push("save")}
          onTimeExpired={() => calls.push("expired")}
        />
      </StrictMode>,
    );
    expect(shown()).toBe("00:00");
    expect(stored()).toBe(before);
    advance(500);
    expect(calls).toEqual(["save", "expired"]);
    view.unmount();
    expect(stored()).toBeNull();
  });

  it("clearOldTimer discards the stored entry and a finished state", () => {
    localStorage.setItem(KEY, entry(T0 - (LIMIT_S + 60) * 1000));
    const { view, all, calls } = mount();
    expect(screen.getByText("TIME UP")).toBeTruthy();
    advance(500);

    vi.setSystemTime(T0 + 1000);
    view.rerender(<InterviewTimer {...all} startTimestamp={T0 + 1000} clearOldTimer />);
    expect(shown()).toBe("45 mins");
    expect(screen.queryByText("TIME UP")).toBeNull();
    expect(stored()).toBe(JSON.stringify({ startTime: T0 + 1000, totalTime: LIMIT_S, interviewUuid: UUID }));
    advance(60_000);
    expect(shown()).toBe("44 mins");
    expect(calls).toEqual(["save", "expired"]);
  });

  it("shows nothing and does not count while inactive", () => {
    const { view, all } = mount({ isActive: false });
    expect(view.container.innerHTML).toBe("");
    expect(stored()).toBeNull();
    advance(10 * 60_000);
    view.rerender(<InterviewTimer {...all} isActive />);
    // Counting starts from the page's start time, which the stored entry now holds.
    expect(shown()).toBe("35 mins");
    expect(stored()).toBe(entry(T0));
  });
});
