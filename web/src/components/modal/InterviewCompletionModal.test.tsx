import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import InterviewCompletionModal from "./InterviewCompletionModal";
import type { CompletionStage } from "./completionStages";

const shown = () => screen.getByTestId("completion-progress").textContent;
const dots = () => screen.getAllByTestId("completion-stage-dot").map((d) => d.dataset.state);

describe("InterviewCompletionModal", () => {
  it.each<{ stage: CompletionStage; actual: number; text: string; dots: string[]; bar: string }>([
    { stage: "responses", actual: 0, text: "0% Complete", dots: ["current", "pending", "pending", "pending"], bar: "0" },
    { stage: "responses", actual: 2, text: "1% Complete", dots: ["current", "pending", "pending", "pending"], bar: "1" }, // 0.5, half up
    { stage: "responses", actual: 100, text: "25% Complete", dots: ["current", "pending", "pending", "pending"], bar: "25" },
    // 25 is not above 25: the first dot is still grey.
    { stage: "photos", actual: 0, text: "25% Complete", dots: ["pending", "current", "pending", "pending"], bar: "25" },
    { stage: "video", actual: 15, text: "56% Complete", dots: ["passed", "passed", "current", "pending"], bar: "56" },
    { stage: "video", actual: 150, text: "100% Complete", dots: ["passed", "passed", "current", "pending"], bar: "100" },
    { stage: "cleanup", actual: 35, text: "94% Complete", dots: ["passed", "passed", "passed", "current"], bar: "94" }, // 93.5
  ])("$stage at $actual shows $text", ({ stage, actual, text, dots: expected, bar }) => {
    render(<InterviewCompletionModal open stage={stage} actualProgress={actual} />);
    expect(shown()).toBe(text);
    expect(dots()).toEqual(expected);
    expect(document.querySelector(".MuiLinearProgress-root")?.getAttribute("aria-valuenow")).toBe(bar);
  });

  it("names the stage, shows an error, and stays open whatever the candidate does", () => {
    render(<InterviewCompletionModal open stage="video" actualProgress={30} error="Upload failed: 500" />);
    expect(screen.getByText("Processing Video Recording")).toBeTruthy();
    expect(screen.getByText("Uploading and processing your interview recording...")).toBeTruthy();
    expect(screen.getByText("Please do not close this window or navigate away")).toBeTruthy();
    expect(screen.getByText("Upload failed: 500")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "close" }));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    fireEvent.click(document.querySelector(".MuiBackdrop-root")!);
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(document.querySelector(".MuiDialogActions-root")).toBeNull();
  });
});
