import { act, renderHook } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { useLayoutStyles } from "./useViewportLayout";

// The interview page's options.
const PAGE = { headerReserve: 100, footerReserve: 80, minEditorHeight: 300, maxEditorRatio: 0.7 };

function resizeTo(height: number, width = 1200) {
  Object.defineProperty(window, "innerHeight", { value: height, configurable: true });
  Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
  window.dispatchEvent(new Event("resize"));
}

it("lays out the page for the window, again on every resize", () => {
  const log = vi.spyOn(console, "log").mockImplementation(() => {});
  resizeTo(800);
  const { result } = renderHook(() => useLayoutStyles(PAGE));
  expect(result.current.layout).toMatchObject({
    availableContentHeight: 620,
    editorMaxHeight: 434,
    editorOptimalHeight: 434,
    isCompact: false,
    isFullscreen: false,
  });
  expect(log).toHaveBeenLastCalledWith("[ViewportLayout] Layout recalculated:", {
    viewport: "1200x800",
    contentHeight: 620,
    editorRange: "300-434",
    isCompact: false,
  });

  act(() => resizeTo(500, 900));
  expect(result.current.layout).toMatchObject({
    availableContentHeight: 320,
    editorMaxHeight: 224,
    editorOptimalHeight: 300,
    isCompact: true,
    viewportWidth: 900,
  });
  expect(result.current.styles.editorContainer).toMatchObject({ minHeight: 300, maxHeight: 224, height: 300 });
  expect(result.current.styles.headerZone.height).toBe(100);
});

it("takes the defaults for options not given", () => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  resizeTo(1000);
  const { result } = renderHook(() => useLayoutStyles({ headerReserve: undefined }));
  // 1000 - 80 - 80 = 840; floor(840 × 0.75) = 630; compact below 600; full screen above 900.
  expect(result.current.layout).toMatchObject({ availableContentHeight: 840, editorMaxHeight: 630, isFullscreen: true });
});
