import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import ErrorBoundary, { type BoundaryLevel } from ".";

// Throws while `failure.message` is set; the message can change between renders.
const failure: { message: string | null; error?: unknown } = { message: null };
function Child() {
  if (failure.error !== undefined) throw failure.error;
  if (failure.message !== null) throw new Error(failure.message);
  return <p>content</p>;
}

beforeEach(() => {
  failure.message = null;
  failure.error = undefined;
  // React and jsdom report every caught render error on the console.
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
});

const title = () => screen.getByRole("heading", { level: 2 }).textContent;
const alertClass = () => screen.getByRole("alert").className;
const buttons = () => screen.queryAllByRole("button").map((b) => b.textContent);

describe("classification", () => {
  it.each([
    ["Failed to fetch", "Connection Issue", "Network Error", "Warning"],
    ["network reply was undefined", "Connection Issue", "Network Error", "Warning"],
    ["Element type is invalid: expected a string", "Interface Error", "Render Error", "Error"],
    ["fetch of null permission", "Connection Issue", "Network Error", "Warning"],
    ["Permission denied", "Security Error", "Security Error", "Error"],
    ["Cannot read properties of undefined (reading 'id')", "Data Error", "Data Error", "Error"],
    ["boom", "Component Error", "Unknown Error", "Error"],
  ])("%j is shown as %s", (message, heading, chip, alert) => {
    failure.message = message;
    render(<ErrorBoundary><Child /></ErrorBoundary>);
    expect(title()).toBe(heading);
    expect(document.querySelector(".MuiChip-label")?.textContent).toBe(chip);
    expect(alertClass()).toContain(`MuiAlert-color${alert}`);
  });

  it("counts this webview's failed fetch, a TypeError \"Load failed\", as a connection issue", () => {
    failure.error = new TypeError("Load failed");
    render(<ErrorBoundary><Child /></ErrorBoundary>);
    expect(title()).toBe("Connection Issue");
  });

  it("takes a thrown string as the message", () => {
    failure.error = "Permission refused by the keyring";
    render(<ErrorBoundary level="page"><Child /></ErrorBoundary>);
    expect(title()).toBe("Security Error");
  });
});

describe("levels", () => {
  it.each([
    ["app", "Application Error", "Restart App"],
    ["page", "Page Error", "Go Home"],
    [undefined, "Component Error", null],
  ] as [BoundaryLevel | undefined, string, string | null][])("at level %s: %s, home button %s", (level, heading, home) => {
    failure.message = "boom";
    const onNavigateHome = vi.fn();
    render(<ErrorBoundary level={level} onNavigateHome={onNavigateHome}><Child /></ErrorBoundary>);
    expect(title()).toBe(heading);
    expect(buttons()).toEqual(["Try Again (3 left)", ...(home ? [home] : []), "Copy Error Info", "Technical Details"]);
    if (home) {
      fireEvent.click(screen.getByRole("button", { name: home }));
      expect(onNavigateHome).toHaveBeenCalledTimes(1);
    }
  });
});

describe("retries", () => {
  it("waits 1.5 s, renders the children again, and is gone after the third, also for a new error", () => {
    vi.useFakeTimers();
    try {
      failure.message = "boom";
      const onRetry = vi.fn();
      const onError = vi.fn();
      render(<ErrorBoundary onRetry={onRetry} onError={onError}><Child /></ErrorBoundary>);
      const ids = [screen.getByText(/^Error ID: /).textContent];

      for (const [left, next] of [[3, "boom"], [2, "boom"], [1, "Failed to fetch"]] as const) {
        fireEvent.click(screen.getByRole("button", { name: `Try Again (${left} left)` }));
        failure.message = next;
        expect(screen.getByText("Retrying...")).toBeTruthy(); // the type of the error being retried: unknown
        expect(screen.getByText("Please wait while we fix this...")).toBeTruthy();
        act(() => vi.advanceTimersByTime(1499));
        expect(screen.queryByRole("alert")).toBeNull();
        act(() => vi.advanceTimersByTime(1));
        // The child throws again: caught anew with a fresh id and the count carried on.
        expect(onRetry).toHaveBeenCalledTimes(4 - left);
        ids.push(screen.getByText(/^Error ID: /).textContent);
      }
      expect(new Set(ids).size).toBe(4);
      expect(onError).toHaveBeenCalledTimes(4);
      // The error after the third retry is a new one: no retry for it either.
      expect(title()).toBe("Connection Issue");
      expect(screen.queryByRole("button", { name: /^Try Again/ })).toBeNull();
      fireEvent.click(screen.getByRole("button", { name: "Technical Details" }));
      expect(screen.getByTestId("error-boundary-details").textContent).toContain("Retry Count: 3");
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows the children again when the retry succeeds, and keeps the count for the next error", () => {
    vi.useFakeTimers();
    try {
      failure.message = "boom";
      const { rerender } = render(<ErrorBoundary><Child /></ErrorBoundary>);
      fireEvent.click(screen.getByRole("button", { name: "Try Again (3 left)" }));
      failure.message = null;
      act(() => vi.advanceTimersByTime(1500));
      expect(screen.getByText("content")).toBeTruthy();

      failure.message = "Failed to fetch";
      rerender(<ErrorBoundary><Child /></ErrorBoundary>);
      expect(title()).toBe("Connection Issue");
      expect(screen.getByRole("button", { name: "Try Again (2 left)" })).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});

it("shows a given fallback in place of the whole recovery screen", () => {
  failure.message = "Failed to fetch";
  render(<ErrorBoundary level="app" fallback={<p>fallback</p>}><Child /></ErrorBoundary>);
  expect(screen.getByText("fallback")).toBeTruthy();
  expect(screen.queryAllByRole("button")).toEqual([]);
  expect(screen.queryByRole("heading")).toBeNull();
});

it("hands onError the error, React's component stack and the id on screen", () => {
  failure.message = "boom";
  const onError = vi.fn();
  render(<ErrorBoundary onError={onError}><Child /></ErrorBoundary>);
  expect(onError).toHaveBeenCalledTimes(1);
  const [error, info, id] = onError.mock.calls[0];
  expect((error as Error).message).toBe("boom");
  expect((info as { componentStack: string }).componentStack).toContain("Child");
  expect(id).toMatch(/^err_\d+_[0-9a-z]{1,9}$/);
  expect(screen.getByText(`Error ID: ${id}`)).toBeTruthy();
});

it("copies the error's details as indented JSON, and only logs a failed copy", async () => {
  failure.message = "boom";
  const writeText = vi.fn().mockRejectedValueOnce(new Error("denied")).mockResolvedValue(undefined);
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  try {
    render(<ErrorBoundary level="page"><Child /></ErrorBoundary>);
    const copy = screen.getByRole("button", { name: "Copy Error Info" });
    await act(async () => fireEvent.click(copy));
    expect(console.error).toHaveBeenCalledWith("[ErrorBoundary] Failed to copy error details:", expect.any(Error));
    await act(async () => fireEvent.click(copy));
    const text = writeText.mock.calls[1][0] as string;
    expect(JSON.parse(text)).toEqual({
      errorId: screen.getByText(/^Error ID: /).textContent!.slice("Error ID: ".length),
      message: "boom",
      timestamp: expect.stringMatching(/^\d{4}-\d\d-\d\dT/),
      level: "page",
    });
    expect(text).toContain('\n  "errorId"');
  } finally {
    delete (navigator as unknown as Record<string, unknown>).clipboard;
  }
});
