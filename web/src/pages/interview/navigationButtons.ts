// The Previous and Next buttons of the interview step: their texts and when they take no clicks.
import type { NavigationLoading, NavigationStage } from "./pageState";

export type ButtonType = "previous" | "next" | "finish";

const MOVE_TEXTS: Record<ButtonType, Record<NavigationStage, string>> = {
  previous: { saving: "Going Back...", transitioning: "Loading Previous...", finalizing: "Starting Upload..." },
  next: { saving: "Proceeding...", transitioning: "Loading Next...", finalizing: "Starting Upload..." },
  finish: { saving: "Finalizing...", transitioning: "Starting Upload...", finalizing: "Starting Upload..." },
};

/** A button's text: its move's stage while that move runs, else its resting text. */
export function getButtonText(
  button: ButtonType,
  navigationLoading: NavigationLoading,
  navigationStage: NavigationStage,
  isLast: boolean,
): string {
  if (navigationLoading === button) return MOVE_TEXTS[button][navigationStage];
  switch (button) {
    case "previous":
      return "← Previous Question";
    case "next":
      return isLast ? "Finish Interview" : "Next Question →";
    case "finish":
      return "Finish Interview";
  }
}

export interface NavigationInputs {
  isLoading: boolean;
  isPaused: boolean;
  isLocked: boolean;
  navigationLoading: NavigationLoading;
  navigationStage: NavigationStage;
  isFirst: boolean;
  isLast: boolean;
}

export interface ButtonState {
  disabled: boolean;
  text: string;
  /** Its own move runs: a spinner goes before the text. */
  busy: boolean;
}

export function navigationButtons(n: NavigationInputs): { previous: ButtonState; next: ButtonState } {
  const halted = n.isLoading || n.isPaused || n.isLocked;
  const previousBusy = n.navigationLoading === "previous";
  const nextBusy = n.navigationLoading === "next" || n.navigationLoading === "finish";

  let nextText: string;
  if (n.isLoading && !nextBusy) nextText = "Saving...";
  else if (n.isPaused) nextText = "Waiting for connection...";
  else {
    const as: ButtonType = n.navigationLoading === "finish" ? "finish" : "next";
    nextText = getButtonText(as, n.navigationLoading, n.navigationStage, n.isLast);
  }

  return {
    previous: {
      disabled: halted || n.isFirst || previousBusy,
      text: getButtonText("previous", n.navigationLoading, n.navigationStage, n.isLast),
      busy: previousBusy,
    },
    next: { disabled: halted || nextBusy, text: nextText, busy: nextBusy },
  };
}
