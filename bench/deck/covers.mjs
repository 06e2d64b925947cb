// The time to draw one deck cover of a text-heavy page in headless Chromium: the same page of text
// set in a standard font the file does not embed (Helvetica, whose outlines PDF.js brings) and in
// one that is neither embedded nor standard (Calibri). Each cover opens the deck as a document of
// its own, as a mirror's covers do; the two decks take turns, ROUNDS covers each.
//   source scripts/node-env.sh; node bench/deck/covers.mjs     ROUNDS=18
// Prints one JSON line: each deck's median and quartiles in ms, the cover's dark pixels and the
// font faces the page built (runs kept in covers-results.json).
import { mkdir, writeFile } from "node:fs/promises";
import { loadavg } from "node:os";
import path from "node:path";
import { launchChromium } from "../../tests/lib/chromium.mjs";
import { buildFrontEnd, serveStatic } from "../../tests/lib/dev-server.mjs";
import { unembeddedFontPdf } from "../../tests/lib/unembeddedFontPdf.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 18);
const FONTS = ["Helvetica", "Calibri"];

const textHeavyPage = () => [
  { size: 36, x: 40, y: 480, text: "Quarterly rollout plan for every venue" },
  ...Array.from({ length: 26 }, (_, n) => ({
    size: 13,
    x: 40,
    y: 440 - n * 16,
    text: `${n + 1}. Site survey, network check, screens mounted and tested, staff trained on the new flow; sign-off by the venue lead`,
  })),
];

const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.floor(q * (xs.length - 1))];

const build = await buildFrontEnd("http://127.0.0.1:9", {
  config: "tests/browser/vite.config.ts",
  prefix: "halvex-covers-bench-",
});
const site = await serveStatic(build.dir);
const browser = await launchChromium();
try {
  await mkdir(path.join(build.dir, "fixtures"), { recursive: true });
  for (const font of FONTS)
    await writeFile(
      path.join(build.dir, "fixtures", `${font}.pdf`),
      unembeddedFontPdf(font, textHeavyPage()),
    );
  const page = await browser.context.newPage();
  await page.goto(`${site.origin}/tests/browser/media.html`);
  await page.waitForFunction(() => window.harness?.ready === true);
  const times = Object.fromEntries(FONTS.map((font) => [font, []]));
  // One of each first, not counted: the worker and the fonts' files are fetched once a page.
  for (const font of FONTS)
    await page.evaluate(
      (url) => window.harness.renderCover(url),
      `${site.origin}/fixtures/${font}.pdf?warm`,
    );
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const font of FONTS) {
      const { ms } = await page.evaluate(
        (url) => window.harness.renderCover(url),
        `${site.origin}/fixtures/${font}.pdf?${round}`,
      );
      times[font].push(ms);
    }
  }
  const result = { rounds: ROUNDS, loadAverage: +loadavg()[0].toFixed(1), decks: {} };
  for (const font of FONTS) {
    const ink = await page.evaluate(
      (url) => window.harness.coverInk(url),
      `${site.origin}/fixtures/${font}.pdf?ink`,
    );
    result.decks[font] = {
      medianMs: Math.round(quantile(times[font], 0.5)),
      quartilesMs: [
        Math.round(quantile(times[font], 0.25)),
        Math.round(quantile(times[font], 0.75)),
      ],
      dark: ink.dark,
    };
  }
  result.fontFacesBuilt = await page.evaluate(() => window.fontFacesMade);
  console.log(JSON.stringify(result));
} finally {
  await browser.close();
  await site.close();
  await build.remove();
}
