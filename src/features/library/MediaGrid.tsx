// The grid of cards, drawing only the rows near the visible part of the scrolling main area: a
// catalogue of thousands would otherwise rebuild and paint every card on each keystroke.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { MediaCard } from "../../components/MediaCard";
import type { LibraryRow } from "../../state/queries";

const MIN_COLUMN = 288;
const COLUMN_GAP = 16;
const ROW_GAP = 32;
const OVERSCAN_ROWS = 3;
// Drawn before anything is measured, and wherever nothing can be (a page without layout).
const UNMEASURED_CARDS = 60;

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

function scrollerOf(element: HTMLElement): HTMLElement | null {
  return element.closest<HTMLElement>(".library__main");
}

export function MediaGrid({ rows, onOpen }: MediaGridProps) {
  const grid = useRef<HTMLDivElement>(null);
  const pitch = useRef(0);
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
    const scroller = scrollerOf(element);
    const width = element.clientWidth;
    if (scroller === null || width === 0 || scroller.clientHeight === 0) {
      const end = Math.min(count, UNMEASURED_CARDS);
      setView((old) =>
        old.start === 0 && old.end === end && old.before === 0 && old.after === 0
          ? old
          : { start: 0, end, before: 0, after: 0 },
      );
      return;
    }
    const columns = Math.max(1, Math.floor((width + COLUMN_GAP) / (MIN_COLUMN + COLUMN_GAP)));
    const totalRows = Math.ceil(count / columns);
    // The pitch of one grid row, from the rows drawn now; a first guess from the cover's height.
    const style = getComputedStyle(element);
    const drawnHeight =
      element.offsetHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    const drawnRows = Math.ceil((view.end - view.start) / columns);
    if (drawnRows > 0 && drawnHeight > 0) pitch.current = (drawnHeight + ROW_GAP) / drawnRows;
    if (pitch.current <= 0) {
      const column = (width - (columns - 1) * COLUMN_GAP) / columns;
      pitch.current = (column * 9) / 16 + 90 + ROW_GAP;
    }
    const top = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
    const from = Math.max(0, Math.floor(-top / pitch.current) - OVERSCAN_ROWS);
    const to = Math.min(
      totalRows,
      Math.ceil((-top + scroller.clientHeight) / pitch.current) + OVERSCAN_ROWS,
    );
    const firstRow = Math.min(from, Math.max(0, to - 1));
    const next: Window = {
      start: firstRow * columns,
      end: Math.min(count, Math.max(to, firstRow + 1) * columns),
      before: Math.round(firstRow * pitch.current),
      after: Math.round(Math.max(0, totalRows - Math.max(to, firstRow + 1)) * pitch.current),
    };
    setView((old) =>
      old.start === next.start &&
      old.end === next.end &&
      old.before === next.before &&
      old.after === next.after
        ? old
        : next,
    );
  }, [count, view.start, view.end]);

  useLayoutEffect(() => {
    measure();
  });

  useLayoutEffect(() => {
    const element = grid.current;
    const scroller = element === null ? null : scrollerOf(element);
    if (element === null || scroller === null) return;
    const onScroll = () => measure();
    scroller.addEventListener("scroll", onScroll, { passive: true });
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(onScroll);
    resize?.observe(scroller);
    return () => {
      scroller.removeEventListener("scroll", onScroll);
      resize?.disconnect();
    };
  }, [measure]);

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
