import { describe, expect, it } from "vitest";
import { getButtonText, navigationButtons } from "./navigationButtons";
import type { NavigationLoading, NavigationStage } from "./pageState";

type Row = [
  what: string,
  isLoading: boolean,
  paused: boolean,
  locked: boolean,
  loading: NavigationLoading,
  stage: NavigationStage,
  isLast: boolean,
  previous: [disabled: boolean, text: string],
  next: [disabled: boolean, text: string],
];

// Every row is on the second question (Previous is not held back by being on the first).
const ROWS: Row[] = [
  ["at rest", false, false, false, "idle", "saving", false, [false, "← Previous Question"], [false, "Next Question →"]],
  ["at rest, last", false, false, false, "idle", "saving", true, [false, "← Previous Question"], [false, "Finish Interview"]],
  ["next saving", false, false, false, "next", "saving", false, [false, "← Previous Question"], [true, "Proceeding..."]],
  ["next moving", false, false, false, "next", "transitioning", false, [false, "← Previous Question"], [true, "Loading Next..."]],
  ["back saving", false, false, false, "previous", "saving", false, [true, "Going Back..."], [false, "Next Question →"]],
  ["back moving", false, false, false, "previous", "transitioning", true, [true, "Loading Previous..."], [false, "Finish Interview"]],
  ["finish saving", false, false, false, "finish", "saving", true, [false, "← Previous Question"], [true, "Finalizing..."]],
  ["finish finalizing", false, false, false, "finish", "finalizing", true, [false, "← Previous Question"], [true, "Starting Upload..."]],
  ["dialog open", true, false, false, "idle", "finalizing", true, [true, "← Previous Question"], [true, "Saving..."]],
  ["loading, finish running", true, false, false, "finish", "saving", true, [true, "← Previous Question"], [true, "Finalizing..."]],
  ["paused", false, true, false, "idle", "saving", false, [true, "← Previous Question"], [true, "Waiting for connection..."]],
  ["paused and loading", true, true, false, "idle", "saving", false, [true, "← Previous Question"], [true, "Saving..."]],
  ["paused, next saving", false, true, false, "next", "saving", false, [true, "← Previous Question"], [true, "Waiting for connection..."]],
  ["locked", false, false, true, "idle", "saving", true, [true, "← Previous Question"], [true, "Finish Interview"]],
];

describe("the navigation buttons", () => {
  it.each(ROWS)("%s", (_, isLoading, isPaused, isLocked, navigationLoading, navigationStage, isLast, previous, next) => {
    const buttons = navigationButtons({ isLoading, isPaused, isLocked, navigationLoading, navigationStage, isFirst: false, isLast });
    expect([buttons.previous.disabled, buttons.previous.text]).toEqual(previous);
    expect([buttons.next.disabled, buttons.next.text]).toEqual(next);
    expect(buttons.previous.busy).toBe(navigationLoading === "previous");
    expect(buttons.next.busy).toBe(navigationLoading === "next" || navigationLoading === "finish");
  });

  it("Previous is disabled on the first question", () => {
    const rest = { isLoading: false, isPaused: false, isLocked: false, navigationLoading: "idle", navigationStage: "saving" } as const;
    expect(navigationButtons({ ...rest, isFirst: true, isLast: false }).previous.disabled).toBe(true);
    expect(navigationButtons({ ...rest, isFirst: true, isLast: true }).next).toMatchObject({ disabled: false, text: "Finish Interview" });
  });

  it("the finish button's texts, by stage", () => {
    const texts = (["saving", "transitioning", "finalizing"] as const).map((s) => getButtonText("finish", "finish", s, true));
    expect(texts).toEqual(["Finalizing...", "Starting Upload...", "Starting Upload..."]);
    expect(getButtonText("previous", "previous", "finalizing", false)).toBe("Starting Upload...");
    expect(getButtonText("finish", "idle", "saving", false)).toBe("Finish Interview");
  });
});
