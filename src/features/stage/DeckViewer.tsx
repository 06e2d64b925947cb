// A deck as one vertical column of pages, one screenful each, so the page parked on is the only one
// in view whatever the screen's shape. Pages are drawn only near the
// viewport and let go again when the reader has moved far away, so a long deck costs the same as a
// short one; whichever window shows the deck decides the current page by where the reader scrolled.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import {
  clampPage,
  fitScale,
  MAX_PIXEL_RATIO,
  PAGE_GAP_PX,
  pageAtCenter,
  pageFrame,
  parkingMoves,
  RENDER_MARGIN_PX,
  type PageBand,
  type Size,
} from "../../lib/deckLayout";
import { classifyLink, linkTargets, type DeckLink } from "../../lib/deckLinks";
import type { PdfLoadingTask, PDFDocumentProxy } from "../../lib/pdf";
import "./media.css";
import { failureText } from "../../lib/failureText";

export interface DeckViewerProps {
  url: string;
  /** The page the host wants shown, from 1. */
  page: number;
  onLoaded?: (pageCount: number) => void;
  onPageChange?: (page: number) => void;
  onLink?: (url: string) => void;
  /** Once per document: the page it is on is drawn, or its failure is on screen. */
  onShown?: () => void;
}

interface PageBitmap {
  /** The slot width the page was last drawn at; 0 when it holds no drawing. */
  drawnWidth: number;
  drawing: boolean;
}

const DEFAULT_BASE: Size = { width: 1280, height: 720 };
// A drawn page is let go once it is this far outside the drawing band, so scrolling back and forth
// at the band's edge does not draw the same page over and over.
const KEEP_MARGIN_PX = RENDER_MARGIN_PX * 2;

/**
 * Puts a finished drawing on a canvas in one step. A canvas is cleared the moment it is sized, so a
 * page drawn on the canvas in view would show its white paper (or nothing) until PDF.js is done.
 */
function showDrawing(canvas: HTMLCanvasElement, drawing: HTMLCanvasElement) {
  canvas.width = drawing.width;
  canvas.height = drawing.height;
  canvas.getContext("2d")?.drawImage(drawing, 0, 0);
}

/** Sizes `canvas` and draws a page on white with `render`; false when it has no 2D context. */
async function drawWhole(
  canvas: HTMLCanvasElement,
  size: Size,
  render: (context: CanvasRenderingContext2D) => Promise<void>,
): Promise<boolean> {
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext("2d");
  if (!context) return false;
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  await render(context);
  return true;
}

/** Drops a canvas's bitmap; a canvas of no size holds none. */
function clearCanvas(canvas: HTMLCanvasElement) {
  canvas.width = 0;
  canvas.height = 0;
}

export function DeckViewer({
  url,
  page,
  onLoaded,
  onPageChange,
  onLink,
  onShown,
}: DeckViewerProps) {
  const [pageCount, setPageCount] = useState(0);
  const [base, setBase] = useState<Size>(DEFAULT_BASE);
  const [measured, setMeasured] = useState<Size>({ width: 0, height: 0 });
  const [ready, setReady] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [current, setCurrent] = useState(1);
  const [links, setLinks] = useState<Record<number, DeckLink[]>>({});
  // Sizes of pages whose shape is not page 1's.
  const [ownSizes, setOwnSizes] = useState<Record<number, Size>>({});

  const columnRef = useRef<HTMLDivElement | null>(null);
  const docRef = useRef<PDFDocumentProxy | null>(null);
  const slotRefs = useRef(new Map<number, HTMLDivElement>());
  const canvasRefs = useRef(new Map<number, HTMLCanvasElement>());
  const bitmaps = useRef(new Map<number, PageBitmap>());
  // Canvases holding a drawing, kept apart from the refs React clears as the slots go.
  const drawn = useRef(new Set<HTMLCanvasElement>());
  const linksRead = useRef(new Set<number>());
  const announced = useRef(0);
  const currentRef = useRef(1);
  const parking = useRef(false);
  const frame = useRef(0);
  const aheadFrame = useRef(0);
  // Starts the drawing of the pages ahead once every page in view is drawn; null when none wait.
  const startAhead = useRef<(() => void) | null>(null);
  const baseRef = useRef(base);
  baseRef.current = base;
  const readyRef = useRef(false);
  readyRef.current = ready;
  const countRef = useRef(0);
  countRef.current = pageCount;
  const callbacks = useRef({ onLoaded, onPageChange, onShown });
  callbacks.current = { onLoaded, onPageChange, onShown };
  // Whether this document's current page (or its failure) was told as shown.
  const shownTold = useRef(false);
  const tellShown = useCallback(() => {
    if (shownTold.current) return;
    shownTold.current = true;
    callbacks.current.onShown?.();
  }, []);
  // The page buttons wait for the page they turn: on their own they would float over black.
  const [pageDrawn, setPageDrawn] = useState(false);
  const noteDrawn = useCallback(
    (index: number) => {
      if (index !== currentRef.current - 1) return;
      setPageDrawn(true);
      tellShown();
    },
    [tellShown],
  );

  // Each slot is the column's height: parked on a page, the reader sees that page alone.
  const slotHeight = measured.width > 0 && measured.height > 0 ? measured.height : 0;
  const stride = slotHeight + PAGE_GAP_PX;
  const strideRef = useRef(stride);
  strideRef.current = stride;

  // ----- the document

  useEffect(() => {
    setError(null);
    setReady(false);
    setPageCount(0);
    setBase(DEFAULT_BASE);
    setLinks({});
    setOwnSizes({});
    setCurrent(1);
    bitmaps.current = new Map();
    linksRead.current = new Set();
    announced.current = 0;
    currentRef.current = 1;
    parking.current = false;
    shownTold.current = false;
    startAhead.current = null;
    setPageDrawn(false);
    let gone = false;
    let task: PdfLoadingTask | null = null;
    // PDF.js is a third of the front end: it loads with the first deck, not with the program.
    import("../../lib/pdf")
      .then(async ({ openPdf }) => {
        if (gone) return;
        task = openPdf(url);
        const document = await task.promise;
        if (gone) return;
        const first = await document.getPage(1);
        if (gone) return;
        const size = first.getViewport({ scale: 1 });
        docRef.current = document;
        setBase({ width: size.width, height: size.height });
        setPageCount(document.numPages);
        setReady(true);
        callbacks.current.onLoaded?.(document.numPages);
      })
      .catch((failure: unknown) => {
        if (!gone) setError(failureText(failure, "Could not open this deck"));
      });
    return () => {
      gone = true;
      docRef.current = null;
      // Releases the document whether or not it finished loading.
      void task?.destroy().catch(() => undefined);
      // A page's bitmap is the size of the screen: a deck that leaves lets go of its pages now,
      // not whenever its detached canvases are collected.
      for (const canvas of drawn.current) clearCanvas(canvas);
      drawn.current.clear();
    };
  }, [url]);

  // A deck that cannot be opened or drawn says so on screen: that is what takes the stage.
  useEffect(() => {
    if (error !== null) tellShown();
  }, [error, tellShown]);

  // ----- measuring

  useLayoutEffect(() => {
    const column = columnRef.current;
    if (!column) return;
    const measure = () =>
      setMeasured((was) =>
        was.width === column.clientWidth && was.height === column.clientHeight
          ? was
          : { width: column.clientWidth, height: column.clientHeight },
      );
    measure();
    if (typeof ResizeObserver === "undefined") {
      window.addEventListener("resize", measure);
      return () => window.removeEventListener("resize", measure);
    }
    const observer = new ResizeObserver(measure);
    observer.observe(column);
    return () => observer.disconnect();
  }, [error]);

  // ----- drawing

  const bitmapOf = (index: number): PageBitmap => {
    let bitmap = bitmaps.current.get(index);
    if (!bitmap) {
      bitmap = { drawnWidth: 0, drawing: false };
      bitmaps.current.set(index, bitmap);
    }
    return bitmap;
  };

  const noteOwnSize = useCallback((index: number, size: Size) => {
    const b = baseRef.current;
    if (Math.abs(size.width / size.height - b.width / b.height) < 1e-3) return;
    setOwnSizes((was) =>
      was[index]?.width === size.width && was[index]?.height === size.height
        ? was
        : { ...was, [index]: size },
    );
  }, []);

  const drawPage = useCallback(
    async (index: number) => {
      const bitmap = bitmapOf(index);
      if (bitmap.drawing) return;
      bitmap.drawing = true;
      const document = docRef.current;
      try {
        for (;;) {
          const canvas = canvasRefs.current.get(index);
          const frame = canvas?.parentElement;
          if (!document || document !== docRef.current || !canvas || !frame) return;
          const width = frame.clientWidth;
          if (width <= 0 || bitmap.drawnWidth === width) return;
          const pdfPage = await document.getPage(index + 1);
          if (document !== docRef.current) return;
          const unit = pdfPage.getViewport({ scale: 1 });
          const own = { width: unit.width, height: unit.height };
          noteOwnSize(index, own);
          // The frame takes the page's own shape once that is known; until then a page of another
          // shape is fitted whole into it, never cut or stretched.
          const height = frame.clientHeight;
          const fits = Math.abs(width / height - own.width / own.height) < 0.01;
          const scale = fitScale({ width, height }, own, fits ? "width" : "contain");
          if (scale === null) return;
          const ratio = Math.min(window.devicePixelRatio || 1, MAX_PIXEL_RATIO);
          const viewport = pdfPage.getViewport({ scale });
          const size = {
            width: Math.max(1, Math.floor(viewport.width * ratio)),
            height: Math.max(1, Math.floor(viewport.height * ratio)),
          };
          const render = (context: CanvasRenderingContext2D) =>
            pdfPage.render({
              canvasContext: context,
              viewport,
              transform: ratio === 1 ? undefined : [ratio, 0, 0, ratio, 0, 0],
            }).promise;
          if (bitmap.drawnWidth === 0) {
            // A page not drawn yet shows nothing, so it is drawn in place, hidden until whole: a
            // copy from another canvas would cost a full-screen page tens of milliseconds more.
            drawn.current.add(canvas);
            canvas.style.visibility = "hidden";
            const drew = await drawWhole(canvas, size, render);
            if (document !== docRef.current) return;
            if (!drew) throw new Error("Could not render this page");
            canvas.style.visibility = "";
          } else {
            // Drawn off screen and shown whole: the client never sees a page half drawn.
            const drawing = canvas.ownerDocument.createElement("canvas");
            try {
              if (!(await drawWhole(drawing, size, render))) {
                throw new Error("Could not render this page");
              }
              if (document !== docRef.current) return;
              showDrawing(canvas, drawing);
            } finally {
              clearCanvas(drawing);
            }
          }
          drawn.current.add(canvas);
          bitmap.drawnWidth = width;
          noteDrawn(index);
          startAhead.current?.();
          if (frame.clientWidth === width) return;
        }
      } catch (failure) {
        if (document === docRef.current)
          setError(failureText(failure, "Could not render this page"));
      } finally {
        bitmap.drawing = false;
      }
    },
    [noteOwnSize, noteDrawn],
  );

  const readLinks = useCallback(
    async (index: number) => {
      if (linksRead.current.has(index)) return;
      linksRead.current.add(index);
      const document = docRef.current;
      if (!document) return;
      try {
        const pdfPage = await document.getPage(index + 1);
        const annotations = await pdfPage.getAnnotations({ intent: "display" });
        if (document !== docRef.current) return;
        const unit = pdfPage.getViewport({ scale: 1 });
        noteOwnSize(index, { width: unit.width, height: unit.height });
        const found = linkTargets(annotations, unit);
        if (found.length > 0) setLinks((was) => ({ ...was, [index]: found }));
      } catch {
        // Unreadable annotations cost this page its links only.
      }
    },
    [noteOwnSize],
  );

  /** Lets go of a bitmap far from the viewport, so memory does not grow with the pages visited. */
  const release = (index: number) => {
    const bitmap = bitmaps.current.get(index);
    if (!bitmap || bitmap.drawing || bitmap.drawnWidth === 0) return;
    const canvas = canvasRefs.current.get(index);
    if (canvas) {
      clearCanvas(canvas);
      drawn.current.delete(canvas);
    }
    bitmap.drawnWidth = 0;
  };

  const paint = useCallback(() => {
    const column = columnRef.current;
    const count = countRef.current;
    const step = strideRef.current;
    if (!readyRef.current || !column || count < 1 || !(step > PAGE_GAP_PX)) return;
    const top = column.scrollTop;
    const bottom = top + column.clientHeight;
    const first = Math.max(0, Math.floor((top - RENDER_MARGIN_PX) / step));
    const last = Math.min(count - 1, Math.floor((bottom + RENDER_MARGIN_PX) / step));
    const seenFirst = Math.max(0, Math.floor(top / step));
    const seenLast = Math.min(count - 1, Math.floor(bottom / step));
    for (let index = seenFirst; index <= seenLast; index += 1) {
      void drawPage(index);
      void readLinks(index);
    }
    // Pages ahead are drawn once the pages in view are drawn and painted: drawn beside them, they
    // would hold up the new item's first frame on the Stage by a page's drawing.
    cancelAnimationFrame(aheadFrame.current);
    startAhead.current = () => {
      for (let index = seenFirst; index <= seenLast; index += 1) {
        if ((bitmaps.current.get(index)?.drawnWidth ?? 0) === 0) return;
      }
      startAhead.current = null;
      aheadFrame.current = requestAnimationFrame(() => {
        setTimeout(() => {
          for (let index = first; index <= last; index += 1) {
            if (index >= seenFirst && index <= seenLast) continue;
            void drawPage(index);
            void readLinks(index);
          }
        }, 0);
      });
    };
    startAhead.current();
    const keepFirst = Math.floor((top - KEEP_MARGIN_PX) / step);
    const keepLast = Math.floor((bottom + KEEP_MARGIN_PX) / step);
    for (const index of bitmaps.current.keys()) {
      if (index < keepFirst || index > keepLast) release(index);
    }
  }, [drawPage, readLinks]);

  // ----- the page under the reader

  const bands = (): PageBand[] => {
    const step = strideRef.current;
    const height = step - PAGE_GAP_PX;
    return Array.from({ length: countRef.current }, (_, index) => ({
      top: index * step,
      bottom: index * step + height,
    }));
  };

  const report = () => {
    const column = columnRef.current;
    if (!column) return;
    const index = pageAtCenter(bands(), column.scrollTop + column.clientHeight / 2);
    if (index === null) return;
    const found = index + 1;
    if (found === announced.current) return;
    announced.current = found;
    currentRef.current = found;
    setCurrent(found);
    callbacks.current.onPageChange?.(found);
  };

  const onScroll = () => {
    if (frame.current !== 0) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      paint();
      if (parking.current) {
        parking.current = false;
        return;
      }
      report();
    });
  };

  useEffect(
    () => () => {
      cancelAnimationFrame(frame.current);
      cancelAnimationFrame(aheadFrame.current);
    },
    [],
  );

  /** Moves the column so that page `target` starts at its top; the scroll this causes is not the reader's. */
  const showPage = useCallback(
    (target: number) => {
      const column = columnRef.current;
      if (!column || !slotRefs.current.get(target - 1)) return;
      const slotTop = (target - 1) * strideRef.current;
      // Only a scroll that will really happen is flagged: at the end of the deck the column may
      // not be able to move, and a flag left set would swallow the reader's next scroll.
      if (parkingMoves(column.scrollTop, slotTop, column.scrollHeight - column.clientHeight)) {
        parking.current = true;
      }
      announced.current = target;
      currentRef.current = target;
      setCurrent(target);
      column.scrollTop = slotTop;
      // Drawn ahead of time, the page is on screen with this scroll.
      if ((bitmaps.current.get(target - 1)?.drawnWidth ?? 0) > 0) noteDrawn(target - 1);
      paint();
      callbacks.current.onPageChange?.(target);
    },
    [paint, noteDrawn],
  );

  // Painting follows readiness, the page count and the column's size.
  useEffect(() => {
    paint();
  }, [ready, pageCount, measured, paint]);

  // A resized column keeps the reader's page at its top rather than drifting to another one.
  const lastWidth = useRef(0);
  useLayoutEffect(() => {
    const column = columnRef.current;
    if (!ready || !column || measured.width <= 0) return;
    const was = lastWidth.current;
    lastWidth.current = measured.width;
    if (was === 0 || was === measured.width || announced.current === 0) return;
    const slotTop = (currentRef.current - 1) * strideRef.current;
    if (parkingMoves(column.scrollTop, slotTop, column.scrollHeight - column.clientHeight)) {
      parking.current = true;
      column.scrollTop = slotTop;
    }
  }, [ready, measured]);

  // Following the host's page.
  useEffect(() => {
    if (!ready || pageCount < 1 || measured.width <= 0) return;
    const target = clampPage(page, pageCount);
    if (target === announced.current) return;
    showPage(target);
  }, [page, ready, pageCount, measured, showPage]);

  const step = (delta: number) => {
    if (!ready || pageCount < 1) return;
    const target = clampPage(currentRef.current + delta, pageCount);
    if (target === currentRef.current) return;
    showPage(target);
  };

  // ----- link labels, once per set of links

  const labels = useMemo(() => {
    const byUrl = new Map<string, string>();
    for (const list of Object.values(links)) {
      for (const link of list) {
        if (byUrl.has(link.url)) continue;
        let label = "link";
        try {
          label = classifyLink(link.url).label || "link";
        } catch {
          // An address the rules cannot read keeps the plain name.
        }
        byUrl.set(link.url, label);
      }
    }
    return byUrl;
  }, [links]);

  // The slots change with the layout and the links, never with the page: a page turn re-renders
  // two buttons, not every slot of a long deck.
  const onLinkRef = useRef(onLink);
  onLinkRef.current = onLink;
  const slots = useMemo(() => {
    if (!ready || slotHeight <= 0) return null;
    const slotStyle = { height: `${slotHeight}px`, marginBottom: `${PAGE_GAP_PX}px` };
    const slot = { width: measured.width, height: slotHeight };
    return Array.from({ length: pageCount }, (_, index) => {
      const box = pageFrame(slot, ownSizes[index] ?? base) ?? { ...slot, left: 0, top: 0 };
      return (
        <div
          key={index}
          className="deck__slot"
          data-page={index + 1}
          style={slotStyle}
          ref={(node) => {
            if (node) slotRefs.current.set(index, node);
            else slotRefs.current.delete(index);
          }}
        >
          <div
            className="deck__page"
            style={{
              left: `${box.left}px`,
              top: `${box.top}px`,
              width: `${box.width}px`,
              height: `${box.height}px`,
            }}
          >
            {/* No bitmap until the page is drawn: a default canvas costs 300 × 150 pixels. */}
            <canvas
              width={0}
              height={0}
              ref={(node) => {
                if (node) canvasRefs.current.set(index, node);
                else canvasRefs.current.delete(index);
              }}
            />
            {(links[index] ?? []).map((link, n) => (
              <button
                key={n}
                type="button"
                className="deck__link"
                title={link.url}
                aria-label={`Open ${labels.get(link.url) ?? "link"} link`}
                style={{
                  left: `${link.left * 100}%`,
                  top: `${link.top * 100}%`,
                  width: `${link.width * 100}%`,
                  height: `${link.height * 100}%`,
                }}
                onClick={() => onLinkRef.current?.(link.url)}
              />
            ))}
          </div>
        </div>
      );
    });
  }, [ready, pageCount, slotHeight, measured.width, base, ownSizes, links, labels]);

  // ----- drawing the viewer

  if (error !== null) {
    return (
      <div className="deck deck--error" role="alert">
        <p>This deck could not be opened.</p>
        <p className="deck__error">{error}</p>
      </div>
    );
  }

  return (
    <div className="deck">
      <div
        ref={columnRef}
        className="deck__column"
        tabIndex={0}
        aria-label="Deck pages"
        onScroll={onScroll}
      >
        {!ready || measured.width <= 0
          ? !ready && <p className="deck__loading">Loading deck…</p>
          : slots}
      </div>
      {ready && pageCount > 1 && pageDrawn && (
        <>
          <button
            type="button"
            className="deck__step deck__step--back"
            aria-label="Previous page"
            title="Previous page — ← or Page Up"
            disabled={current <= 1}
            onClick={() => step(-1)}
          >
            ‹
          </button>
          <button
            type="button"
            className="deck__step deck__step--on"
            aria-label="Next page"
            title="Next page — → or Page Down"
            disabled={current >= pageCount}
            onClick={() => step(1)}
          >
            ›
          </button>
        </>
      )}
    </div>
  );
}
