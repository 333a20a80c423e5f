// The interview page's layout from the window size: how tall the editor may be between the fixed header and
// footer. Recomputed on every resize.
import { useEffect, useState } from "react";
import type { CSSProperties } from "react";

export interface LayoutOptions {
  headerReserve?: number;
  footerReserve?: number;
  minEditorHeight?: number;
  maxEditorRatio?: number;
  compactThreshold?: number;
}

export interface ViewportLayout {
  viewportHeight: number;
  viewportWidth: number;
  headerHeight: number;
  footerHeight: number;
  availableContentHeight: number;
  editorMinHeight: number;
  editorMaxHeight: number;
  editorOptimalHeight: number;
  isCompact: boolean;
  isFullscreen: boolean;
}

export interface LayoutStyles {
  mainContainer: CSSProperties;
  headerZone: CSSProperties;
  contentZone: CSSProperties;
  editorContainer: CSSProperties;
  footerZone: CSSProperties;
}

const DEFAULTS: Required<LayoutOptions> = {
  headerReserve: 80,
  footerReserve: 80,
  minEditorHeight: 300,
  maxEditorRatio: 0.75,
  compactThreshold: 600,
};

// Room under the editor for the question text and the controls.
const QUESTION_ROOM = 100;

export function computeViewportLayout(height: number, width: number, options: LayoutOptions = {}): ViewportLayout {
  // An option given as undefined takes its default too.
  const o = { ...DEFAULTS };
  for (const [key, value] of Object.entries(options) as [keyof LayoutOptions, number | undefined][]) {
    if (value !== undefined) o[key] = value;
  }
  const availableContentHeight = Math.max(height - o.headerReserve - o.footerReserve, o.minEditorHeight);
  const editorMaxHeight = Math.floor(availableContentHeight * o.maxEditorRatio);
  const editorOptimalHeight = Math.max(o.minEditorHeight, Math.min(editorMaxHeight, availableContentHeight - QUESTION_ROOM));
  return {
    viewportHeight: height,
    viewportWidth: width,
    headerHeight: o.headerReserve,
    footerHeight: o.footerReserve,
    availableContentHeight,
    editorMinHeight: o.minEditorHeight,
    editorMaxHeight,
    editorOptimalHeight,
    isCompact: height < o.compactThreshold,
    isFullscreen: height > 900,
  };
}

export function getLayoutStyles(layout: ViewportLayout): LayoutStyles {
  return {
    mainContainer: { height: "100vh", overflow: "hidden", display: "flex", flexDirection: "column" },
    headerZone: { height: layout.headerHeight, minHeight: layout.headerHeight, maxHeight: layout.headerHeight, flexShrink: 0 },
    contentZone: {
      flexGrow: 1,
      flexShrink: 1,
      minHeight: 0,
      maxHeight: layout.availableContentHeight,
      overflow: "hidden",
    },
    editorContainer: {
      flexGrow: 1,
      minHeight: layout.editorMinHeight,
      maxHeight: layout.editorMaxHeight,
      height: layout.editorOptimalHeight,
      overflow: "hidden",
    },
    footerZone: {
      height: layout.footerHeight,
      minHeight: layout.footerHeight,
      maxHeight: layout.footerHeight,
      flexShrink: 0,
      display: "flex",
      alignItems: "center",
      justifyContent: "center",
    },
  };
}

function measure(options: LayoutOptions): ViewportLayout {
  const layout = computeViewportLayout(window.innerHeight, window.innerWidth, options);
  console.log("[ViewportLayout] Layout recalculated:", {
    viewport: `${layout.viewportWidth}x${layout.viewportHeight}`,
    contentHeight: layout.availableContentHeight,
    editorRange: `${layout.editorMinHeight}-${layout.editorMaxHeight}`,
    isCompact: layout.isCompact,
  });
  return layout;
}

export function useViewportLayout(options: LayoutOptions = {}): ViewportLayout {
  const { headerReserve, footerReserve, minEditorHeight, maxEditorRatio, compactThreshold } = options;
  const [layout, setLayout] = useState(() => computeViewportLayout(window.innerHeight, window.innerWidth, options));

  useEffect(() => {
    const current = { headerReserve, footerReserve, minEditorHeight, maxEditorRatio, compactThreshold };
    const update = () => setLayout(measure(current));
    update();
    window.addEventListener("resize", update);
    return () => window.removeEventListener("resize", update);
  }, [headerReserve, footerReserve, minEditorHeight, maxEditorRatio, compactThreshold]);

  return layout;
}

export function useLayoutStyles(options: LayoutOptions = {}): { layout: ViewportLayout; styles: LayoutStyles } {
  const layout = useViewportLayout(options);
  return { layout, styles: getLayoutStyles(layout) };
}

export default useViewportLayout;
