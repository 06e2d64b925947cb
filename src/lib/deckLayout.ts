// The deck viewer's arithmetic: how big a page is drawn, which page is under the reader, and which
// page a host's request or an arriving stage state really means. Pure, so it is tested as tables.

/** The width in pixels of a rendered deck cover. */
export const COVER_WIDTH = 1280;
/** Pages this close above or below the visible part of the column are drawn ahead of time. */
export const RENDER_MARGIN_PX = 900;
/** Bitmaps beyond twice the layout size cost memory and show nothing more. */
export const MAX_PIXEL_RATIO = 2;
/** The space between two page slots in the column. */
export const PAGE_GAP_PX = 14;
/**
 * The room kept free on each side of a page: the page buttons (60 px across, 16 px in) and the
 * stage's watermark in its corner sit there, never over the page.
 */
export const PAGE_SIDE_PX = 92;

export interface Size {
  width: number;
  height: number;
}

/** A page slot's vertical extent inside the scroll column. */
export interface PageBand {
  top: number;
  bottom: number;
}

export type FitMode = "contain" | "width";

/** The scale that fits a page into a box; null while either has no size (never a guessed fallback). */
export function fitScale(box: Size, page: Size, mode: FitMode = "contain"): number | null {
  if (!(box.width > 0) || !(page.width > 0) || !(page.height > 0)) return null;
  const byWidth = box.width / page.width;
  if (mode === "width") return byWidth;
  if (!(box.height > 0)) return null;
  return Math.min(byWidth, box.height / page.height);
}

/** Where a page is drawn in its slot, in pixels of the slot. */
export interface PageFrame {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * A page fitted whole into its slot between the side margins and centred, or null while either
 * has no size. A slot too narrow for the full margins gives each margin a quarter of its width.
 */
export function pageFrame(slot: Size, page: Size): PageFrame | null {
  const side = Math.min(PAGE_SIDE_PX, slot.width / 4);
  const scale = fitScale({ width: slot.width - 2 * side, height: slot.height }, page, "contain");
  if (scale === null) return null;
  const width = page.width * scale;
  const height = page.height * scale;
  return { left: (slot.width - width) / 2, top: (slot.height - height) / 2, width, height };
}

/** The 0-based index of the band under the centre line; in a gap, the nearer band (the earlier on a tie). */
export function pageAtCenter(bands: readonly PageBand[], centre: number): number | null {
  if (bands.length === 0) return null;
  let best: number | null = null;
  let bestDistance = Infinity;
  for (let index = 0; index < bands.length; index += 1) {
    const band = bands[index]!;
    if (band.top <= centre && centre < band.bottom) return index;
    const distance = band.top > centre ? band.top - centre : centre - band.bottom;
    if (distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  }
  return best;
}

/** A page number the deck has: rounded, at least 1, at most the count's whole part. */
export function clampPage(page: number, pageCount: number): number {
  if (!Number.isFinite(page)) return 1;
  if (!Number.isFinite(pageCount) || pageCount < 1) return 1;
  return Math.min(Math.max(1, Math.floor(page + 0.5)), Math.floor(pageCount));
}

/** A page number belongs to the item it was counted on: another item opens on page 1. */
export function pageForArrival(
  arriving: { itemId: string | null; deckPage: number },
  showingItemId: string | null,
): number {
  return arriving.itemId === showingItemId ? arriving.deckPage : 1;
}

/** The scale that draws a page at the cover's width. */
export function coverScale(pageWidth: number, width: number = COVER_WIDTH): number {
  if (!Number.isFinite(pageWidth) || !(pageWidth > 0)) return 1;
  return width / pageWidth;
}

/**
 * Whether parking the column on a slot will really scroll it. The browser clamps a scroll to the
 * column's range, so at the end of the deck a slot's top may lie beyond the reach of the scroll
 * position: asking for it moves nothing and fires no scroll event to clear a flag.
 */
export function parkingMoves(scrollTop: number, slotTop: number, maxScrollTop: number): boolean {
  const reachable = Math.min(Math.max(0, slotTop), Math.max(0, maxScrollTop));
  return Math.abs(reachable - scrollTop) >= 1;
}
