// The code editor's extension list: the syntax mode, the editor's own look, line wrapping, editability and
// exactly one completion configuration.
//
// @codemirror/autocomplete merges every autocompletion() in the configuration: `closeOnBlur` is AND-combined
// (a generic set beside the plain one would close the plain list on blur after all) and two different values
// of another field, such as `selectOnOpen`, throw "Config merge conflict". So the plain completion replaces
// the language features' completion, never joins it, and the basic set-up brings none of its own.
import { autocompletion } from "@codemirror/autocomplete";
import { cpp } from "@codemirror/lang-cpp";
import { go } from "@codemirror/lang-go";
import { java } from "@codemirror/lang-java";
import { javascript } from "@codemirror/lang-javascript";
import { php } from "@codemirror/lang-php";
import { python } from "@codemirror/lang-python";
import { rust } from "@codemirror/lang-rust";
import { sql } from "@codemirror/lang-sql";
import { StreamLanguage } from "@codemirror/language";
import { csharp } from "@codemirror/legacy-modes/mode/clike";
import { ruby } from "@codemirror/legacy-modes/mode/ruby";
import { swift } from "@codemirror/legacy-modes/mode/swift";
import type { Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { createLspExtension } from "../../services/lsp/CodeMirrorLspClient";
import { createGenericLspExtension } from "../../services/lsp/GenericLspExtension";

const TAG = "[UniversalCodeEditor] ";

export type EditorTheme = "dark" | "light";

/** Languages that get the generic language features. */
export const GENERIC_SET_LANGUAGES: readonly string[] = [
  "go",
  "rust",
  "typescript",
  "javascript",
  "python",
  "java",
  "cpp",
  "csharp",
  "php",
  "ruby",
  "swift",
  "sql",
];

/** Languages that get the full set (diagnostics, rich hover, signature help); none in this build. */
export const FULL_SET_LANGUAGES: readonly string[] = [];

/** What basicSetup gets: completion comes from the language's one configuration, the lint keys are off. */
export const BASIC_SETUP = { autocompletion: false, lintKeymap: false } as const;

/** The completion for languages without language features: opens while typing, first option selected. */
export function plainCompletion(): Extension {
  return autocompletion({ activateOnTyping: true, selectOnOpen: true, closeOnBlur: false });
}

const MODES: Record<string, () => Extension> = {
  javascript: () => javascript(),
  typescript: () => javascript({ typescript: true }),
  python: () => python(),
  java: () => java(),
  cpp: () => cpp(),
  php: () => php(),
  sql: () => sql(),
  go: () => go(),
  rust: () => rust(),
  csharp: () => StreamLanguage.define(csharp),
  ruby: () => StreamLanguage.define(ruby),
  swift: () => StreamLanguage.define(swift),
  txt: () => [],
};

/** The syntax mode of a language (in any letter case); JavaScript for languages it does not know. */
export function languageMode(language: string): Extension {
  return (MODES[language.toLowerCase()] ?? MODES.javascript)();
}

export function editorTheme(theme: EditorTheme): Extension {
  return EditorView.theme(
    {
      "&": { flex: "1", minHeight: "0", height: "100%", fontSize: "14px" },
      "&.cm-focused": { outline: "none" },
      ".cm-content": { padding: "12px", fontFamily: "JetBrains Mono, Monaco, Consolas, monospace" },
      "&.cm-focused .cm-cursor": { borderLeftColor: theme === "dark" ? "#528bff" : "#000" },
      ".cm-line": { paddingLeft: "4px" },
    },
    { dark: theme === "dark" },
  );
}

/** The one completion configuration of the editor (with the language features that come with it). */
export function completionFor(language: string, enableLsp: boolean, readOnly: boolean): Extension {
  // Without language features the editor keeps the basic set-up's own completion.
  if (!enableLsp || readOnly) return autocompletion();
  try {
    if (GENERIC_SET_LANGUAGES.includes(language)) return createGenericLspExtension(language);
    if (FULL_SET_LANGUAGES.includes(language)) return createLspExtension(language);
  } catch (e) {
    console.error(TAG + `Language features for ${language} failed; using plain completion:`, e);
  }
  return plainCompletion();
}

export interface EditorExtensionSettings {
  language: string;
  readOnly: boolean;
  theme: EditorTheme;
  enableLsp: boolean;
}

export function buildEditorExtensions({ language, readOnly, theme, enableLsp }: EditorExtensionSettings): Extension[] {
  return [
    languageMode(language),
    editorTheme(theme),
    EditorView.lineWrapping,
    EditorView.editable.of(!readOnly),
    completionFor(language, enableLsp, readOnly),
  ];
}
