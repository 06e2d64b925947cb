// The deck viewer over a 200-page deck in headless Chromium: time to the first drawn page, page-turn
// key to paint for every page, what the page bitmaps and the browser hold while paging through all
// 200 pages (it must not grow with the pages visited), and the time to render a deck cover.
//   source scripts/node-env.sh; node bench/deck/run.mjs
// Target: a page turn under 100 ms from key to paint.
import { execFileSync } from "node:child_process";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { PDFDocument, StandardFonts, rgb } from "pdf-lib";
import { launchChromium } from "../../tests/lib/chromium.mjs";
import { ROOT, buildFrontEnd, serveStatic } from "../../tests/lib/dev-server.mjs";

const PAGES = 200;
const TARGET_MS = 100;
const PAUSE_MS = Number(process.env.DECK_BENCH_PAUSE_MS ?? 300);

async function makeDeck(pages) {
  const doc = await PDFDocument.create();
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  const regular = await doc.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= pages; n += 1) {
    const page = doc.addPage([960, 540]);
    page.drawRectangle({ x: 0, y: 0, width: 960, height: 540, color: rgb(0.97, 0.97, 0.96) });
    page.drawRectangle({ x: 0, y: 450, width: 960, height: 90, color: rgb(0.11, 0.3, 0.54) });
    page.drawText("Benchmark deck", { x: 40, y: 482, size: 28, font: bold, color: rgb(1, 1, 1) });
    page.drawText(`Section ${n}`, {
      x: 40,
      y: 390,
      size: 36,
      font: bold,
      color: rgb(0.1, 0.1, 0.1),
    });
    for (let line = 0; line < 8; line += 1) {
      page.drawText(`Line ${line + 1} of the body text on page ${n}, set in a standard font.`, {
        x: 40,
        y: 330 - line * 30,
        size: 16,
        font: regular,
        color: rgb(0.25, 0.25, 0.3),
      });
    }
  }
  return doc.save({ useObjectStreams: false });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.ceil((p / 100) * xs.length) - 1];

// Resident memory of every Chromium process of this run, in MiB.
function chromiumRssMiB(profileMarker) {
  const out = execFileSync("ps", ["-eo", "rss=,args="], { encoding: "utf8" });
  let kib = 0;
  for (const line of out.split("\n")) {
    if (!line.includes(profileMarker)) continue;
    kib += Number(line.trim().split(/\s+/, 1)[0]) || 0;
  }
  return kib / 1024;
}

async function main() {
  const build = await buildFrontEnd("http://127.0.0.1:9", {
    config: "tests/browser/vite.config.ts",
    prefix: "halvex-deck-bench-",
  });
  const site = await serveStatic(build.dir);
  const marker = "halvex-deck-bench-chromium-";
  const browser = await launchChromium({}, { prefix: marker });
  try {
    await mkdir(path.join(build.dir, "fixtures"), { recursive: true });
    await writeFile(path.join(build.dir, "fixtures", "long.pdf"), await makeDeck(PAGES));
    const demoDecks = ["overview-v2.pdf", "twin-case-study-rendition.pdf", "rollout-plan.pdf"];
    for (const name of demoDecks) {
      const file = path.join(ROOT, "dev-server/generated/artifacts", name);
      await writeFile(path.join(build.dir, "fixtures", name), await readFile(file)).catch(() => {});
    }
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1440, height: 810 });
    await page.goto(`${site.origin}/tests/browser/media.html`);
    await page.waitForFunction(() => window.harness?.ready === true);
    const url = `${site.origin}/fixtures/long.pdf`;

    // Time to the first page: from asking for the deck to the frame after page 1 is drawn.
    const firstPageMs = await page.evaluate(async (url) => {
      const began = performance.now();
      window.harness.show({ kind: "deck", url, page: 1 });
      for (;;) {
        await new Promise((resolve) => requestAnimationFrame(resolve));
        const canvas = document.querySelector('.deck__slot[data-page="1"] canvas');
        if (canvas && canvas.width > 0) break;
      }
      await new Promise((resolve) => requestAnimationFrame(resolve));
      return performance.now() - began;
    }, url);
    await page.waitForTimeout(500);

    // Every page turn: key down to the frame after the new page is at the top and drawn.
    await page.evaluate(() => {
      window.turns = [];
      window.addEventListener(
        "keydown",
        (event) => {
          const target = window.harness.pageChanges.at(-1) + 1;
          const began = event.timeStamp;
          let parkedAt = null;
          const wait = () => {
            const column = document.querySelector(".deck__column");
            const slot = document.querySelector(`.deck__slot[data-page="${target}"]`);
            const canvas = slot?.querySelector("canvas");
            const parked =
              slot &&
              Math.abs(
                column.scrollTop -
                  Math.min(slot.offsetTop, column.scrollHeight - column.clientHeight),
              ) < 1;
            if (parked && parkedAt === null) parkedAt = performance.now() - began;
            if (parked && canvas.width > 0) {
              requestAnimationFrame(() =>
                window.turns.push({ parked: parkedAt, drawn: performance.now() - began }),
              );
            } else requestAnimationFrame(wait);
          };
          wait();
        },
        { capture: true },
      );
    });
    const samples = [];
    for (let n = 2; n <= PAGES; n += 1) {
      // A reader's pace: the next key comes a moment after the page is up.
      await page.waitForTimeout(PAUSE_MS);
      await page.keyboard.press("ArrowRight");
      await page.waitForFunction((count) => window.turns.length >= count, n - 1);
      if (n % 20 === 0 || n === 10) {
        const held = await page.evaluate(() => {
          let pixels = 0;
          let drawn = 0;
          for (const canvas of document.querySelectorAll(".deck__slot canvas")) {
            pixels += canvas.width * canvas.height;
            if (canvas.width > 0) drawn += 1;
          }
          return {
            bitmapMiB: (pixels * 4) / 2 ** 20,
            drawn,
            heapMiB: performance.memory ? performance.memory.usedJSHeapSize / 2 ** 20 : null,
          };
        });
        samples.push({ page: n, ...held, chromiumRssMiB: chromiumRssMiB(marker) });
      }
    }
    const recorded = await page.evaluate(() => window.turns);
    const turns = recorded.map((t) => t.drawn);
    const parkedTurns = recorded.map((t) => t.parked);

    // Covers: the long deck and the demo decks, each three times.
    const covers = [];
    for (const name of ["long.pdf", ...demoDecks]) {
      const times = [];
      for (let round = 0; round < 3; round += 1) {
        const result = await page
          .evaluate(
            (address) => window.harness.renderCover(address),
            `${site.origin}/fixtures/${name}`,
          )
          .catch(() => null);
        if (result) times.push(result.ms);
      }
      if (times.length) covers.push({ deck: name, medianMs: Math.round(median(times)) });
    }

    const result = {
      pages: PAGES,
      viewport: "1440x810",
      firstPageMs: Math.round(firstPageMs),
      pauseBetweenTurnsMs: PAUSE_MS,
      loadAverage: (await import("node:os")).loadavg()[0].toFixed(1),
      pageTurnToScrollMs: {
        median: Math.round(median(parkedTurns)),
        p95: Math.round(percentile(parkedTurns, 95)),
      },
      pageTurnMs: {
        median: Math.round(median(turns)),
        p95: Math.round(percentile(turns, 95)),
        max: Math.round(Math.max(...turns)),
        target: TARGET_MS,
      },
      memory: samples.map((s) => ({
        page: s.page,
        drawnPages: s.drawn,
        bitmapMiB: Number(s.bitmapMiB.toFixed(1)),
        heapMiB: s.heapMiB === null ? null : Number(s.heapMiB.toFixed(1)),
        chromiumRssMiB: Math.round(s.chromiumRssMiB),
      })),
      covers,
    };
    console.log(JSON.stringify(result, null, 2));
    await writeFile(
      new URL("./results.json", import.meta.url),
      `${JSON.stringify(result, null, 2)}\n`,
    );
    const worst = percentile(turns, 95);
    console.log(
      worst < TARGET_MS
        ? `page turn p95 ${Math.round(worst)} ms: under the ${TARGET_MS} ms target`
        : `page turn p95 ${Math.round(worst)} ms: OVER the ${TARGET_MS} ms target`,
    );
  } finally {
    await browser.close();
    await site.close();
    await build.remove();
  }
}

await main();
