// Which editor languages have language-server support, and per-language settings for coding interviews:
// server options, trigger characters, display switches and snippet templates.
//
// Two meanings of "supported": getSupportedInterviewLanguages() is the editor's list of languages that get the
// language features (12); a settings catalogue exists for five of them (isInterviewLanguageSupported).
// The transport's own start sequence does not read this catalogue: the proxy hands each server its options.
import type { LspTransport } from "./types";

const TAG = "[Interview Config] ";

export interface InterviewLspConfig {
  language: string;
  displayName: string;
  fileExtensions: readonly string[];
  initialization: Readonly<Record<string, unknown>>;
  completionTriggers: readonly string[];
  signatureTriggers: readonly string[];
  diagnosticsEnabled: boolean;
  hoverEnabled: boolean;
  quickSuggestions: Readonly<{ comments: boolean; strings: boolean; other: boolean }>;
  /** Snippet name to a template in TextMate snippet syntax ("${N:placeholder}" tab stops). */
  templateSnippets: Readonly<Record<string, string>>;
}

function deepFreeze<T>(value: T): T {
  if (value && typeof value === "object" && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const v of Object.values(value)) deepFreeze(v);
  }
  return value;
}

export const TypeScriptInterviewConfig: InterviewLspConfig = deepFreeze({
  language: "typescript",
  displayName: "TypeScript",
  fileExtensions: ["ts", "tsx", "js", "jsx"],
  initialization: {
    preferences: {
      includeInlayParameterNameHints: "all",
      includeInlayFunctionParameterTypeHints: true,
      includeInlayVariableTypeHints: false,
      includeInlayPropertyDeclarationTypeHints: false,
      includeInlayEnumMemberValueHints: true,
      includePackageJsonAutoImports: "off",
      includeAutomaticOptionalChainCompletions: true,
      useLabelDetailsInCompletionEntries: true,
      disableSuggestions: false,
      maxInlayHintLength: 30,
    },
    typescript: {
      strict: true,
      noImplicitAny: false,
      noImplicitReturns: false,
      noUnusedLocals: false,
      noUnusedParameters: false,
      exactOptionalPropertyTypes: false,
      noImplicitOverride: false,
      useUnknownInCatchVariables: false,
    },
  },
  completionTriggers: [".", "[", '"', "'", "`", "/", "@", "<", "#"],
  signatureTriggers: ["(", ",", "<"],
  diagnosticsEnabled: true,
  hoverEnabled: true,
  quickSuggestions: { comments: false, strings: true, other: true },
  templateSnippets: {
    "array-methods": "${1:array}.map((${2:item}) => ${3:item})",
    "for-loop": "for (let ${1:i} = 0; ${1:i} < ${2:array}.length; ${1:i}++) {\n  ${3:// code}\n}",
    "while-loop": "while (${1:condition}) {\n  ${2:// code}\n}",
    function: "function ${1:name}(${2:params}) {\n  ${3:// code}\n}",
    class: "class ${1:Name} {\n  constructor(${2:params}) {\n    ${3:// code}\n  }\n}",
    "async-function": "async function ${1:name}(${2:params}) {\n  ${3:// code}\n}",
    promise: "new Promise((resolve, reject) => {\n  ${1:// code}\n})",
    "try-catch": "try {\n  ${1:// code}\n} catch (${2:error}) {\n  ${3:console.error(error);}\n}",
  },
});

export const PythonInterviewConfig: InterviewLspConfig = deepFreeze({
  language: "python",
  displayName: "Python",
  fileExtensions: ["py", "pyi"],
  initialization: {
    python: {
      analysis: {
        typeCheckingMode: "basic",
        autoImportCompletions: true,
        autoSearchPaths: true,
        useLibraryCodeForTypes: true,
        extraPaths: [],
        indexing: true,
        packageIndexDepths: [
          { name: "builtins", depth: 3 },
          { name: "collections", depth: 2 },
          { name: "itertools", depth: 2 },
          { name: "heapq", depth: 2 },
          { name: "re", depth: 1 },
        ],
        diagnosticMode: "workspace",
        logLevel: "error",
        reportMissingImports: "warning",
        reportUndefinedVariable: "error",
        reportUnusedImport: "information",
        reportUnusedVariable: "none",
        reportUnusedFunction: "none",
        reportMissingTypeStubs: "none",
        reportOptionalMemberAccess: "none",
        reportGeneralTypeIssues: "warning",
      },
    },
  },
  completionTriggers: [".", "[", '"', "'", "/", "@"],
  signatureTriggers: ["(", ","],
  diagnosticsEnabled: true,
  hoverEnabled: true,
  quickSuggestions: { comments: false, strings: true, other: true },
  templateSnippets: {
    "list-comprehension": "[${1:x} for ${1:x} in ${2:items}]",
    "for-loop": "for ${1:item} in ${2:items}:\n    ${3:pass}",
    "while-loop": "while ${1:condition}:\n    ${2:pass}",
    function: "def ${1:name}(${2:params}):\n    ${3:pass}",
    class: "class ${1:Name}:\n    def __init__(self${2:, params}):\n        ${3:pass}",
    "try-except": "try:\n    ${1:pass}\nexcept ${2:Exception} as ${3:e}:\n    ${4:raise}",
    "if-main": 'if __name__ == "__main__":\n    ${1:pass}',
    "dict-get": "${1:d}.get(${2:key}, ${3:None})",
    enumerate: "for ${1:i}, ${2:item} in enumerate(${3:items}):\n    ${4:pass}",
  },
});

export const GoInterviewConfig: InterviewLspConfig = deepFreeze({
  language: "go",
  displayName: "Go",
  fileExtensions: ["go"],
  // gopls takes these as flat, dotted keys.
  initialization: {
    "ui.completion.usePlaceholders": true,
    "ui.diagnostic.staticcheck": false,
    "ui.codelenses": { gc_details: false, generate: true, test: true, tidy: false },
    "formatting.gofumpt": true,
    "formatting.local": "",
    "ui.semanticTokens": true,
    "ui.inlayhint.hints": {
      assignVariableTypes: false,
      compositeLiteralFields: true,
      compositeLiteralTypes: false,
      constantValues: true,
      functionTypeParameters: true,
      parameterNames: true,
      rangeVariableTypes: false,
    },
    allExperiments: true,
    completeUnimported: true,
    completionDocumentation: true,
    deepCompletion: true,
    fuzzyMatching: true,
    staticcheck: false,
    symbolMatcher: "fuzzy",
    symbolStyle: "package",
  },
  completionTriggers: [".", "{", '"', "`"],
  signatureTriggers: ["(", ","],
  diagnosticsEnabled: true,
  hoverEnabled: true,
  quickSuggestions: { comments: false, strings: false, other: true },
  templateSnippets: {
    "for-loop": "for ${1:i} := 0; ${1:i} < ${2:n}; ${1:i}++ {\n\t${3:// code}\n}",
    "for-range": "for ${1:_}, ${2:v} := range ${3:items} {\n\t${4:// code}\n}",
    function: "func ${1:name}(${2:params}) ${3:error} {\n\t${4:// code}\n}",
    method: "func (${1:r} *${2:Type}) ${3:Name}(${4:params}) ${5:error} {\n\t${6:// code}\n}",
    struct: "type ${1:Name} struct {\n\t${2:Field} ${3:string}\n}",
    interface: "type ${1:Name} interface {\n\t${2:Method}() ${3:error}\n}",
    "if-err": "if err != nil {\n\treturn ${1:err}\n}",
    switch: "switch ${1:value} {\ncase ${2:x}:\n\t${3:// code}\ndefault:\n\t${4:// code}\n}",
    goroutine: "go func() {\n\t${1:// code}\n}()",
    channel: "${1:ch} := make(chan ${2:int}, ${3:1})",
  },
});

export const RustInterviewConfig: InterviewLspConfig = deepFreeze({
  language: "rust",
  displayName: "Rust",
  fileExtensions: ["rs"],
  initialization: {
    cargo: {
      allFeatures: false,
      noDefaultFeatures: false,
      features: [],
      runBuildScripts: false,
      useRustcWrapperForBuildScripts: false,
    },
    checkOnSave: { command: "check", extraArgs: [], features: null, noDefaultFeatures: null },
    completion: {
      addCallArgumentSnippets: true,
      addCallParenthesis: true,
      postfix: { enable: true },
      privateEditable: { enable: false },
      snippets: { custom: {} },
    },
    diagnostics: {
      enable: true,
      enableExperimental: false,
      disabled: ["inactive-code"],
      remapPrefix: {},
      warningsAsHint: [],
      warningsAsInfo: [],
    },
    hover: {
      actions: {
        debug: { enable: false },
        enable: true,
        gotoTypeDef: { enable: true },
        implementations: { enable: true },
        references: { enable: false },
        run: { enable: false },
      },
      documentation: { enable: true },
      links: { enable: true },
    },
    inlayHints: {
      bindingModeHints: { enable: false },
      chainingHints: { enable: true },
      closingBraceHints: { enable: false },
      closureReturnTypeHints: { enable: "never" },
      lifetimeElisionHints: { enable: "never" },
      maxLength: 25,
      parameterHints: { enable: true },
      reborrowHints: { enable: "never" },
      renderColons: true,
      typeHints: { enable: true, hideClosureInitialization: false, hideNamedConstructor: false },
    },
    lens: {
      enable: true,
      forceCustomCommands: false,
      implementations: { enable: false },
      references: {
        adt: { enable: false },
        enumVariant: { enable: false },
        method: { enable: false },
        trait: { enable: false },
      },
      run: { enable: false },
    },
    notifications: { cargoTomlNotFound: true },
    procMacro: { enable: false, ignored: {}, server: null },
    rustfmt: { extraArgs: [], overrideCommand: null, rangeFormatting: { enable: false } },
  },
  completionTriggers: [".", ":", "=", "!"],
  signatureTriggers: ["(", ","],
  diagnosticsEnabled: true,
  hoverEnabled: true,
  quickSuggestions: { comments: false, strings: false, other: true },
  templateSnippets: {
    "for-loop": "for ${1:item} in ${2:items} {\n    ${3:// code}\n}",
    "while-loop": "while ${1:condition} {\n    ${2:// code}\n}",
    function: "fn ${1:name}(${2:params}) -> ${3:i32} {\n    ${4:// code}\n}",
    struct: "struct ${1:Name} {\n    ${2:field}: ${3:Type},\n}",
    enum: "enum ${1:Name} {\n    ${2:Variant},\n}",
    impl: "impl ${1:Type} {\n    ${2:// methods}\n}",
    match: "match ${1:value} {\n    ${2:pattern} => ${3:expr},\n    _ => ${4:expr},\n}",
    "if-let": "if let Some(${1:x}) = ${2:option} {\n    ${3:// code}\n}",
    result: "Result<${1:T}, ${2:E}>",
    option: "Option<${1:T}>",
    vec: "vec![${1:elements}]",
    macro: "macro_rules! ${1:name} {\n    (${2:pattern}) => {\n        ${3:// expansion}\n    };\n}",
  },
});

const SUPPORTED_LANGUAGES = [
  "typescript",
  "javascript",
  "python",
  "go",
  "rust",
  "java",
  "cpp",
  "csharp",
  "php",
  "ruby",
  "swift",
  "sql",
] as const;

/** The editor languages that get the language features, in the editor's order (a new list each call). */
export function getSupportedInterviewLanguages(): string[] {
  return [...SUPPORTED_LANGUAGES];
}

export function getInterviewConfig(language: string): InterviewLspConfig | undefined {
  switch (language.toLowerCase()) {
    case "typescript":
    case "javascript":
      return TypeScriptInterviewConfig;
    case "python":
      return PythonInterviewConfig;
    case "go":
      return GoInterviewConfig;
    case "rust":
      return RustInterviewConfig;
    default:
      return undefined;
  }
}

/** Whether a settings catalogue exists: five languages, unlike the twelve of the support list. */
export function isInterviewLanguageSupported(language: string): boolean {
  return getInterviewConfig(language) !== undefined;
}

export function getInterviewSnippets(language: string): Readonly<Record<string, string>> {
  return getInterviewConfig(language)?.templateSnippets ?? {};
}

/**
 * Initializes a server connection with the language's catalogue. Nothing calls it: the transport's start
 * sequence already initializes every server through the proxy, and a second initialize is refused by some
 * servers. `documentUri` is not used.
 */
export async function applyInterviewConfig(
  transport: {
    request(method: string, params?: unknown): Promise<unknown>;
    notify: LspTransport["notify"];
  },
  language: string,
  documentUri?: string,
): Promise<boolean> {
  void documentUri;
  const config = getInterviewConfig(language);
  if (!config) {
    console.log(TAG + `No configuration found for language: ${language}`);
    return false;
  }
  try {
    await transport.request("initialize", {
      processId: null,
      clientInfo: { name: "Talvoro", version: "1.0.0" },
      rootUri: null,
      workspaceFolders: null,
      capabilities: {
        textDocument: {
          completion: {
            completionItem: {
              snippetSupport: true,
              documentationFormat: ["markdown", "plaintext"],
              resolveSupport: { properties: ["documentation", "detail", "additionalTextEdits"] },
            },
          },
          hover: { contentFormat: ["markdown", "plaintext"] },
          signatureHelp: {
            signatureInformation: {
              documentationFormat: ["markdown", "plaintext"],
              parameterInformation: { labelOffsetSupport: true },
            },
          },
          publishDiagnostics: { relatedInformation: true, versionSupport: false, tagSupport: { valueSet: [1, 2] } },
        },
        workspace: { configuration: true, didChangeConfiguration: { dynamicRegistration: false } },
      },
      initializationOptions: config.initialization,
    });
    await transport.notify("initialized", {});
    return true;
  } catch (e) {
    console.error(TAG + `Failed to apply configuration for ${language}:`, e);
    return false;
  }
}
