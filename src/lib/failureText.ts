/** What a failure says, or `fallback` when it is no error or says nothing. */
export function failureText(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : fallback;
}
