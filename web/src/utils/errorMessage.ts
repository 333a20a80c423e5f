/**
 * The text of anything thrown or rejected: an Error's message, a plain string as it is (native refusals are
 * plain strings), anything else as String() writes it.
 */
export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return String(error);
}
