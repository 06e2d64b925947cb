// The grid of cards, drawing only the rows near the visible part of the scrolling main area: a
// catalogue of thousands would otherwise rebuild and paint every card on each keystroke. Cards
// keep their measured height by item; cards not yet drawn are taken at the average.
import { useLayoutEffect, useReducer, useRef } from "react";
import { MediaCard } from "../../components/MediaCard";
import type { LibraryRow } from "../../state/queries";
import { CardHeights, columnsFor, drawnWindow, gridWindow, type GridWindow } from "./gridWindow";

const OVERSCAN_PX = 400;
// Drawn before anything is measured, and wherever nothing can be (a page without layout).
const UNMEASURED_CARDS = 60;

export interface MediaGridProps {
  rows: readonly LibraryRow[];
  onOpen: (itemId: string) => void;
}

// Where the grid stands in its scrolling area, as last measured.
interface Band {
  columns: number;
  from: number;
  to: number;
}

function windowOf(
  rows: readonly LibraryRow[],
  band: Band | null,
  heights: CardHeights,
): GridWindow {
  if (band === null)
    return { start: 0, end: Math.min(rows.length, UNMEASURED_CARDS), before: 0, after: 0 };
  return gridWindow(rows, band.columns, heights, band.from, band.to);
}

export function MediaGrid({ rows, onOpen }: MediaGridProps) {
  const grid = useRef<HTMLDivElement>(null);
  // Read while rendering: a new list of rows is drawn at once where the last measurement puts it,
  // so a keystroke commits once, and the measurement after it only redraws when the rows to draw
  // differ (the spacing above and below is written straight to the element).
  const band = useRef<Band | null>(null);
  const heights = useRef(new CardHeights(0));
  const [, redraw] = useReducer((n: number) => n + 1, 0);

  const drawn = windowOf(rows, band.current, heights.current);
  const start = Math.min(drawn.start, rows.length);
  const end = Math.min(drawn.end, rows.length);

  // Measures the drawn cards and the grid's place; answers the window they call for.
  const measure = (): GridWindow | null => {
    const element = grid.current;
    if (element === null) return null;
    const scroller = element.closest<HTMLElement>(".library__main");
    const width = element.clientWidth;
    if (scroller === null || width === 0 || scroller.clientHeight === 0) {
      band.current = null;
    } else {
      if (heights.current.width !== width) heights.current = new CardHeights(width);
      const cards = element.children;
      for (let k = 0; k < cards.length && start + k < end; k += 1) {
        const open = cards[k]!.firstElementChild as HTMLElement | null;
        const height = open?.offsetHeight ?? 0;
        if (height > 0) heights.current.note(rows[start + k]!.item.itemId, height);
      }
      const top = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
      band.current = {
        columns: columnsFor(width),
        from: -top - OVERSCAN_PX,
        to: -top + scroller.clientHeight + OVERSCAN_PX,
      };
    }
    return windowOf(rows, band.current, heights.current);
  };
  // Sets the space above and below the drawn cards; an unchanged value is not written, which
  // would have the engine work out the grid's style again for nothing.
  const placed = useRef({ before: -1, after: -1 });
  const place = ({ before, after }: GridWindow) => {
    const style = grid.current!.style;
    if (placed.current.before !== before) style.paddingTop = `${before}px`;
    if (placed.current.after !== after) style.paddingBottom = `${after}px`;
    placed.current = { before, after };
  };
  const drawsSame = (next: GridWindow) => next.start === start && next.end === end;
  const latest = useRef({ measure, place, drawsSame });
  latest.current = { measure, place, drawsSame };

  // Each redraw is measured in turn; a few rounds settle it, and a cap keeps rows of unequal
  // height from trading places for ever (the cards drawn then stay, spaced where they stand).
  const rounds = useRef(0);
  const seen = useRef(rows);
  if (seen.current !== rows) {
    seen.current = rows;
    rounds.current = 0;
  }
  useLayoutEffect(() => {
    // The spacing of the window drawn goes in before the cards are measured, so the layout that
    // measuring forces is the frame's own: written after, it would have the engine lay the grid
    // out a second time before painting.
    if (grid.current !== null && band.current !== null) place(drawn);
    const next = measure();
    if (next === null) return;
    if (drawsSame(next)) {
      place(next);
    } else if (rounds.current < 4) {
      rounds.current += 1;
      redraw();
    } else {
      const columns = band.current?.columns ?? 1;
      place(drawnWindow(rows, columns, heights.current, start, end));
    }
  });

  // One subscription for the grid's life, at most one measurement per frame.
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
        const { measure, place, drawsSame } = latest.current;
        const next = measure();
        if (next === null) return;
        if (drawsSame(next)) place(next);
        else redraw();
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

  return (
    <div ref={grid} className="media-grid">
      {rows.slice(start, end).map((row) => (
        <MediaCard key={row.item.itemId} row={row} onOpen={onOpen} />
      ))}
    </div>
  );
}
