// Which cards of the library grid to draw: the rows that meet the visible part of the scrolling
// area and a margin around it, and the space the rows above and below take, so the scroll bar and
// the drawn rows stand where every card would.
import type { LibraryRow } from "../../state/queries";

export const MIN_COLUMN = 288;
export const COLUMN_GAP = 16;
export const ROW_GAP = 32;
// Text under a cover, before any card has been measured.
const TEXT_GUESS = 90;

export interface GridWindow {
  /** The first card drawn and the one after the last, as positions in the rows. */
  start: number;
  end: number;
  /** The heights of the rows above and below the drawn ones. */
  before: number;
  after: number;
}

export function columnsFor(width: number): number {
  return Math.max(1, Math.floor((width + COLUMN_GAP) / (MIN_COLUMN + COLUMN_GAP)));
}

/**
 * The measured heights of cards by item, at one grid width: a card's height depends on its item
 * (title, scores) and the width, not on the query that shows it. Cards not yet measured are taken
 * at the average.
 */
export class CardHeights {
  private readonly of = new Map<string, number>();
  private sum = 0;

  constructor(readonly width: number) {}

  note(itemId: string, height: number): void {
    this.sum += height - (this.of.get(itemId) ?? 0);
    this.of.set(itemId, height);
  }

  get(itemId: string): number {
    return this.of.get(itemId) ?? this.typical();
  }

  /** The average measured card, or an estimate from the width before any is measured. */
  typical(): number {
    if (this.of.size > 0) return this.sum / this.of.size;
    const columns = columnsFor(this.width);
    return ((this.width - (columns - 1) * COLUMN_GAP) / columns) * (9 / 16) + TEXT_GUESS;
  }
}

/**
 * The window of rows to draw for the band [from, to) of the grid (pixels from its top), with
 * `columns` cards a row, each row as high as its tallest card.
 */
export function gridWindow(
  rows: readonly LibraryRow[],
  columns: number,
  heights: CardHeights,
  from: number,
  to: number,
): GridWindow {
  const totalRows = Math.ceil(rows.length / columns);
  const rowHeight = rowHeights(rows, columns, heights);
  let y = 0;
  let firstRow = -1;
  let before = 0;
  let lastRow = totalRows;
  // Only the rows down to the band are added up: what lies below only sizes the scroll bar.
  for (let r = 0; r < totalRows; r += 1) {
    const h = rowHeight(r);
    if (firstRow < 0 && y + h > from) {
      firstRow = r;
      before = y;
    }
    if (firstRow >= 0 && y >= to) {
      lastRow = r;
      break;
    }
    y += h;
  }
  if (firstRow < 0) {
    // Scrolled past the end (the list shrank under the scroll position): the last row.
    firstRow = Math.max(0, totalRows - 1);
    before = y - (totalRows > 0 ? rowHeight(firstRow) : 0);
  }
  return {
    start: firstRow * columns,
    end: Math.min(rows.length, Math.max(lastRow, firstRow + 1) * columns),
    before: Math.round(before),
    after: Math.round(rowsBelow(lastRow, totalRows, heights)),
  };
}

/** The window that draws the cards [start, end), whatever the visible part. */
export function drawnWindow(
  rows: readonly LibraryRow[],
  columns: number,
  heights: CardHeights,
  start: number,
  end: number,
): GridWindow {
  const totalRows = Math.ceil(rows.length / columns);
  const rowHeight = rowHeights(rows, columns, heights);
  let before = 0;
  for (let r = 0; r < Math.floor(start / columns); r += 1) before += rowHeight(r);
  const after = rowsBelow(Math.ceil(end / columns), totalRows, heights);
  return { start, end, before: Math.round(before), after: Math.round(after) };
}

// The rows from `from` on, at the average card.
function rowsBelow(from: number, totalRows: number, heights: CardHeights): number {
  return Math.max(0, totalRows - from) * (heights.typical() + ROW_GAP);
}

// A row is as high as its tallest card, and the gap under it.
function rowHeights(rows: readonly LibraryRow[], columns: number, heights: CardHeights) {
  return (r: number): number => {
    let tallest = 0;
    for (let k = r * columns; k < Math.min(rows.length, (r + 1) * columns); k += 1) {
      tallest = Math.max(tallest, heights.get(rows[k]!.item.itemId));
    }
    return tallest + ROW_GAP;
  };
}
