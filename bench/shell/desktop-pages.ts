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

/**
 * What the engine itself costs when a key replaces a grid: the shell's visible grid (three columns
 * of 360 × 203 covers, three rows, where the shell draws them in this window) under a search
 * field, every card put in anew on each input with other covers. "fill" draws plain colours (the
 * damaged area without pictures), "1x" covers already decoded at their box's size (drawn without
 * scaling), "scaled" the 480 × 270 raster covers already decoded, scaled into the boxes as the
 * grid scales them. No framework, no query: the least a full-grid change can take here. With
 * `changed` below nine, only the first cards are replaced, to see how the cost follows the area;
 * with none, no card is replaced and only the space below the grid changes height, as in the shell
 * when a key changes how many results there are.
 */
export function floorPage(kind: FloorCovers, covers: number, changed = 9): string {
  const fit = kind === "1x" ? "none" : "cover";
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Floor</title>
<style>body { margin: 0; background: #050d1a; color: #e8edf5; font: 14px sans-serif; }
input { position: absolute; left: 318px; top: 9px; width: 600px; height: 38px; font: inherit; }
.main { position: absolute; left: 232px; top: 59px; right: 0; bottom: 0; overflow: auto;
  padding: 89px 28px 0; }
.media-grid { display: grid; column-gap: 16px; row-gap: 32px;
  grid-template-columns: repeat(3, 360px); }
.cover { display: block; width: 360px; height: 203px; border-radius: 12px; overflow: hidden;
  margin-bottom: 6px; background: rgb(229 239 255 / 6%); }
.cover img { display: block; width: 100%; height: 100%; object-fit: ${fit};
  image-rendering: optimizeQuality; }
.below { height: 100px; }
.title { font-weight: 600; line-height: 1.35; }
.meta { font-size: 12.5px; color: #8a97ab; }</style></head><body>
<input type="search" placeholder="Search the portfolio" aria-label="Search the portfolio">
<div class="main"><div class="media-grid"></div><div class="below"></div></div>
<script>${REPORTER}
const CARDS = 9;
const kind = ${JSON.stringify(kind)};
const grid = document.querySelector(".media-grid");
const below = document.querySelector(".below");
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
const fillGrid = () => {
  const from = (turn++ * CARDS) % ${covers};
  if (${changed} === 0) below.style.height = (turn % 2) * 300 + 100 + "px";
  const count = turn === 1 ? CARDS : ${changed};
  for (let k = 0; k < count; k += 1) {
    if (grid.children[k]) grid.children[k].replaceWith(card(from + k));
    else grid.append(card(from + k));
  }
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
  fillGrid();
  const field = document.querySelector("input");
  field.addEventListener("input", fillGrid);
  field.focus();
  await nextPaint();
  void report({ kind: "ready" });
})().catch((error) => report({ kind: "error", message: String(error) }));
</script></body></html>
`;
}
