import { describe, expect, it, vi } from "vitest";
import {
  applyInterviewConfig,
  getInterviewConfig,
  getInterviewSnippets,
  getSupportedInterviewLanguages,
  isInterviewLanguageSupported,
} from "./InterviewConfigurations";

// Leading whitespace of every continuation line must be a whole number of the language's indent unit.
const INDENT: Record<string, RegExp> = {
  typescript: /^(  )*(?! )\S/,
  python: /^( {4})*(?! )\S/,
  rust: /^( {4})*(?! )\S/,
  go: /^\t*(?![ \t])\S/,
};

describe("interview language configurations", () => {
  it.each([
    ["JavaScript", "typescript", 8],
    ["javascript", "typescript", 8],
    ["TYPESCRIPT", "typescript", 8],
    ["python", "python", 9],
    ["Go", "go", 10],
    ["rust", "rust", 12],
    ["java", undefined, 0],
    ["cpp", undefined, 0],
    ["sql", undefined, 0],
    ["kotlin", undefined, 0],
  ])("%s gets the %s configuration with %i snippets", (language, configured, snippets) => {
    expect(getInterviewConfig(language)?.language).toBe(configured);
    expect(isInterviewLanguageSupported(language)).toBe(configured !== undefined);
    const templates = getInterviewSnippets(language);
    expect(Object.keys(templates)).toHaveLength(snippets);
    if (!configured) return;
    for (const [name, template] of Object.entries(templates)) {
      for (const line of template.split("\n").slice(1)) {
        expect(line, `${configured} ${name}`).toMatch(INDENT[configured]);
      }
    }
  });

  it("keeps the two meanings of supported apart, and hands out a fresh list each time", () => {
    const list = getSupportedInterviewLanguages();
    expect(list).toEqual([
      "typescript", "javascript", "python", "go", "rust", "java", "cpp", "csharp", "php", "ruby", "swift", "sql",
    ]);
    expect(list.filter(isInterviewLanguageSupported)).toEqual(["typescript", "javascript", "python", "go", "rust"]);
    list.pop();
    expect(getSupportedInterviewLanguages()).toHaveLength(12);
    // The catalogue is shared: a caller cannot change it for everyone.
    expect(() => {
      (getInterviewSnippets("go") as Record<string, string>)["for-loop"] = "x";
    }).toThrow();
  });

  it("holds the templates and options servers expect", () => {
    expect(getInterviewSnippets("typescript")["for-loop"]).toBe(
      "for (let ${1:i} = 0; ${1:i} < ${2:array}.length; ${1:i}++) {\n  ${3:// code}\n}",
    );
    expect(getInterviewSnippets("go")["if-err"]).toBe("if err != nil {\n\treturn ${1:err}\n}");
    expect(getInterviewSnippets("rust").vec).toBe("vec![${1:elements}]");
    const python = getInterviewConfig("python")!.initialization as { python: { analysis: Record<string, unknown> } };
    expect("stubPath" in python.python.analysis).toBe(false);
    expect(getInterviewConfig("go")!.initialization["ui.completion.usePlaceholders"]).toBe(true);
  });
});

describe("applyInterviewConfig", () => {
  const fakeTransport = (request: (method: string, params: unknown) => Promise<unknown>) => ({
    request: vi.fn(request),
    notify: vi.fn(async (_method: string, _params?: unknown) => {}),
  });

  it("sends nothing and gives false for a language without a configuration", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const transport = fakeTransport(async () => ({}));
    expect(await applyInterviewConfig(transport, "sql", "file:///w/main.sql")).toBe(false);
    expect(transport.request).not.toHaveBeenCalled();
    expect(transport.notify).not.toHaveBeenCalled();
    expect(log).toHaveBeenCalledWith("[Interview Config] No configuration found for language: sql");
  });

  it("initializes with the catalogue's options, then says initialized", async () => {
    const transport = fakeTransport(async () => ({ capabilities: {} }));
    expect(await applyInterviewConfig(transport, "Rust", "ignored")).toBe(true);
    const [method, params] = transport.request.mock.calls[0];
    expect(method).toBe("initialize");
    expect(params).toMatchObject({
      processId: null,
      clientInfo: { name: "Talvoro", version: "1.0.0" },
      rootUri: null,
      initializationOptions: getInterviewConfig("rust")!.initialization,
    });
    expect(transport.notify.mock.calls).toEqual([["initialized", {}]]);
  });

  it("gives false when the server refuses", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const transport = fakeTransport(() => Promise.reject(new Error("server already initialized")));
    expect(await applyInterviewConfig(transport, "python")).toBe(false);
    expect(transport.notify).not.toHaveBeenCalled();
    expect(error.mock.calls[0][0]).toBe("[Interview Config] Failed to apply configuration for python:");
  });
});
