// The run of show's reordering decisions, apart from the pointer and key events that drive them.
// Positions are positions among the rows shown; the stored list may hold entries whose item left
// the catalogue, and those stay where they are.

/** A press whose pointer travels further than this on either axis is a drag. */
export const DRAG_THRESHOLD_PX = 4;

/** The gap a pointer at `y` points at: before the first row whose middle lies below it, else after the last. */
export function dropPositionAt(y: number, rowMidpoints: readonly number[]): number {
  const index = rowMidpoints.findIndex((middle) => middle > y);
  return index === -1 ? rowMidpoints.length : index;
}

/** Where a row carried from `from` ends when dropped in gap `drop`: its own removal shifts the gaps below it up by one. */
export function landingIndex(from: number, drop: number): number {
  return drop > from ? drop - 1 : drop;
}

/** Where a grip key moves the row at `index` of `count` rows; null when the key moves nothing. */
export function gripKeyTarget(key: string, index: number, count: number): number | null {
  const target =
    key === "ArrowUp"
      ? index - 1
      : key === "ArrowDown"
        ? index + 1
        : key === "Home"
          ? 0
          : key === "End"
            ? count - 1
            : null;
  if (target === null || target < 0 || target >= count || target === index) return null;
  return target;
}

export function isGripKey(key: string): boolean {
  return key === "ArrowUp" || key === "ArrowDown" || key === "Home" || key === "End";
}

/**
 * The position in the stored list that lands `itemId` at position `target` among the rows shown
 * (`shown`, the stored entries that have a catalogue item, in order). Hidden entries keep their
 * order; the moved entry goes just before the row it now precedes, or just after the last row.
 */
export function storedTarget(
  stored: readonly string[],
  shown: readonly string[],
  itemId: string,
  target: number,
): number {
  const without = stored.filter((_, i) => i !== stored.indexOf(itemId));
  const others = shown.filter((id) => id !== itemId);
  if (others.length === 0) return 0;
  if (target < others.length) return without.indexOf(others[target]!);
  return without.indexOf(others[others.length - 1]!) + 1;
}
