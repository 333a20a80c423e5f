// The one document the editor shares with a language's server, named after the server's workspace folder.

const DOCUMENT_EXTENSIONS: Record<string, string> = {
  typescript: "ts",
  javascript: "js",
  python: "py",
  go: "go",
  java: "java",
  rust: "rs",
  cpp: "cpp",
  csharp: "cs",
  ruby: "rb",
  php: "php",
  swift: "swift",
  sql: "sql",
};

/** "<workspace>/main.<ext>" (rust: "<workspace>/src/main.rs"); without a workspace "untitled:<language>-file.<ext>". */
export function documentUriFor(language: string, workspaceUri: string | null): string {
  const ext = DOCUMENT_EXTENSIONS[language] ?? language;
  if (!workspaceUri) return `untitled:${language}-file.${ext}`;
  return language === "rust" ? `${workspaceUri}/src/main.${ext}` : `${workspaceUri}/main.${ext}`;
}
