// Page-side probes shared by the two presenting benchmarks. Times are wall-clock milliseconds
// (Date.now()): the one clock two windows share; their performance clocks may start apart.

// In the main window: when each cockpit key reached the page (the first listener to see it).
export const KEY_PROBE = `
  window.__keys = [];
  window.addEventListener("keydown", (event) => {
    if (event.key === "ArrowRight" || event.key === "ArrowLeft") {
      window.__keys.push(Date.now());
    }
  }, true);`;

// In the Stage window: when the frame that first shows each new picture began. A picture counts
// once it is decoded; the time is that of the next animation frame, the one that paints it.
export const PAINT_PROBE = `
  window.__paints = [];
  let last = null;
  const look = () => {
    const img = document.querySelector(".stage--on img");
    if (!img || img.src === last) return;
    last = img.src;
    const painted = () => requestAnimationFrame(() => window.__paints.push(Date.now()));
    if (img.complete && img.naturalWidth > 0) painted();
    else img.addEventListener("load", painted, { once: true });
  };
  new MutationObserver(look).observe(document.body, { subtree: true, childList: true, attributes: true });
  look();`;

/** Median, 95th percentile and worst of a list of milliseconds, to one decimal. */
export function summary(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const round = (v) => Math.round(v * 10) / 10;
  return {
    samples: sorted.length,
    medianMs: round(at(0.5)),
    p95Ms: round(at(0.95)),
    maxMs: round(sorted.at(-1)),
  };
}

export const IMAGES = ["Tower Lobby Render", "Museum Wing Concept"];
export const TARGET_MS = 100;
export const ROUNDS = Number(process.env.ROUNDS ?? 30);
