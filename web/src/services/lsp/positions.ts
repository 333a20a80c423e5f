// Editor offsets and LSP positions ({line: 0-based, character: offset in the line}). Both count UTF-16 code
// units, LSP's default, so a character offset is an offset into the line's text.
import type { Text } from "@codemirror/state";
import type { LspPosition } from "./types";

export function toLspPosition(doc: Text, offset: number): LspPosition {
  const line = doc.lineAt(Math.max(0, Math.min(offset, doc.length)));
  return { line: line.number - 1, character: offset - line.from };
}

/** The offset of an LSP position: the character is capped at its line's end, a line past the last gives the end. */
export function lspPositionToOffset(doc: Text, position: LspPosition): number {
  const lineIndex = Math.max(0, Math.floor(position.line));
  if (lineIndex >= doc.lines) return doc.length;
  const line = doc.line(lineIndex + 1);
  return line.from + Math.max(0, Math.min(Math.floor(position.character), line.length));
}
