import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useEffect } from "react";
import { describe, expect, it } from "vitest";
import { useDebugLogger, type DebugLogger } from "../../hooks/useDebugLogger";
import DebugPanel from "./DebugPanel";

// The panel driven by a real logger, as the interview page wires it.
function mountPanel() {
  const ref: { logger?: DebugLogger } = {};
  function Page() {
    const logger = useDebugLogger({ mirrorToConsole: false, categories: ["INTERVIEW", "LANGUAGE"], logLevel: "DEBUG" });
    ref.logger = logger;
    useEffect(() => logger.showDebugPanel(), [logger.showDebugPanel]);
    return (
      <DebugPanel
        debugState={logger.debugState}
        onClose={logger.hideDebugPanel}
        onClearLogs={logger.clearLogs}
        onExportLogs={logger.exportLogs}
        onResolveError={logger.resolveError}
        onHideError={logger.hideError}
        onClearAllErrors={logger.clearAllErrors}
      />
    );
  }
  render(<Page />);
  return () => ref.logger!;
}

const tab = (name: RegExp) => screen.getByRole("tab", { name });

describe("DebugPanel", () => {
  it("removes resolved and hidden reports from the errors tab and its count", () => {
    const logger = mountPanel();
    act(() => {
      logger().error("INTERVIEW", "a", new Error("first failure"), { questionId: "q1" });
      logger().error("INTERVIEW", "b", new Error("second failure"));
      logger().error("LANGUAGE", "c", new Error("third failure"));
    });
    expect(tab(/^Errors/).textContent).toBe("Errors (3)");
    const item = screen.getByText("[INTERVIEW] first failure").closest(".MuiAccordion-root") as HTMLElement;
    expect(within(item).getByText("Context:")).toBeTruthy();

    fireEvent.click(within(item).getByRole("button", { name: "Resolve" }));
    expect(tab(/^Errors/).textContent).toBe("Errors (2)");
    expect(screen.queryByText("[INTERVIEW] first failure")).toBeNull();
    expect(logger().debugState.errors[0]).toMatchObject({ isResolved: true, isVisible: false });

    const second = screen.getByText("[INTERVIEW] second failure").closest(".MuiAccordion-root") as HTMLElement;
    fireEvent.click(within(second).getByRole("button", { name: "Hide" }));
    expect(tab(/^Errors/).textContent).toBe("Errors (1)");
    expect(logger().debugState.errors[1]).toMatchObject({ isResolved: false, isVisible: false });

    // A click on the item's own buttons does not unfold it; a click on its title does.
    const third = screen.getByText("[LANGUAGE] third failure").closest(".MuiAccordion-root") as HTMLElement;
    const summary = within(third).getAllByRole("button")[0];
    expect(summary.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(screen.getByText("[LANGUAGE] third failure"));
    expect(summary.getAttribute("aria-expanded")).toBe("true");

    fireEvent.click(screen.getByRole("button", { name: "Clear All" }));
    expect(tab(/^Errors/).textContent).toBe("Errors (0)");
    expect(screen.getByText("No Active Errors")).toBeTruthy();
  });

  it("filters logs by search, then level, and shows the last 100", () => {
    const logger = mountPanel();
    act(() => {
      for (let i = 1; i <= 120; i++) logger().debug("INTERVIEW", `tick ${i}`);
      logger().warn("LANGUAGE", "Language switch slow");
      logger().info("LANGUAGE", "switched to go");
    });
    fireEvent.click(tab(/^Logs/));
    expect(tab(/^Logs/).textContent).toBe("Logs (100)");
    const entries = () => screen.queryAllByTestId("debug-log-entry").map((e) => e.textContent);
    expect(entries()[0]).toContain("tick 23");

    fireEvent.change(screen.getByLabelText("Search logs"), { target: { value: "LANGUAGE" } });
    expect(tab(/^Logs/).textContent).toBe("Logs (2)"); // the category matches too

    fireEvent.mouseDown(screen.getAllByRole("combobox")[1]);
    fireEvent.click(screen.getByRole("option", { name: "Warning" }));
    expect(entries()).toHaveLength(1);
    expect(entries()[0]).toContain("Language switch slow");

    fireEvent.change(screen.getByLabelText("Search logs"), { target: { value: "nothing like it" } });
    expect(screen.getByText("No logs match the current filters")).toBeTruthy();
  });

  it("shows performance figures once something was measured", () => {
    const logger = mountPanel();
    fireEvent.click(tab(/^Performance/));
    expect(screen.getByText("Performance Monitoring")).toBeTruthy();
    act(() => {
      logger().startPerformanceTimer("load question");
      logger().endPerformanceTimer("load question");
    });
    expect(screen.getByText("Performance Statistics")).toBeTruthy();
    expect(screen.getByText("Total Operations").nextSibling?.textContent).toBe("1");
    const row = screen.getAllByRole("row")[1];
    expect(within(row).getAllByRole("cell")[0].textContent).toBe("load question");
  });

  it("closes through its footer button", () => {
    const logger = mountPanel();
    expect(screen.getByText("Shortcuts: Ctrl+Shift+D (toggle), Ctrl+Shift+E (export)")).toBeTruthy();
    const [icon, footer] = screen.getAllByRole("button", { name: "Close" });
    expect(icon.querySelector("svg")).not.toBeNull();
    fireEvent.click(footer);
    expect(logger().debugState.isVisible).toBe(false);
  });
});
