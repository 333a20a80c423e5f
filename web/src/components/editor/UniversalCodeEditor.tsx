// The one code editor of the interface (interview page and playground): CodeMirror with a syntax mode per
// language and, where a language server exists, its completion, hover and document sync.
import { Box } from "@mui/material";
import { oneDark } from "@codemirror/theme-one-dark";
import type { EditorView } from "@codemirror/view";
import CodeMirror from "@uiw/react-codemirror";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { LANGUAGE_STORAGE_KEY } from "../../hooks/useLanguageManagement";
import { simpleLanguageServerManager } from "../../services/lsp/SimpleLanguageServerManager";
import SimpleLanguageStatus from "../SimpleLanguageStatus";
import { BASIC_SETUP, buildEditorExtensions, type EditorTheme } from "./editorExtensions";

const TAG = "[UniversalCodeEditor] ";

export interface UniversalCodeEditorProps {
  value: string;
  onChange?: (value: string) => void;
  language?: string;
  height?: string;
  readOnly?: boolean;
  placeholder?: string;
  theme?: EditorTheme;
  onMount?: (view: EditorView) => void;
  enableLsp?: boolean;
  showLanguageStatus?: boolean;
}

export default function UniversalCodeEditor({
  value,
  onChange,
  language = "javascript",
  height = "400px",
  readOnly = false,
  placeholder = "// Start typing your code here...",
  theme = "dark",
  onMount,
  enableLsp = true,
  showLanguageStatus = false,
}: UniversalCodeEditorProps) {
  const [view, setView] = useState<EditorView | null>(null);

  // A new list means new language features, and with them a new didOpen: build it only when these change.
  // (The height goes to the container; a change of it still counts as a new editor set-up.)
  const extensions = useMemo(
    () => buildEditorExtensions({ language, readOnly, theme, enableLsp }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [language, height, readOnly, theme, enableLsp],
  );

  // The editor reconfigures whenever its change handler changes; hand it one that never does.
  const latestOnChange = useRef(onChange);
  latestOnChange.current = onChange;
  const handleChange = useCallback((text: string) => latestOnChange.current?.(text), []);

  useEffect(() => {
    if (view && onMount) onMount(view);
  }, [view, onMount]);

  useEffect(() => {
    try {
      localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
    } catch (e) {
      console.error(TAG + "Failed to store the language:", e);
    }
  }, [language]);

  useEffect(() => {
    if (!enableLsp) return;
    simpleLanguageServerManager
      .startServer(language)
      .catch((e: unknown) => console.error(TAG + `Failed to start ${language} server:`, e));
  }, [language, enableLsp]);

  return (
    <Box sx={{ position: "relative", height, display: "flex", flexDirection: "column", minHeight: 0 }}>
      <CodeMirror
        value={value}
        onChange={handleChange}
        extensions={extensions}
        basicSetup={BASIC_SETUP}
        theme={theme === "dark" ? oneDark : "light"}
        placeholder={placeholder}
        onCreateEditor={setView}
        style={{ flex: 1, minHeight: 0, display: "flex", flexDirection: "column" }}
      />
      {showLanguageStatus && (
        <Box sx={{ position: "absolute", top: 8, right: 8, zIndex: 10 }}>
          <SimpleLanguageStatus compact />
        </Box>
      )}
    </Box>
  );
}
