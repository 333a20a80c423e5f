import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import AnimatedButton, { type AnimatedButtonVariant } from "./AnimatedButton";

const GREY = "linear-gradient(135deg, #9e9e9e 0%, #757575 100%)";

describe("AnimatedButton", () => {
  it.each(["primary", "secondary", "ghost", "glass"] as AnimatedButtonVariant[])(
    "disabled as %s: no animation, the grey gradient, not-allowed, and no click",
    (variant) => {
      const onClick = vi.fn();
      render(
        <AnimatedButton variant={variant} animation="pulse" disabled onClick={onClick}>
          Start
        </AnimatedButton>,
      );
      const button = screen.getByRole("button", { name: "Start" });
      const style = getComputedStyle(button);
      expect(style.animationName === "" || style.animationName === "none").toBe(true);
      expect(style.backgroundImage).toBe(GREY);
      expect(style.cursor).toBe("not-allowed");
      expect(style.color).toBe("rgba(255, 255, 255, 0.7)");
      fireEvent.click(button);
      expect(onClick).not.toHaveBeenCalled();
    },
  );

  it("animates when enabled, with the staggered delay, and lets the caller's sx win", () => {
    render(
      <AnimatedButton animation="pulse" staggerIndex={2} sx={{ color: "rgb(1, 2, 3)" }}>
        Next
      </AnimatedButton>,
    );
    const style = getComputedStyle(screen.getByRole("button", { name: "Next" }));
    expect(style.animation).toMatch(/3\.236068s ease-in-out infinite/);
    expect(style.animationDelay).toBe("0.524243016s");
    expect(style.backgroundImage).toBe("linear-gradient(135deg, #667eea 0%, #764ba2 100%)");
    expect(style.color).toBe("rgb(1, 2, 3)");
  });
});
