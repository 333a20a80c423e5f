import { fireEvent, render, screen, within } from "@testing-library/react";
import { AxiosError, AxiosHeaders } from "axios";
import { describe, expect, it, vi } from "vitest";
import NetworkErrorModal from "./NetworkErrorModal";

const answered = (status: number) =>
  new AxiosError(`Request failed with status code ${status}`, "ERR_BAD_REQUEST", undefined, undefined, {
    status,
    statusText: "",
    data: {},
    headers: {},
    config: { headers: new AxiosHeaders() },
  });

describe("NetworkErrorModal", () => {
  it.each([
    { why: "a time-out", error: new AxiosError("timeout of 15000ms exceeded", "ECONNABORTED"), text: "Connection timeout detected. Please check your internet connection." },
    { why: "a failure without an answer", error: new AxiosError("Network Error", "ERR_NETWORK"), text: "Network connection issue detected. Please verify your internet connection." },
    { why: "a 503 answer", error: answered(503), text: "Network connection issue detected. Please verify your internet connection." },
    { why: "a 400 answer", error: answered(400), text: "An error occurred. Please try again." },
    { why: "no failure", error: undefined, text: "Network connection issue detected. Please verify your internet connection." },
  ])("tells $why", ({ error, text }) => {
    render(<NetworkErrorModal open onClose={() => {}} error={error} />);
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByRole("heading", { name: "Connection Issue" })).toBeTruthy();
    expect(within(dialog).getByText(text)).toBeTruthy();
  });

  it("offers only Close without a retry action", () => {
    const onClose = vi.fn();
    render(<NetworkErrorModal open onClose={onClose} title="Start failed" />);
    const row = document.querySelector(".MuiDialogActions-root") as HTMLElement;
    expect(within(row).getAllByRole("button").map((b) => b.textContent)).toEqual(["Close"]);
    fireEvent.click(within(row).getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledOnce();
    expect(screen.getByRole("heading", { name: "Start failed" })).toBeTruthy();
  });

  it("Retry runs the action, then closes", () => {
    const calls: string[] = [];
    render(<NetworkErrorModal open onClose={() => calls.push("close")} onRetry={() => calls.push("retry")} />);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(calls).toEqual(["retry", "close"]);
  });
});
