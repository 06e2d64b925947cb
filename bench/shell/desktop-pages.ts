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
  /** Texts changed in the page outside the search field (the counts beside the results). */
  texts: number;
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
let texts = 0;
new MutationObserver((records) => {
  for (const record of records) {
    if (record.type === "characterData") texts += 1;
    for (const node of record.addedNodes) if (node.classList?.contains("media-card")) cards += 1;
    for (const node of record.removedNodes) if (node.classList?.contains("media-card")) gone += 1;
  }
}).observe(document.body, { subtree: true, childList: true, characterData: true });
window.addEventListener(
  "keydown",
  (event) => {
    // WebKitGTK stamps a key event from the X server's clock, which may be a few ms off.
    const start = event.timeStamp;
    const handled = performance.now();
    const own = (marks = { script: handled, frame: handled, layout: handled });
    cards = 0;
    gone = 0;
    texts = 0;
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
        texts,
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
export function shellPage(
  bundle: Bundle,
  items: number,
  covers: number,
  prescale?: [number, number],
): string {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Library</title>
<style>${bundle.style}</style></head><body>
<script>${inline(bundle.script)}</script>
<script>${REPORTER}
(async () => {
  const bench = globalThis.ShellBench;
  let blobs = await Promise.all(
    Array.from({ length: ${covers} }, (_, i) =>
      fetch("/covers/" + i + ".jpg").then((response) => response.blob()),
    ),
  );
  if (${JSON.stringify(prescale ?? null)}) {
    const [w, h] = ${JSON.stringify(prescale ?? [0, 0])};
    blobs = await Promise.all(blobs.map(async (blob) => {
      const bitmap = await createImageBitmap(blob, { resizeWidth: w, resizeHeight: h, resizeQuality: "high" });
      const canvas = document.createElement("canvas");
      [canvas.width, canvas.height] = [w, h];
      canvas.getContext("2d").drawImage(bitmap, 0, 0);
      return new Promise((resolve) => canvas.toBlob(resolve));
    }));
  }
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

/** How a floor page draws the covers of its grid. */
export type FloorCovers = "fill" | "1x" | "scaled";

/** What a key changes on a floor page besides the field. */
export type FloorChange =
  /** Every card, with other covers. */
  | "cards"
  /** The first row's cards: a third of the area. */
  | "row"
  /** The height of the space below the grid, as in the shell when a key changes how many results
   * there are; no card. */
  | "below"
  /** The place of a point past the grid's end, which alone sets how far the area scrolls. */
  | "end"
  /** A count's text, in a box of fixed size that clips it. */
  | "count";

/**
 * What the engine itself costs when a key changes the grid: the shell's visible grid (three columns
 * of 360 × 203 covers, three rows, where the shell draws them in this window) in a scrolling area
 * under a search field. "fill" draws plain colours (the damaged area without pictures), "1x" covers
 * already decoded at their box's size (drawn without scaling), "scaled" the 480 × 270 raster
 * covers already decoded, scaled into the boxes as the grid scales them. No framework, no query:
 * the least such a change can take here. With `root`, the page itself scrolls in place of an area
 * within it.
 */
export function floorPage(
  kind: FloorCovers,
  change: FloorChange,
  covers: number,
  root = false,
): string {
  const fit = kind === "1x" ? "none" : "cover";
  const main = root
    ? "padding: 148px 0 0 260px;"
    : "position: absolute; left: 232px; top: 59px; right: 0; bottom: 0; overflow: auto; padding: 89px 28px 0;";
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Floor</title>
<style>body { margin: 0; background: #050d1a; color: #e8edf5; font: 14px sans-serif; }
input { position: absolute; left: 318px; top: 9px; width: 600px; height: 38px; font: inherit; }
.main { ${main} }
.media-grid { display: grid; column-gap: 16px; row-gap: 32px;
  grid-template-columns: repeat(3, 360px); }
.cover { display: block; width: 360px; height: 203px; border-radius: 12px; overflow: hidden;
  margin-bottom: 6px; background: rgb(229 239 255 / 6%); }
.cover img { display: block; width: 100%; height: 100%; object-fit: ${fit};
  image-rendering: optimizeQuality; }
.title { font-weight: 600; line-height: 1.35; }
.meta { font-size: 12.5px; color: #8a97ab; }
.below { height: 100px; }
.end { position: absolute; left: 0; top: 1000px; width: 1px; height: 1px; }
.count { position: absolute; left: 270px; top: 100px; width: 5ch; height: 20px; overflow: hidden; }
</style></head><body>
<input type="search" placeholder="Search the portfolio" aria-label="Search the portfolio">
<div class="main"><div class="media-grid"></div><div class="below"></div><div class="end"></div></div>
<span class="count">1000</span>
<script>${REPORTER}
const CARDS = 9;
const kind = ${JSON.stringify(kind)};
const change = ${JSON.stringify(change)};
const grid = document.querySelector(".media-grid");
let turn = 0;
let pictures = [];
const card = (i) => {
  const element = document.createElement("div");
  element.className = "media-card";
  const cover = document.createElement("span");
  cover.className = "cover";
  if (kind === "fill") cover.style.background = "hsl(" + ((i * 47) % 360) + " 55% 35%)";
  else cover.append(pictures[i % pictures.length]);
  const title = document.createElement("div");
  title.className = "title";
  title.textContent = "Cover " + i;
  const meta = document.createElement("div");
  meta.className = "meta";
  meta.textContent = "v1 · " + (i * 7.3).toFixed(1) + " MB · 1y ago";
  element.append(cover, title, meta);
  return element;
};
const putCards = (count) => {
  const from = (turn * CARDS) % ${covers};
  for (let k = 0; k < count; k += 1) {
    if (grid.children[k]) grid.children[k].replaceWith(card(from + k));
    else grid.append(card(from + k));
  }
};
const onKey = () => {
  turn += 1;
  if (change === "cards") putCards(CARDS);
  else if (change === "row") putCards(3);
  else if (change === "below") document.querySelector(".below").style.height = 100 + (turn % 2) * 300 + "px";
  else if (change === "end") document.querySelector(".end").style.top = 1000 + (turn % 2) * 300 + "px";
  else document.querySelector(".count").textContent = String(1000 + turn * 37);
};
// Each picture is decoded once, before any key, and kept: a key only puts it in the page.
const picture = async (blob) => {
  let url = URL.createObjectURL(blob);
  if (kind === "1x") {
    const bitmap = await createImageBitmap(blob, {
      resizeWidth: 360,
      resizeHeight: 203,
      resizeQuality: "high",
    });
    const canvas = document.createElement("canvas");
    [canvas.width, canvas.height] = [360, 203];
    canvas.getContext("2d").drawImage(bitmap, 0, 0);
    url = URL.createObjectURL(await new Promise((resolve) => canvas.toBlob(resolve)));
  }
  const img = new Image();
  img.alt = "";
  img.src = url;
  await img.decode();
  return img;
};
(async () => {
  if (kind !== "fill") {
    const blobs = await Promise.all(
      Array.from({ length: ${covers} }, (_, i) =>
        fetch("/covers/" + i + ".jpg").then((response) => response.blob()),
      ),
    );
    pictures = await Promise.all(blobs.map(picture));
  }
  putCards(CARDS);
  const field = document.querySelector("input");
  field.addEventListener("input", onKey);
  field.focus();
  await nextPaint();
  void report({ kind: "ready" });
})().catch((error) => report({ kind: "error", message: String(error) }));
</script></body></html>
`;
}
