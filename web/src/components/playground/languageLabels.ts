// The names the playground shows for its languages.
export const LANGUAGE_LABELS: Readonly<Record<string, string>> = Object.freeze({
  javascript: "JavaScript",
  typescript: "TypeScript",
  python: "Python",
  java: "Java",
  go: "Go",
  rust: "Rust",
  cpp: "C++",
  csharp: "C#",
  ruby: "Ruby",
  php: "PHP",
  swift: "Swift",
  sql: "SQL",
  txt: "Plain Text",
});

/** A language's label; an identifier without one is shown with its first letter in capitals. */
export function languageLabel(language: string): string {
  return Object.hasOwn(LANGUAGE_LABELS, language)
    ? LANGUAGE_LABELS[language]
    : language.charAt(0).toUpperCase() + language.slice(1);
}
