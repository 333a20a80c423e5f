import { describe, expect, it } from "vitest";
import { LANGUAGE_LABELS, languageLabel } from "./languageLabels";
import { getDefaultCode, SAMPLE_CODE } from "./SampleCode";

const WELCOME = "Welcome to Talvoro Playground! 🎮";

describe("samples", () => {
  it.each([
    ["javascript", "// ", "JavaScript example with LSP support"],
    ["typescript", "// ", "TypeScript example with LSP support"],
    ["python", "# ", "Python example"],
    ["java", "// ", "Java example"],
    ["go", "// ", "Go example with LSP support"],
    ["rust", "// ", "Rust example with LSP support"],
    ["cpp", "// ", "C++ example"],
    ["csharp", "// ", "C# example"],
    ["ruby", "# ", "Ruby example"],
    ["php", "// ", "PHP example"],
    ["swift", "// ", "Swift example"],
    ["sql", "-- ", "SQL example"],
  ])("%s opens with the welcome line and its example line", (language, mark, second) => {
    let lines = SAMPLE_CODE[language].split("\n");
    if (language === "php") {
      expect(lines[0]).toBe("<?php");
      expect(lines.filter((l) => l !== "").at(-1)).toBe("?>");
      lines = lines.slice(1);
    }
    expect(lines.slice(0, 2)).toEqual([mark + WELCOME, mark + second]);
  });

  it("plain text has the welcome line without a comment mark and no example line", () => {
    const lines = SAMPLE_CODE.txt.split("\n");
    expect(lines[0]).toBe(WELCOME);
    expect(lines[2]).toBe("This is a plain text editor mode.");
  });

  it("the programs carry what the playground's hints refer to", () => {
    expect(SAMPLE_CODE.typescript).toContain("interface User");
    expect(SAMPLE_CODE.typescript).toContain("${user.name}");
    expect(SAMPLE_CODE.cpp).toContain("int main() {");
    expect(SAMPLE_CODE.go).toContain('fmt.Printf("Indices: %v\\n"');
    expect(SAMPLE_CODE.swift).toContain('print("Unique count: \\(');
  });

  it("an unknown language gets the JavaScript sample", () => {
    expect(getDefaultCode("kotlin")).toBe(SAMPLE_CODE.javascript);
    expect(getDefaultCode("constructor")).toBe(SAMPLE_CODE.javascript);
    expect(getDefaultCode("go")).toBe(SAMPLE_CODE.go);
  });
});

it("labels: the thirteen, and any other identifier with a capital first letter", () => {
  expect(Object.keys(LANGUAGE_LABELS)).toEqual(Object.keys(SAMPLE_CODE));
  expect([languageLabel("cpp"), languageLabel("csharp"), languageLabel("txt"), languageLabel("kotlin")]).toEqual([
    "C++",
    "C#",
    "Plain Text",
    "Kotlin",
  ]);
});
