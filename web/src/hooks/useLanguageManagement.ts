// A page's editor language: validated, remembered under "monaco-language", with a short history, and the
// language server started on every switch. Switches run one after the other; a server that cannot start
// never stops a switch (highlighting follows the language alone).
import { useCallback, useMemo, useRef, useState } from "react";
import { simpleLanguageServerManager } from "../services/lsp/SimpleLanguageServerManager";

const TAG = "[LanguageManagement] ";
export const LANGUAGE_STORAGE_KEY = "monaco-language";
const HISTORY_LIMIT = 10;

export const DEFAULT_SUPPORTED_LANGUAGES: readonly string[] = [
  "javascript",
  "typescript",
  "python",
  "java",
  "go",
  "rust",
  "cpp",
  "csharp",
  "ruby",
  "php",
  "swift",
  "sql",
  "txt",
];

export interface LanguageState {
  currentLanguage: string;
  isLanguageSwitching: boolean;
  switchInProgress: boolean;
  languageHistory: string[];
  switchCount: number;
  lastError: string | null;
}

export interface LanguageActions {
  setLanguage(language: string): Promise<void>;
  handleLanguageSelect(language: string): Promise<void>;
  resetLanguage(): Promise<void>;
  isValidLanguage(language: string): boolean;
  getSupportedLanguages(): string[];
  getLanguageHistory(): string[];
  clearLanguageHistory(): void;
}

export interface UseLanguageManagementOptions {
  defaultLanguage?: string;
  supportedLanguages?: readonly string[];
  onLanguageChange?: (language: string, previous: string) => void;
  onLanguageError?: (error: string, language: string) => void;
  validateLanguage?: (language: string) => boolean;
}

const isDefaultLanguage = (language: string) => DEFAULT_SUPPORTED_LANGUAGES.includes(language);

function storedLanguage(supported: readonly string[]): string | null {
  try {
    const stored = localStorage.getItem(LANGUAGE_STORAGE_KEY);
    return stored !== null && supported.includes(stored) ? stored : null;
  } catch (e) {
    console.error(TAG + "Failed to read the stored language:", e);
    return null;
  }
}

export function useLanguageManagement(options: UseLanguageManagementOptions = {}): LanguageState & LanguageActions {
  const {
    defaultLanguage = "javascript",
    supportedLanguages = DEFAULT_SUPPORTED_LANGUAGES,
    onLanguageChange,
    onLanguageError,
    validateLanguage = isDefaultLanguage,
  } = options;

  const [initial] = useState(() => storedLanguage(supportedLanguages) ?? defaultLanguage);
  const [state, setState] = useState<LanguageState>(() => ({
    currentLanguage: initial,
    isLanguageSwitching: false,
    switchInProgress: false,
    languageHistory: [initial],
    switchCount: 0,
    lastError: null,
  }));

  // The switch logic reads and writes these between renders; the state mirrors them for rendering.
  const current = useRef(initial);
  const history = useRef<string[]>([initial]);
  const switchCount = useRef(0);
  const queue = useRef<Promise<unknown>>(Promise.resolve());
  // The latest options, so that actions keep their identity across renders.
  const latest = useRef({ defaultLanguage, supportedLanguages, onLanguageChange, onLanguageError, validateLanguage });
  latest.current = { defaultLanguage, supportedLanguages, onLanguageChange, onLanguageError, validateLanguage };

  const fail = useCallback((error: string, language: string): Error => {
    setState((s) => ({ ...s, lastError: error }));
    try {
      latest.current.onLanguageError?.(error, language);
    } catch (e) {
      console.error(TAG + "onLanguageError failed:", e);
    }
    return new Error(error);
  }, []);

  const isValidLanguage = useCallback((language: string) => {
    const { validateLanguage: validate, supportedLanguages: supported } = latest.current;
    return validate(language) && supported.includes(language);
  }, []);

  const switchTo = useCallback(
    async (language: string): Promise<void> => {
      const previous = current.current;
      if (language === previous) return;
      try {
        current.current = language;
        history.current = [...history.current, language].slice(-HISTORY_LIMIT);
        switchCount.current += 1;
        setState((s) => ({
          ...s,
          currentLanguage: language,
          isLanguageSwitching: true,
          switchInProgress: true,
          lastError: null,
          languageHistory: history.current,
          switchCount: switchCount.current,
        }));
        try {
          localStorage.setItem(LANGUAGE_STORAGE_KEY, language);
        } catch (e) {
          console.error(TAG + "Failed to store the language:", e);
        }
        console.log(TAG + `Switching ${previous} → ${language}`);
        try {
          const started = await simpleLanguageServerManager.startServer(language);
          if (!started) console.warn(TAG + `⚠️ No language server for ${language}; highlighting only`);
        } catch (e) {
          console.warn(TAG + `⚠️ Language server for ${language} failed to start; highlighting only:`, e);
        }
        try {
          latest.current.onLanguageChange?.(language, previous);
        } catch (e) {
          console.error(TAG + "onLanguageChange failed:", e);
        }
      } catch (e) {
        throw fail(`Language switch failed: ${e instanceof Error ? e.message : String(e)}`, language);
      } finally {
        setState((s) => ({ ...s, isLanguageSwitching: false, switchInProgress: false }));
      }
    },
    [fail],
  );

  const setLanguage = useCallback(
    (language: string): Promise<void> => {
      if (!isValidLanguage(language)) {
        const supported = latest.current.supportedLanguages.join(", ");
        return Promise.reject(fail(`Invalid language: ${language}. Supported: ${supported}`, language));
      }
      // Waits for the switch in progress; a second request for the same language then finds it current.
      const run = queue.current.then(() => switchTo(language));
      queue.current = run.catch(() => undefined);
      return run;
    },
    [fail, isValidLanguage, switchTo],
  );

  const resetLanguage = useCallback(async () => {
    try {
      await setLanguage(latest.current.defaultLanguage);
    } catch (e) {
      console.error(TAG + "Failed to reset the language:", e);
    }
  }, [setLanguage]);

  const clearLanguageHistory = useCallback(() => {
    history.current = [current.current];
    switchCount.current = 0;
    setState((s) => ({ ...s, languageHistory: history.current, switchCount: 0 }));
  }, []);

  const actions = useMemo<LanguageActions>(
    () => ({
      setLanguage,
      handleLanguageSelect: setLanguage,
      resetLanguage,
      isValidLanguage,
      getSupportedLanguages: () => [...latest.current.supportedLanguages],
      getLanguageHistory: () => [...history.current],
      clearLanguageHistory,
    }),
    [setLanguage, resetLanguage, isValidLanguage, clearLanguageHistory],
  );

  return { ...state, ...actions };
}
