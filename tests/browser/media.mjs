// The stage's media in headless Chromium: the deck viewer over small generated PDFs (several pages,
// a link, a page of another shape) and the stage video over a generated WebM (Debian's Chromium
// has no H.264).
import { execFile } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { PDFDocument, PDFName, PDFString, StandardFonts, rgb } from "pdf-lib";
import { launchChromium } from "../lib/chromium.mjs";
import { buildFrontEnd, serveStatic } from "../lib/dev-server.mjs";
import { sleep } from "../lib/process.mjs";
import { check, defer, expect, runSuite } from "../lib/runner.mjs";
import { unembeddedFontPdf } from "../lib/unembeddedFontPdf.mjs";

const PAGES = 12;
const ODD_PAGE = 5; // portrait among landscape pages
const LINK_PAGE = 3;
const LINK_URL = "https://www.youtube.com/watch?v=aqz-KE-bpKQ";

async function makeDeck() {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.HelveticaBold);
  for (let n = 1; n <= PAGES; n += 1) {
    const [w, h] = n === ODD_PAGE ? [540, 960] : [960, 540];
    const page = doc.addPage([w, h]);
    page.drawRectangle({ x: 0, y: 0, width: w, height: h, color: rgb(0.2, 0.3, 0.5) });
    page.drawText(`Page ${n}`, { x: 40, y: h - 80, size: 40, font, color: rgb(1, 1, 1) });
    if (n === LINK_PAGE) {
      const link = (rect, url) =>
        doc.context.register(
          doc.context.obj({
            Type: "Annot",
            Subtype: "Link",
            Rect: rect,
            Border: [0, 0, 0],
            A: { Type: "Action", S: "URI", URI: PDFString.of(url) },
          }),
        );
      page.node.set(
        PDFName.of("Annots"),
        doc.context.obj([
          link([600, 200, 900, 256], LINK_URL),
          // A zero-height rectangle gets no button.
          link([100, 100, 300, 100], "https://www.example.com/flat"),
        ]),
      );
    }
  }
  return doc.save({ useObjectStreams: false });
}

// One page of black text on white in two standard fonts that the file names but does not embed.
async function makeTextDeck() {
  const doc = await PDFDocument.create();
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  const regular = await doc.embedFont(StandardFonts.Helvetica);
  const page = doc.addPage([960, 540]);
  page.drawText("Venue Rollout", { x: 60, y: 380, size: 88, font: bold, color: rgb(0, 0, 0) });
  page.drawText("Plan for every site", { x: 60, y: 280, size: 56, font: regular });
  return doc.save({ useObjectStreams: false });
}

async function openMedia(context, origin, viewport) {
  const page = await context.newPage();
  await page.setViewportSize(viewport);
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${origin}/tests/browser/media.html`);
  await page.waitForFunction(() => window.harness?.ready === true);
  return { page, errors };
}

async function showDeck(page, url, deckPage = 1) {
  await page.evaluate(
    ({ url, deckPage }) => window.harness.show({ kind: "deck", url, page: deckPage }),
    { url, deckPage },
  );
  await page.waitForFunction(() => window.harness.loaded.length > 0, null, { timeout: 60_000 });
  await page.waitForFunction(() => document.querySelectorAll(".deck__slot").length > 0);
}

// The viewer draws ahead every page this close to the column's visible part, and lets go of a
// drawing twice as far.
const DRAW_AHEAD_PX = 900;

/**
 * Waits, up to a deadline a busy machine meets, until every page the viewer draws ahead (as it
 * reckons them: slot by slot down the column) is drawn and every page past twice that let go; a
 * slow machine is let finish before what is drawn is judged.
 */
async function nearPagesDrawn(page) {
  await page
    .waitForFunction(
      (margin) => {
        const column = document.querySelector(".deck__column");
        const slots = [...document.querySelectorAll(".deck__slot")];
        if (!column || slots.length === 0) return false;
        const top = column.scrollTop - margin;
        const bottom = column.scrollTop + column.clientHeight + margin;
        const base = slots[0].offsetTop;
        return slots.every((slot, i) => {
          const at = slot.offsetTop - base;
          const step =
            (slots[i + 1]?.offsetTop ?? slot.offsetTop + slot.offsetHeight) - slot.offsetTop;
          const drawn = slot.querySelector("canvas").width > 0;
          if (at <= bottom && at + step > top) return drawn;
          return !drawn || (at <= bottom + margin && at + step > top - margin);
        });
      },
      DRAW_AHEAD_PX,
      { timeout: 30_000 },
    )
    .catch(() => undefined);
}

const drawnPages = (page) =>
  page.$$eval(".deck__slot", (slots) =>
    slots
      .filter((slot) => slot.querySelector("canvas").width > 0)
      .map((slot) => Number(slot.dataset.page)),
  );

async function main() {
  const build = await buildFrontEnd("http://127.0.0.1:9", {
    config: "tests/browser/vite.config.ts",
    prefix: "halvex-media-build-",
  });
  defer(build.remove);
  const fixtures = path.join(build.dir, "fixtures");
  await mkdir(fixtures, { recursive: true });
  await writeFile(path.join(fixtures, "deck.pdf"), await makeDeck());
  await writeFile(path.join(fixtures, "text.pdf"), await makeTextDeck());
  // The same two lines in Calibri, a font that is neither in the file nor a standard one.
  await writeFile(
    path.join(fixtures, "calibri.pdf"),
    unembeddedFontPdf("Calibri", [
      { size: 88, x: 60, y: 380, text: "Venue Rollout" },
      { size: 56, x: 60, y: 280, text: "Plan for every site" },
    ]),
  );
  await promisify(execFile)("ffmpeg", [
    ...["-hide_banner", "-loglevel", "error", "-y"],
    ...["-f", "lavfi", "-i", "testsrc2=size=320x180:rate=15", "-t", "6"],
    ...["-c:v", "libvpx", "-b:v", "200k", "-an"],
    path.join(fixtures, "clip.webm"),
  ]);
  const site = await serveStatic(build.dir);
  defer(site.close);
  const browser = await launchChromium();
  defer(browser.close);
  const deckUrl = `${site.origin}/fixtures/deck.pdf`;

  await check("a deck opens in one module worker made from the worker asset", async () => {
    const { page, errors } = await openMedia(browser.context, site.origin, {
      width: 800,
      height: 600,
    });
    await showDeck(page, deckUrl);
    const made = await page.evaluate(() => window.workersMade);
    expect(made.length === 1, `workers made: ${JSON.stringify(made)}`);
    expect(
      /\/assets\/pdf\.worker\.min-[\w-]+\.mjs$/.test(new URL(made[0].url, site.origin).pathname) &&
        made[0].type === "module",
      JSON.stringify(made[0]),
    );
    // PDF.js's in-page fallback leaves its worker code on the page.
    expect(await page.evaluate(() => globalThis.pdfjsWorker === undefined), "in-page fallback");
    expect(
      JSON.stringify(await page.evaluate(() => window.harness.loaded)) === `[${PAGES}]`,
      "page count not reported once",
    );
    // A second document shares the worker.
    await page.evaluate(
      (url) => window.harness.show({ kind: "deck", url, page: 1 }),
      `${deckUrl}?again`,
    );
    await page.waitForFunction(() => window.harness.loaded.length === 2);
    expect((await page.evaluate(() => window.workersMade.length)) === 1, "a second worker");
    expect(errors.length === 0, errors.join("; "));
    await page.close();
  });

  await check(
    "covers draw the text of decks naming standard fonts or a font they do not embed, and add no font face to the page",
    async () => {
      const { page, errors } = await openMedia(browser.context, site.origin, {
        width: 800,
        height: 600,
      });
      for (const deck of ["text.pdf", "calibri.pdf"]) {
        const covers = [];
        // Each cover opens the deck as a document of its own, as a mirror's covers do.
        for (let n = 0; n < 3; n += 1) {
          covers.push(
            await page.evaluate(
              (url) => window.harness.coverInk(url),
              `${site.origin}/fixtures/${deck}?${n}`,
            ),
          );
        }
        const faces = await page.evaluate(() => window.fontFacesMade);
        expect(faces === 0, `${faces} font faces built after 3 covers of ${deck}`);
        for (const cover of covers) {
          expect(cover.width === 1280 && cover.height === 720, `${deck}: ${JSON.stringify(cover)}`);
          // Both lines of text, drawn: a blank page has no dark pixel at all.
          expect(
            cover.dark > 20_000,
            `${deck}: only ${cover.dark} dark pixels: the text is missing`,
          );
        }
      }
      expect(errors.length === 0, errors.join("; "));
      await page.close();
    },
  );

  await check("only pages near the view are drawn, and far ones are let go", async () => {
    const { page } = await openMedia(browser.context, site.origin, { width: 800, height: 600 });
    await showDeck(page, deckUrl);
    await page.waitForFunction(() =>
      [...document.querySelectorAll(".deck__slot canvas")].some((c) => c.width > 0),
    );
    await nearPagesDrawn(page);
    const first = await drawnPages(page);
    // Slots of the column's 600 px, 14 px apart: the view and 900 px below it reach pages 1 to 3.
    expect(JSON.stringify(first) === "[1,2,3]", `drawn at the top: ${first}`);
    await page.evaluate((url) => window.harness.show({ kind: "deck", url, page: 12 }), deckUrl);
    await page.waitForFunction(() => window.harness.pageChanges.includes(12));
    await nearPagesDrawn(page);
    const last = await drawnPages(page);
    expect(last.includes(12) && !last.includes(1) && last.length <= 6, `drawn at the end: ${last}`);
    await page.close();
  });

  await check("a deck that leaves the stage lets go of its drawn pages at once", async () => {
    const { page } = await openMedia(browser.context, site.origin, { width: 800, height: 600 });
    await showDeck(page, deckUrl);
    await nearPagesDrawn(page);
    // The canvases are kept from the page, as a detached element is until it is collected.
    const held = await page.evaluate(() => {
      window.leftCanvases = [...document.querySelectorAll(".deck__slot canvas")];
      return window.leftCanvases.filter((c) => c.width > 0).length;
    });
    expect(held >= 2, `drawn before: ${held}`);
    await page.evaluate(
      (url) => window.harness.show({ kind: "video", url, page: 1 }),
      `${site.origin}/fixtures/clip.webm`,
    );
    await page.waitForFunction(() => document.querySelector(".deck") === null);
    const kept = await page.evaluate(
      () => window.leftCanvases.filter((c) => c.width * c.height > 0).length,
    );
    expect(kept === 0, `${kept} of ${held} drawn pages still hold their bitmaps`);
    await page.close();
  });

  await check(
    "a resized window redraws the pages near the view at the new width, and keeps the page",
    async () => {
      const { page } = await openMedia(browser.context, site.origin, { width: 800, height: 600 });
      await showDeck(page, deckUrl, 6);
      // Drawn at its frame's width: the column's less the margins for the page buttons.
      const drawnAt = (width) =>
        page.waitForFunction((width) => {
          const frame = document.querySelector('.deck__slot[data-page="6"] .deck__page');
          // A float's rounding may cost the last pixel.
          const drawn = frame?.querySelector("canvas").width ?? 0;
          return frame?.clientWidth === width && Math.abs(drawn - width) <= 1;
        }, width);
      await drawnAt(800 - 2 * 92);
      const before = await page.evaluate(() => window.harness.pageChanges.length);
      await page.setViewportSize({ width: 1000, height: 700 });
      await drawnAt(1000 - 2 * 92);
      await sleep(400);
      const widths = await page.$$eval(".deck__slot canvas", (all) => all.map((c) => c.width));
      expect(widths[0] === 0 && Math.abs(widths[11] - (1000 - 2 * 92)) > 1, `widths ${widths}`);
      const top = await page.$eval(".deck__column", (c) => c.scrollTop);
      const slot = await page.$eval('.deck__slot[data-page="6"]', (s) => s.offsetTop);
      expect(Math.abs(top - slot) < 1, `column at ${top}, page 6 at ${slot}`);
      const after = await page.evaluate((n) => window.harness.pageChanges.slice(n), before);
      expect(after.length === 0, `a resize reported ${after}`);
      await page.close();
    },
  );

  await check("one press of Next moves one page and reports it once", async () => {
    // A tall window, where a column of page-shaped slots would show the next page under the one parked on.
    const { page } = await openMedia(browser.context, site.origin, { width: 500, height: 900 });
    await showDeck(page, deckUrl);
    await page.waitForFunction(() => window.harness.pageChanges.length > 0);
    await sleep(300);
    const before = await page.evaluate(() => window.harness.pageChanges.length);
    const reported = (count) =>
      page.waitForFunction((n) => window.harness.pageChanges.length >= n, before + count, {
        timeout: 30_000,
      });
    await page.click('button[aria-label="Next page"]');
    await reported(1);
    const after = await page.evaluate((n) => window.harness.pageChanges.slice(n), before);
    expect(JSON.stringify(after) === "[2]", `reported ${JSON.stringify(after)}`);
    await page.click('button[aria-label="Next page"]');
    await reported(2);
    const twice = await page.evaluate((n) => window.harness.pageChanges.slice(n), before);
    expect(JSON.stringify(twice) === "[2,3]", `reported ${JSON.stringify(twice)}`);
    const top = await page.$eval(".deck__column", (c) => c.scrollTop);
    const slot = await page.$eval('.deck__slot[data-page="3"]', (s) => s.offsetTop);
    expect(Math.abs(top - slot) < 1, `column at ${top}, page 3 at ${slot}`);
    await page.close();
  });

  await check(
    "asking for the last page at the bottom of a tall column leaves the next wheel scroll reported",
    async () => {
      const { page } = await openMedia(browser.context, site.origin, { width: 360, height: 1000 });
      await showDeck(page, deckUrl);
      await page.$eval(".deck__column", (c) => (c.scrollTop = c.scrollHeight));
      await sleep(400);
      await page.evaluate((url) => window.harness.show({ kind: "deck", url, page: 12 }), deckUrl);
      await page.waitForFunction(() => window.harness.pageChanges.at(-1) === 12);
      await sleep(300);
      const before = await page.evaluate(() => window.harness.pageChanges.length);
      // One scroll of the reader's, a screen up, onto the page before (a smooth wheel would send
      // several and hide a swallowed first one).
      await page.$eval(".deck__column", (c) => (c.scrollTop -= c.clientHeight));
      await page.waitForFunction((n) => window.harness.pageChanges.length > n, before, {
        timeout: 30_000,
      });
      const reported = await page.evaluate(() => window.harness.pageChanges.at(-1));
      expect(reported < 12, `reported page ${reported}`);
      await page.close();
    },
  );

  await check(
    "a page of another shape is drawn whole in its own shape; a link becomes a button",
    async () => {
      const { page, errors } = await openMedia(browser.context, site.origin, {
        width: 800,
        height: 600,
      });
      await showDeck(page, deckUrl, ODD_PAGE);
      await page.waitForFunction(
        (n) => document.querySelector(`.deck__slot[data-page="${n}"] canvas`)?.width > 0,
        ODD_PAGE,
      );
      const shape = await page.$eval(`.deck__slot[data-page="${ODD_PAGE}"]`, (slot) => {
        const box = slot.querySelector(".deck__page").getBoundingClientRect();
        const outer = slot.getBoundingClientRect();
        const canvas = slot.querySelector("canvas");
        return {
          box: box.width / box.height,
          bitmap: canvas.width / canvas.height,
          inside: box.top >= outer.top - 0.5 && box.bottom <= outer.bottom + 0.5,
        };
      });
      const portrait = 540 / 960;
      expect(Math.abs(shape.box - portrait) < 0.02, `box shape ${shape.box}`);
      expect(Math.abs(shape.bitmap - portrait) < 0.02, `bitmap shape ${shape.bitmap}`);
      expect(shape.inside, "the page spills out of its slot");

      await page.evaluate((url) => window.harness.show({ kind: "deck", url, page: 3 }), deckUrl);
      const button = page.locator(`.deck__slot[data-page="${LINK_PAGE}"] .deck__link`);
      await button.first().waitFor();
      expect((await button.count()) === 1, `${await button.count()} link buttons`);
      expect(
        (await button.getAttribute("aria-label")) === "Open YouTube link" &&
          (await button.getAttribute("title")) === LINK_URL,
        await button.getAttribute("aria-label"),
      );
      await button.click();
      expect(
        JSON.stringify(await page.evaluate(() => window.harness.links)) ===
          JSON.stringify([LINK_URL]),
        "the link was not handed on",
      );
      expect(errors.length === 0, errors.join("; "));
      await page.close();
    },
  );

  await check("a deck that does not open says so in one sentence", async () => {
    const { page } = await openMedia(browser.context, site.origin, { width: 800, height: 600 });
    await page.evaluate(
      (url) => window.harness.show({ kind: "deck", url, page: 1 }),
      `${site.origin}/fixtures/missing.pdf`,
    );
    await page.getByText("This deck could not be opened.").waitFor({ timeout: 10_000 });
    await page.close();
  });

  await check("the stage video plays, its scrub bar moves, and Pause holds", async () => {
    const { page, errors } = await openMedia(browser.context, site.origin, {
      width: 960,
      height: 540,
    });
    await page.evaluate(
      (url) => window.harness.show({ kind: "video", url, page: 1 }),
      `${site.origin}/fixtures/clip.webm`,
    );
    const scrub = page.locator('input[aria-label="Seek through this video"]');
    await scrub.waitFor({ timeout: 30_000 });
    expect((await scrub.getAttribute("max")) === "6", `max ${await scrub.getAttribute("max")}`);
    await page.waitForFunction(
      () =>
        Number(document.querySelector('input[aria-label="Seek through this video"]').value) >= 2,
      null,
      { timeout: 30_000 },
    );
    const clock = await page.locator(".video-controls__clock").textContent();
    expect(/^0:0[2-6] \/ 0:06$/.test(clock), `clock ${clock}`);
    await page.click('button[aria-label="Pause"]');
    await page.waitForFunction(() => document.querySelector(".stage-video video").paused);
    // Time for a wrong restart to show.
    await sleep(400);
    const paused = await page.$eval(".stage-video video", (v) => v.paused);
    expect(paused, "Pause did not hold (the stage's own click restarted it)");
    await page.click(".stage-video");
    await page.waitForFunction(() => !document.querySelector(".stage-video video").paused);
    expect(
      JSON.stringify(await page.evaluate(() => window.harness.assetErrors)) === "[null]",
      "first data not reported",
    );
    expect(errors.length === 0, errors.join("; "));
    await page.close();
  });
}

await runSuite("browser-media", main);
