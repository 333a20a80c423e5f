import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { simpleLanguageServerManager, type ServerStatus, type StatusListener } from "../services/lsp/SimpleLanguageServerManager";
import SimpleLanguageStatus from "./SimpleLanguageStatus";

let listeners: StatusListener[];
let unsubscribed: number;

beforeEach(() => {
  listeners = [];
  unsubscribed = 0;
  vi.spyOn(simpleLanguageServerManager, "getStatus").mockReturnValue(null);
  vi.spyOn(simpleLanguageServerManager, "onStatusChange").mockImplementation((l) => {
    listeners.push(l);
    return () => void unsubscribed++;
  });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const publish = (status: ServerStatus | null) => act(() => listeners.forEach((l) => l(status)));
const statusBox = () => screen.getByTestId("language-status");
const colourOf = (text: string) => getComputedStyle(screen.getByText(text)).color;

describe("compact", () => {
  it.each([
    ["starting", "🔄", "Starting", "rgb(255, 193, 7)"],
    ["running", "✅", "Running", "rgb(40, 167, 69)"],
    ["error", "❌", "Error", "rgb(220, 53, 69)"],
    ["stopped", "⏸️", "Stopped", "rgb(108, 117, 125)"],
  ] as const)("%s shows %s, the language and %s in its colour", (status, icon, word, colour) => {
    render(<SimpleLanguageStatus />);
    publish({ language: "go", status, error: status === "error" ? "down" : undefined });
    expect(statusBox().textContent).toBe(`${icon}go${word}` + (status === "error" ? "🔁" : ""));
    expect(colourOf(word)).toBe(colour);
    expect(screen.queryAllByRole("button", { name: "Restart go server" })).toHaveLength(status === "error" ? 1 : 0);
  });

  it('shows "No LSP server" without a status, follows changes and unsubscribes on unmount', () => {
    const { unmount } = render(<SimpleLanguageStatus className="corner" />);
    expect(statusBox().textContent).toBe("No LSP server");
    expect(statusBox().className).toContain("corner");
    publish({ language: "cpp", status: "running", startTime: 0 });
    expect(statusBox().textContent).toContain("cpp");
    publish(null);
    expect(statusBox().textContent).toBe("No LSP server");
    unmount();
    expect(unsubscribed).toBe(1);
  });
});

describe("detailed", () => {
  it("shows the error text and a red restart button that restarts; a false result is logged", async () => {
    const restart = vi.spyOn(simpleLanguageServerManager, "restartServer").mockResolvedValue(false);
    render(<SimpleLanguageStatus compact={false} />);
    publish({ language: "rust", status: "error", error: "WebSocket proxy not available" });
    expect(screen.getByText("Error: WebSocket proxy not available")).toBeTruthy();
    expect(screen.queryByText(/^Started:/)).toBeNull();
    const button = screen.getByRole("button", { name: "🔁 Restart Server" });
    expect(getComputedStyle(button).backgroundColor).toBe("rgb(220, 53, 69)");
    await act(async () => fireEvent.click(button));
    expect(restart).toHaveBeenCalledTimes(1);
    expect(console.error).toHaveBeenCalledWith("[SimpleLanguageStatus] Failed to restart language server");
  });

  it("while running shows the start time and a grey restart button; while starting no button", () => {
    const startTime = new Date(2026, 0, 2, 13, 14, 15).getTime();
    render(<SimpleLanguageStatus compact={false} />);
    publish({ language: "python", status: "running", startTime });
    expect(screen.getByText(`Started: ${new Date(startTime).toLocaleTimeString()}`)).toBeTruthy();
    expect(getComputedStyle(screen.getByRole("button", { name: "🔁 Restart Server" })).backgroundColor).toBe("rgb(108, 117, 125)");
    publish({ language: "python", status: "starting", startTime });
    expect(screen.queryByRole("button")).toBeNull();
  });
});
