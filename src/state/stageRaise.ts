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

/** What an opening of the Stage window noted when it was asked of the host. */
export interface StageOpening {
  closuresBefore: number;
}

/**
 * The Stage window as the presenting controller knows it, for raising it on a move: whether one is
 * up, what drawing a move waits for, and which move, opening, close and load check is the newest,
 * so that work overtaken by a newer one says and does nothing.
 */
export class StageRaise {
  private moves = 0;
  private openings = 0;
  private closures = 0;
  private checks = 0;
  /** A Stage window opened for this presentation and not lost since: a move raises it. */
  private up = false;
  /** The window manager closed the Stage window since it was last opened. */
  private closedOutside = false;
  /** The item the Stage has yet to tell it drew; its report is no page turn. */
  private awaited: AwaitedDrawing | null = null;
  /** Ends the wait of the move in flight for the Stage's drawing. */
  private endWait: (() => void) | null = null;

  /** A move sends `sent` where `before` was sent last: ends the wait of any move before it. */
  move(sent: StageState, before: StageState | null): number {
    this.moves += 1;
    this.endWait?.();
    this.awaited = drawingToAwait(sent, before);
    return this.moves;
  }

  /** True when the raise must wait for the Stage to draw the item moved to: it is up and has not. */
  mustWait(): boolean {
    return this.up && this.awaited !== null;
  }

  /** True while no move or Stop came after `move`. */
  isNewest(move: number): boolean {
    return move === this.moves;
  }

  /**
   * Resolves once the Stage tells it drew the awaited item, it is lost, a newer move or Stop comes,
   * or `timeUp` resolves.
   */
  waitDrawn(timeUp: Promise<void>): Promise<void> {
    return new Promise((resolve) => {
      const end = () => {
        if (this.endWait === end) this.endWait = null;
        resolve();
      };
      this.endWait = end;
      void timeUp.then(end);
    });
  }

  /** A state from the Stage window: true when it tells the awaited drawing, which ends the wait. */
  takeReport(arriving: StageState): boolean {
    if (!isDrawnReport(this.awaited, arriving)) return false;
    this.awaited = null;
    this.endWait?.();
    return true;
  }

  /** An opening is asked of the host. */
  opening(): StageOpening {
    this.openings += 1;
    return { closuresBefore: this.closures };
  }

  /** True when the window manager closed the Stage window while `opening` was in flight. */
  closedDuring(opening: StageOpening): boolean {
    return this.closures !== opening.closuresBefore;
  }

  /** The host's window is up after an opening: moves raise it. */
  opened(): void {
    this.closedOutside = false;
    this.up = true;
  }

  /** How many openings were asked, so Stop can tell its own window from a newer one. */
  openingsSoFar(): number {
    return this.openings;
  }

  /** The page in the window is lost (closed by the window manager when `closed`): nothing waits on it. */
  lost(closed: boolean): void {
    this.checks += 1;
    this.up = false;
    this.endWait?.();
    if (closed) {
      this.closedOutside = true;
      this.closures += 1;
    }
  }

  /** A load check begins; only one that nothing came after may speak. */
  check(): number {
    this.checks += 1;
    return this.checks;
  }

  /** True while no check or loss came after `check`. */
  mayCheckSpeak(check: number): boolean {
    return check === this.checks;
  }

  /** True when the window manager closed the Stage window since it was last opened. */
  wasClosedOutside(): boolean {
    return this.closedOutside;
  }

  /** Stop: no move waits or raises any more, and the window is gone. */
  stop(): void {
    this.moves += 1;
    this.up = false;
    this.awaited = null;
    this.endWait?.();
  }

  /** Stop has told what became of the window: a close by the window manager is no longer news. */
  stopTold(): void {
    this.closedOutside = false;
  }
}
