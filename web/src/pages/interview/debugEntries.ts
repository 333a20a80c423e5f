// The debug log entries the page writes beside its console lines: the language's state and the layout.
import { useEffect } from "react";
import type { DebugLogger } from "../../hooks/useDebugLogger";
import type { LanguageState } from "../../hooks/useLanguageManagement";
import type { ViewportLayout } from "../../hooks/useViewportLayout";

export function usePageDebugEntries(
  debug: Pick<DebugLogger, "info">,
  language: Pick<LanguageState, "currentLanguage" | "isLanguageSwitching" | "lastError">,
  layout: ViewportLayout,
  step: number,
) {
  const { info } = debug;
  const { currentLanguage, isLanguageSwitching, lastError } = language;
  useEffect(() => {
    info("LANGUAGE", "Language state updated", { currentLanguage, isLanguageSwitching, lastError });
  }, [info, currentLanguage, isLanguageSwitching, lastError]);

  const { viewportWidth, viewportHeight, availableContentHeight, editorMinHeight, editorMaxHeight, isCompact } = layout;
  useEffect(() => {
    info("LAYOUT", "Centralized viewport layout updated", {
      viewport: { width: viewportWidth, height: viewportHeight },
      availableContentHeight,
      editor: { min: editorMinHeight, max: editorMaxHeight },
      isCompact,
      step,
    });
  }, [info, viewportWidth, viewportHeight, availableContentHeight, editorMinHeight, editorMaxHeight, isCompact, step]);
}
