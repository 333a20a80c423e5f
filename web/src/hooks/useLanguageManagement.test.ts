import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { simpleLanguageServerManager } from "../services/lsp/SimpleLanguageServerManager";
import { useLanguageManagement } from "./useLanguageManagement";

let startServer: MockInstance<typeof simpleLanguageServerManager.startServer>;

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  startServer = vi.spyOn(simpleLanguageServerManager, "startServer").mockResolvedValue(true);
});

describe("initial language", () => {
  it.each([
    ["a stored supported language", "python", "python"],
    ["a stored unsupported language", "kotlin", "javascript"],
    ["nothing stored", null, "javascript"],
  ])("%s", (_, stored, expected) => {
    if (stored !== null) localStorage.setItem("monaco-language", stored);
    const { result } = renderHook(() => useLanguageManagement());
    expect(result.current.currentLanguage).toBe(expected);
    expect(result.current.languageHistory).toEqual([expected]);
  });

  it("a storage that throws is logged and the default is used", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const { result } = renderHook(() => useLanguageManagement({ defaultLanguage: "go" }));
    expect(result.current.currentLanguage).toBe("go");
    expect(console.error).toHaveBeenCalled();
  });
});

describe("setLanguage", () => {
  it("switches at once, stores the language, starts its server, then reports the change", async () => {
    const onLanguageChange = vi.fn();
    let finishStart!: (ok: boolean) => void;
    startServer.mockImplementationOnce(() => new Promise((resolve) => (finishStart = resolve)));
    const { result } = renderHook(() => useLanguageManagement({ onLanguageChange }));

    let switching!: Promise<void>;
    act(() => {
      switching = result.current.setLanguage("rust");
    });
    await act(async () => {});
    expect(result.current.currentLanguage).toBe("rust");
    expect(result.current.isLanguageSwitching).toBe(true);
    expect(result.current.switchInProgress).toBe(true);
    expect(localStorage.getItem("monaco-language")).toBe("rust");
    expect(startServer).toHaveBeenCalledWith("rust");
    expect(onLanguageChange).not.toHaveBeenCalled();

    await act(async () => {
      finishStart(true);
      await switching;
    });
    expect(onLanguageChange).toHaveBeenCalledWith("rust", "javascript");
    expect(result.current.isLanguageSwitching).toBe(false);
    expect(result.current).toMatchObject({ switchCount: 1, languageHistory: ["javascript", "rust"], lastError: null });
  });

  it("an invalid language leaves the language unchanged and reports the hook's list, comma-separated", async () => {
    const onLanguageError = vi.fn();
    const { result } = renderHook(() => useLanguageManagement({ onLanguageError }));
    const text =
      "Invalid language: kotlin. Supported: javascript, typescript, python, java, go, rust, cpp, csharp, ruby, php, swift, sql, txt";
    await act(async () => {
      await expect(result.current.setLanguage("kotlin")).rejects.toThrow(text);
    });
    expect(result.current.currentLanguage).toBe("javascript");
    expect(result.current.lastError).toBe(text);
    expect(onLanguageError).toHaveBeenCalledWith(text, "kotlin");
    expect(startServer).not.toHaveBeenCalled();

    // A validator can narrow the list; the text still names the supported list.
    const narrow = renderHook(() =>
      useLanguageManagement({ supportedLanguages: ["go", "rust"], defaultLanguage: "go", validateLanguage: (l) => l !== "rust" }),
    );
    await act(async () => {
      await expect(narrow.result.current.setLanguage("rust")).rejects.toThrow("Invalid language: rust. Supported: go, rust");
    });
  });

  it("a second switch waits for the first", async () => {
    const finish: Array<(ok: boolean) => void> = [];
    startServer.mockImplementation(() => new Promise((resolve) => finish.push(resolve)));
    const changes: string[] = [];
    const { result } = renderHook(() => useLanguageManagement({ onLanguageChange: (l, p) => changes.push(`${p}>${l}`) }));

    let first!: Promise<void>;
    let second!: Promise<void>;
    act(() => {
      first = result.current.setLanguage("python");
      second = result.current.setLanguage("go");
    });
    await act(async () => {});
    expect(startServer.mock.calls).toEqual([["python"]]);
    expect(result.current.currentLanguage).toBe("python");

    await act(async () => {
      finish[0](true);
      await first;
    });
    expect(startServer.mock.calls).toEqual([["python"], ["go"]]);
    expect(result.current.currentLanguage).toBe("go");
    await act(async () => {
      finish[1](true);
      await second;
    });
    expect(changes).toEqual(["javascript>python", "python>go"]);
  });

  it("switching to the current language, also twice in a queue, does nothing", async () => {
    const { result } = renderHook(() => useLanguageManagement());
    await act(async () => {
      await Promise.all([result.current.setLanguage("javascript"), result.current.setLanguage("java"), result.current.setLanguage("java")]);
    });
    expect(startServer.mock.calls).toEqual([["java"]]);
    expect(result.current.switchCount).toBe(1);
  });

  it.each([
    ["gives false", () => Promise.resolve(false)],
    ["throws", () => Promise.reject(new Error("no proxy"))],
  ])("a server start that %s still switches", async (_, start) => {
    startServer.mockImplementation(start);
    const onLanguageChange = vi.fn();
    const { result } = renderHook(() => useLanguageManagement({ onLanguageChange }));
    await act(async () => {
      await result.current.setLanguage("swift");
    });
    expect(result.current).toMatchObject({ currentLanguage: "swift", lastError: null, isLanguageSwitching: false });
    expect(onLanguageChange).toHaveBeenCalledWith("swift", "javascript");
  });

  it("a throwing onLanguageChange is logged only", async () => {
    const { result } = renderHook(() =>
      useLanguageManagement({
        onLanguageChange: () => {
          throw new Error("host");
        },
      }),
    );
    await act(async () => {
      await result.current.setLanguage("php");
    });
    expect(result.current).toMatchObject({ currentLanguage: "php", lastError: null });
  });
});

describe("history", () => {
  it("the tenth switch drops the oldest entry (the initial language), keeping ten", async () => {
    const { result } = renderHook(() => useLanguageManagement());
    const order = ["typescript", "python", "java", "go", "rust", "cpp", "csharp", "ruby", "php"];
    for (const l of order) await act(() => result.current.setLanguage(l));
    expect(result.current.languageHistory).toEqual(["javascript", ...order]);

    await act(() => result.current.setLanguage("swift"));
    expect(result.current.languageHistory).toEqual([...order, "swift"]);
    expect(result.current.getLanguageHistory()).toEqual([...order, "swift"]);
    expect(result.current.switchCount).toBe(10);

    act(() => result.current.clearLanguageHistory());
    expect(result.current.languageHistory).toEqual(["swift"]);
    expect(result.current.switchCount).toBe(0);
  });

  it("copies are copies, and reset goes back to the default", async () => {
    localStorage.setItem("monaco-language", "go");
    const { result } = renderHook(() => useLanguageManagement({ defaultLanguage: "python" }));
    result.current.getSupportedLanguages().push("kotlin");
    result.current.getLanguageHistory().push("kotlin");
    expect(result.current.isValidLanguage("kotlin")).toBe(false);
    expect(result.current.getLanguageHistory()).toEqual(["go"]);

    await act(() => result.current.resetLanguage());
    expect(result.current.currentLanguage).toBe("python");
  });
});
