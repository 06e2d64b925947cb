// What a web view's fetch rejects with when no answer came at all, by engine: Chromium, WebKit and
// Firefox. Their bare words mean nothing to the person reading them.
const NO_ANSWER = new Set([
  "Failed to fetch",
  "Load failed",
  "NetworkError when attempting to fetch resource.",
]);

/** Whether a failure is a request that the library server never answered (no connection). */
export function isConnectionFailure(failure: unknown): boolean {
  return failure instanceof Error && failure.name === "TypeError" && NO_ANSWER.has(failure.message);
}

/** What a failure says, or `fallback` when it is no error or says nothing. */
export function failureText(failure: unknown, fallback: string): string {
  if (isConnectionFailure(failure)) {
    return `${fallback}: the library server could not be reached. Check the connection and try again.`;
  }
  return failure instanceof Error && failure.message ? failure.message : fallback;
}
