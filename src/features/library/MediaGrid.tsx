// The grid of cards, drawing only the rows near the visible part of the scrolling main area: a
// catalogue of thousands would otherwise rebuild and paint every card on each keystroke. Rows
// keep their drawn height once measured; rows not yet drawn are taken at the average.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { MediaCard } from "../../components/MediaCard";
import type { LibraryRow } from "../../state/queries";

const MIN_COLUMN = 288;
const COLUMN_GAP = 16;
const ROW_GAP = 32;
const OVERSCAN_PX = 400;
// Drawn before anything is measured, and wherever nothing can be (a page without layout).
const UNMEASURED_CARDS = 60;
// Text under a cover, before any card has been measured.
const TEXT_GUESS = 90;

interface Window {
  start: number;
  end: number;
  before: number;
  after: number;
}

export interface MediaGridProps {
  rows: readonly LibraryRow[];
  onOpen: (itemId: string) => void;
}

function sameWindow(a: Window, b: Window): boolean {
  return a.start === b.start && a.end === b.end && a.before === b.before && a.after === b.after;
}

export function MediaGrid({ rows, onOpen }: MediaGridProps) {
  const grid = useRef<HTMLDivElement>(null);
  // Measured heights of grid rows, for this list of rows at this width.
  const heights = useRef<{ rows: readonly LibraryRow[]; width: number; of: Map<number, number> }>({
    rows,
    width: 0,
    of: new Map(),
  });
  const [view, setView] = useState<Window>(() => ({
    start: 0,
    end: Math.min(rows.length, UNMEASURED_CARDS),
    before: 0,
    after: 0,
  }));
  const count = rows.length;

  const measure = useCallback(() => {
    const element = grid.current;
    if (element === null) return;
    const scroller = element.closest<HTMLElement>(".library__main");
    const width = element.clientWidth;
    if (scroller === null || width === 0 || scroller.clientHeight === 0) {
      const next = { start: 0, end: Math.min(count, UNMEASURED_CARDS), before: 0, after: 0 };
      setView((old) => (sameWindow(old, next) ? old : next));
      return;
    }
    const columns = Math.max(1, Math.floor((width + COLUMN_GAP) / (MIN_COLUMN + COLUMN_GAP)));
    const known = heights.current;
    if (known.rows !== rows || known.width !== width) {
      heights.current = { rows, width, of: new Map() };
    }
    const of = heights.current.of;
    // Measure the rows drawn now.
    const cards = element.children;
    for (let k = 0; k < cards.length; k += columns) {
      const row = Math.floor((view.start + k) / columns);
      let tallest = 0;
      for (let c = k; c < Math.min(k + columns, cards.length); c += 1) {
        tallest = Math.max(tallest, (cards[c] as HTMLElement).offsetHeight);
      }
      if (tallest > 0) of.set(row, tallest);
    }
    let guess = ((width - (columns - 1) * COLUMN_GAP) / columns) * (9 / 16) + TEXT_GUESS;
    if (of.size > 0) {
      let sum = 0;
      for (const h of of.values()) sum += h;
      guess = sum / of.size;
    }
    const totalRows = Math.ceil(count / columns);
    const top = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
    const from = -top - OVERSCAN_PX;
    const to = -top + scroller.clientHeight + OVERSCAN_PX;
    let y = 0;
    let firstRow = -1;
    let before = 0;
    let lastRow = totalRows;
    for (let r = 0; r < totalRows; r += 1) {
      const h = (of.get(r) ?? guess) + ROW_GAP;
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
      firstRow = Math.max(0, totalRows - 1);
      before = 0;
      for (let r = 0; r < firstRow; r += 1) before += (of.get(r) ?? guess) + ROW_GAP;
    }
    let after = 0;
    for (let r = lastRow; r < totalRows; r += 1) after += (of.get(r) ?? guess) + ROW_GAP;
    const next: Window = {
      start: firstRow * columns,
      end: Math.min(count, Math.max(lastRow, firstRow + 1) * columns),
      before: Math.round(before),
      after: Math.round(after),
    };
    setView((old) => (sameWindow(old, next) ? old : next));
  }, [count, rows, view.start]);

  // Each measurement may draw other rows, which are measured in turn; a few rounds settle it,
  // and a cap keeps rows of unequal height from trading places for ever.
  const rounds = useRef(0);
  useLayoutEffect(() => {
    if (rounds.current >= 4) return;
    rounds.current += 1;
    measure();
  });

  // One subscription for the grid's life, reading the latest measurement through a ref, and at
  // most one measurement per frame.
  const latest = useRef(measure);
  latest.current = measure;
  useLayoutEffect(() => {
    const element = grid.current;
    const scroller = element?.closest<HTMLElement>(".library__main") ?? null;
    if (element === null || scroller === null) return;
    let frame = 0;
    const onMove = () => {
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        rounds.current = 0;
        latest.current();
      });
    };
    scroller.addEventListener("scroll", onMove, { passive: true });
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(onMove);
    resize?.observe(scroller);
    return () => {
      cancelAnimationFrame(frame);
      scroller.removeEventListener("scroll", onMove);
      resize?.disconnect();
    };
  }, []);

  // A new list starts a new round of measuring.
  const seen = useRef(rows);
  if (seen.current !== rows) {
    seen.current = rows;
    rounds.current = 0;
  }

  const start = Math.min(view.start, count);
  const end = Math.min(view.end, count);
  return (
    <div
      ref={grid}
      className="media-grid"
      style={{ paddingTop: view.before, paddingBottom: view.after }}
    >
      {rows.slice(start, end).map((row) => (
        <MediaCard key={row.item.itemId} row={row} onOpen={onOpen} />
      ))}
    </div>
  );
}
