// A vertical wheel over a row that scrolls only sideways moves the row, while it can still move
// that way; otherwise the wheel is left to the page.
import { useEffect, type RefObject } from "react";

/** Pixels in one wheel line, for wheels that report lines. */
const LINE_PX = 16;

export interface SidewaysRow {
  scrollLeft: number;
  scrollWidth: number;
  clientWidth: number;
}

/** The row's new scroll position for a wheel turn, or null when the row should not take it. */
export function sidewaysScroll(
  row: SidewaysRow,
  wheel: { deltaX: number; deltaY: number; deltaMode: number },
): number | null {
  // A sideways wheel or pad already scrolls the row by itself.
  if (wheel.deltaY === 0 || Math.abs(wheel.deltaX) >= Math.abs(wheel.deltaY)) return null;
  const delta = wheel.deltaMode === 1 ? wheel.deltaY * LINE_PX : wheel.deltaY;
  const end = Math.max(0, row.scrollWidth - row.clientWidth);
  const next = Math.min(end, Math.max(0, row.scrollLeft + delta));
  return next === row.scrollLeft ? null : next;
}

/** Lets a vertical wheel scroll the row sideways (the listener must be able to cancel it). */
export function useSidewaysWheel(ref: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const row = ref.current;
    if (!row) return;
    const onWheel = (event: WheelEvent) => {
      if (event.ctrlKey) return; // zooming
      const next = sidewaysScroll(row, event);
      if (next === null) return;
      event.preventDefault();
      row.scrollLeft = next;
    };
    row.addEventListener("wheel", onWheel, { passive: false });
    return () => row.removeEventListener("wheel", onWheel);
  }, [ref]);
}
