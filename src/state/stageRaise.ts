// When a move raises an existing Stage window over the cockpit. A covered window shows its old
// picture when raised, so the raise waits until the Stage has drawn the new item and sent it back,
// though never longer than the Stage itself lets an item keep the client waiting.
import { LONGEST_WAIT_MS } from "../lib/stageWaits";
import type { StageState } from "../platform/types";

/** The longest a raise waits for the Stage to draw the new item. */
export const RAISE_WAIT_MS = LONGEST_WAIT_MS;

/** The item a move waits to see drawn on the Stage. */
export interface AwaitedDrawing {
  itemId: string;
  url: string;
}

/**
 * What the Stage must draw before a move that sends `sent` raises it, or null to raise at once:
 * black needs no drawing, and the item the Stage already showed (`before`) is drawn there.
 */
export function drawingToAwait(sent: StageState, before: StageState | null): AwaitedDrawing | null {
  if (sent.blank || sent.itemId === null || sent.url === null) return null;
  if (before !== null && before.itemId === sent.itemId && before.url === sent.url) return null;
  return { itemId: sent.itemId, url: sent.url };
}

/** True when `arriving` is the Stage telling that it drew the awaited item. */
export function isDrawnReport(awaited: AwaitedDrawing | null, arriving: StageState): boolean {
  return (
    awaited !== null &&
    !arriving.blank &&
    arriving.itemId === awaited.itemId &&
    arriving.url === awaited.url
  );
}
