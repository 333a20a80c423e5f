/**
 * The text of anything thrown or rejected: the message of an Error (or of anything else carrying a text
 * `message`), a plain string as it is (native refusals are plain strings), anything else as String() writes it.
 */
export function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  const message = (error as { message?: unknown } | null | undefined)?.message;
  return typeof message === "string" ? message : String(error);
}
