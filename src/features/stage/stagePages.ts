// Which page the Stage shows when a state arrives, and which pages a deck has.

/**
 * An arriving page counts for the item already on stage, and for the first item this window sees
 * (it may open, or come back from blanking, in the middle of a deck); another item starts on page 1.
 * `lastItemId` is the last item shown, kept across blank states, which carry none.
 */
export function pageForArrival(lastItemId: string | null, itemId: string | null, page: number) {
  if (itemId === null || lastItemId === null || itemId === lastItemId) return Math.max(1, page);
  return 1;
}

/** A page the deck has: 1 … count when the count is known, else at least 1. */
export function clampPage(page: number, count: number): number {
  const whole = Math.trunc(page) || 1;
  return count > 0 ? Math.min(count, Math.max(1, whole)) : Math.max(1, whole);
}
