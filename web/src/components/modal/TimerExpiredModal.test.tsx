import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import TimerExpiredModal from "./TimerExpiredModal";

describe("TimerExpiredModal", () => {
  it.each([
    {
      completed: false,
      alert: "⏰ Time Expired",
      paragraph: "Your interview session has ended due to the time limit being reached. All your work has been saved automatically.",
    },
    {
      completed: true,
      alert: "✅ Interview Completed Successfully",
      paragraph:
        "Thank you for completing the interview. The hiring team will review your submission and contact you soon.",
    },
  ])("completed=$completed shows its own texts and only the exit button", ({ completed, alert, paragraph }) => {
    const onLogout = vi.fn();
    render(<TimerExpiredModal open onLogout={onLogout} interviewCompleted={completed} />);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Interview Time Completed")).toBeTruthy();
    expect(within(dialog).getByText(alert)).toBeTruthy();
    expect(within(dialog).getByText(paragraph)).toBeTruthy();

    // Neither Escape nor the backdrop dismisses it; the one button logs out.
    fireEvent.keyDown(dialog, { key: "Escape" });
    fireEvent.click(document.querySelector(".MuiBackdrop-root")!);
    expect(screen.getByRole("dialog")).toBeTruthy();
    const buttons = within(dialog).getAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(["Exit Application"]);
    fireEvent.click(buttons[0]);
    expect(onLogout).toHaveBeenCalledOnce();
  });
});
