// The two pages of the desktop keystroke benchmark: the library shell over a generated catalogue,
// and a bare search field. Each puts the focus in its search field, tells the benchmark's server
// it is ready once its first screen is drawn, then reports each key's time from the key event to
// the next painted frame, from the event's time stamp and from its handling, and where the time
// between went.
import type { Bundle } from "./bundle";

export interface FrameReport {
  kind: "frame";
  ms: number;
  handled: number;
  /** Cards put in the page (or moved in it) since the key, and cards taken out. */
  cards: number;
  gone: number;
  /** From the handling of the key to the end of the page's own code for it (React included). */
  script: number;
  /** From there to the start of the next frame. */
  wait: number;
  /** Working out style and layout in that frame. */
  layout: number;
  /** From there to the frame drawn: painting, decoding the covers it draws synchronously. */
  paint: number;
  /** Covers in the grid not yet decoded once the frame is drawn. */
  undecoded: number;
}

export type PageReport = { kind: "ready" } | { kind: "error"; message: string } | FrameReport;

// The page's side, timed as the Chromium shell bench times a keystroke.
const REPORTER = `
const report = (body) =>
  fetch("/report", { method: "POST", body: JSON.stringify(body) }).catch(() => undefined);
const nextPaint = () =>
  new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()))));
// Marks of the key being handled: the page's code ends in a microtask queued after the input event
// (React's own comes first), the frame starts in the first animation-frame callback, and layout is
// asked for there, which the frame does next anyway.
let marks = null;
window.addEventListener("input", () => {
  const own = marks;
  queueMicrotask(() => {
    if (own) own.script = performance.now();
  });
});
const undecoded = () =>
  [...document.querySelectorAll(".media-grid img")].filter((img) => !img.complete).length;
// Cards put in the grid (or moved in it) and taken out since the key, which tell a key that brings
// other results from one that only changes the field.
let cards = 0;
let gone = 0;
new MutationObserver((records) => {
  for (const record of records) {
    for (const node of record.addedNodes) if (node.classList?.contains("media-card")) cards += 1;
    for (const node of record.removedNodes) if (node.classList?.contains("media-card")) gone += 1;
  }
}).observe(document.body, { subtree: true, childList: true });
window.addEventListener(
  "keydown",
  (event) => {
    // WebKitGTK stamps a key event from the X server's clock, which may be a few ms off.
    const start = event.timeStamp;
    const handled = performance.now();
    const own = (marks = { script: handled, frame: handled, layout: handled });
    cards = 0;
    gone = 0;
    requestAnimationFrame(() => {
      own.frame = performance.now();
      void document.documentElement.offsetHeight;
      own.layout = performance.now();
    });
    void nextPaint().then((end) =>
      report({
        kind: "frame",
        ms: end - start,
        handled: end - handled,
        cards,
        gone,
        script: own.script - handled,
        wait: own.frame - own.script,
        layout: own.layout - own.frame,
        paint: end - own.layout,
        undecoded: undecoded(),
      }),
    );
  },
  { capture: true },
);
`;

const inline = (script: string) => script.replace(/<\/script/gi, "<\\/script");

/**
 * The shell over `items` items. Its covers are the raster covers at /covers/0.jpg to
 * /covers/{covers - 1}.jpg, fetched and given object addresses as the program gives its grid
 * covers, one address per item.
 */
export function shellPage(bundle: Bundle, items: number, covers: number): string {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Library</title>
<style>${bundle.style}</style></head><body>
<script>${inline(bundle.script)}</script>
<script>${REPORTER}
(async () => {
  const bench = globalThis.ShellBench;
  const blobs = await Promise.all(
    Array.from({ length: ${covers} }, (_, i) =>
      fetch("/covers/" + i + ".jpg").then((response) => response.blob()),
    ),
  );
  bench.setup(${items}, (i) => URL.createObjectURL(blobs[i % blobs.length]));
  await bench.open();
  let field;
  while (!(field = document.querySelector("input[type=search]"))) await nextPaint();
  field.focus();
  await Promise.all([...document.images].map((img) => img.decode().catch(() => undefined)));
  await nextPaint();
  void report({ kind: "ready" });
})().catch((error) => report({ kind: "error", message: String(error) }));
</script></body></html>
`;
}

export function barePage(): string {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Search</title>
<style>body { margin: 0; padding: 12px; font: 14px sans-serif; }
input { width: 560px; height: 36px; font: inherit; }</style></head><body>
<input type="search" placeholder="Search the portfolio" aria-label="Search the portfolio">
<script>${REPORTER}
document.querySelector("input").focus();
void nextPaint().then(() => report({ kind: "ready" }));
</script></body></html>
`;
}
