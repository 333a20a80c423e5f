import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import BaseModal from "./BaseModal";

describe("BaseModal", () => {
  it("has an action row only when given actions", () => {
    const { rerender } = render(
      <BaseModal open onClose={() => {}} title="Title">
        body
      </BaseModal>,
    );
    expect(document.querySelector(".MuiDialogActions-root")).toBeNull();
    rerender(
      <BaseModal open onClose={() => {}} title="Title" actions={<button>Go</button>}>
        body
      </BaseModal>,
    );
    const row = document.querySelector(".MuiDialogActions-root") as HTMLElement;
    expect(within(row).getByRole("button", { name: "Go" })).toBeTruthy();
  });

  it("calls onClose from its close icon, Escape and a click outside", () => {
    const onClose = vi.fn();
    render(
      <BaseModal open onClose={onClose} title="Connection Issue">
        body
      </BaseModal>,
    );
    expect(screen.getByRole("heading", { name: "Connection Issue" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "close" }));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    const backdrop = document.querySelector(".MuiBackdrop-root") as HTMLElement;
    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});
