// The two pages of the desktop keystroke benchmark: the library shell over a generated catalogue,
// and a bare search field. Each puts the focus in its search field, tells the benchmark's server
// it is ready once its first screen is drawn, then reports each key's time from the key event to
// the next painted frame, from the event's time stamp and from its handling.
import type { Bundle } from "./bundle";

export type PageReport =
  | { kind: "ready" }
  | { kind: "error"; message: string }
  | { kind: "frame"; ms: number; handled: number; cards: number };

// The page's side, timed as the Chromium shell bench times a keystroke.
const REPORTER = `
const report = (body) =>
  fetch("/report", { method: "POST", body: JSON.stringify(body) }).catch(() => undefined);
const nextPaint = () =>
  new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()))));
// Cards put on screen since the key, which tells a key that brings other results from one that
// only changes the field.
let cards = 0;
new MutationObserver((records) => {
  for (const record of records) {
    for (const node of record.addedNodes) if (node.classList?.contains("media-card")) cards += 1;
  }
}).observe(document.body, { subtree: true, childList: true });
window.addEventListener(
  "keydown",
  (event) => {
    // WebKitGTK stamps a key event from the X server's clock, which may be a few ms off.
    const start = event.timeStamp;
    const handled = performance.now();
    cards = 0;
    void nextPaint().then((end) =>
      report({ kind: "frame", ms: end - start, handled: end - handled, cards }),
    );
  },
  { capture: true },
);
`;

const inline = (script: string) => script.replace(/<\/script/gi, "<\\/script");

export function shellPage(bundle: Bundle, items: number): string {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Library</title>
<style>${bundle.style}</style></head><body>
<script>${inline(bundle.script)}</script>
<script>${REPORTER}
(async () => {
  const bench = globalThis.ShellBench;
  bench.setup(${items});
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
