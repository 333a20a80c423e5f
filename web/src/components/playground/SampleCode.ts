// The playground's sample program per language: each opens with the welcome line, then a short program
// that shows the language's highlighting and, where a server exists, its completion.
import javascriptSample from "./samples/javascript.sample?raw";
import typescriptSample from "./samples/typescript.sample?raw";
import pythonSample from "./samples/python.sample?raw";
import javaSample from "./samples/java.sample?raw";
import goSample from "./samples/go.sample?raw";
import rustSample from "./samples/rust.sample?raw";
import cppSample from "./samples/cpp.sample?raw";
import csharpSample from "./samples/csharp.sample?raw";
import rubySample from "./samples/ruby.sample?raw";
import phpSample from "./samples/php.sample?raw";
import swiftSample from "./samples/swift.sample?raw";
import sqlSample from "./samples/sql.sample?raw";
import txtSample from "./samples/txt.sample?raw";

export const SAMPLE_CODE: Readonly<Record<string, string>> = Object.freeze({
  javascript: javascriptSample,
  typescript: typescriptSample,
  python: pythonSample,
  java: javaSample,
  go: goSample,
  rust: rustSample,
  cpp: cppSample,
  csharp: csharpSample,
  ruby: rubySample,
  php: phpSample,
  swift: swiftSample,
  sql: sqlSample,
  txt: txtSample,
});

/** The sample of a language; the JavaScript sample for a language without one. */
export function getDefaultCode(language: string): string {
  return Object.hasOwn(SAMPLE_CODE, language) ? SAMPLE_CODE[language] : SAMPLE_CODE.javascript;
}
