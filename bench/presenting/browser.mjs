// Time from a cockpit key press to the Stage pop-up painting the next slot, in the browser build
// in headless Chromium against the development library server.
//   source scripts/node-env.sh; node bench/presenting/browser.mjs
//   (ROUNDS=30 by default; target under 100 ms)
import { loadavg } from "node:os";
import { launchChromium } from "../../tests/lib/chromium.mjs";
import { REP, buildFrontEnd, serveStatic, startDevServer } from "../../tests/lib/dev-server.mjs";
import { freePort, sleep } from "../../tests/lib/process.mjs";
import { IMAGES, KEY_PROBE, PAINT_PROBE, ROUNDS, TARGET_MS, summary } from "./probes.mjs";

const cleanups = [];
try {
  const port = await freePort();
  const server = await startDevServer(port);
  cleanups.push(() => server.stop());
  const build = await buildFrontEnd(`http://localhost:${port}`, { prefix: "halvex-bench-build-" });
  cleanups.push(build.remove);
  const site = await serveStatic(build.dir);
  cleanups.push(site.close);
  const chromium = await launchChromium({}, { prefix: "halvex-bench-chromium-" });
  cleanups.push(chromium.close);
  const page = await chromium.context.newPage();
  await page.goto(`${site.origin}/`);
  await page.fill("input[type=email]", REP.email);
  await page.fill("#login-password", REP.password);
  await page.click("button[type=submit]");
  await page.waitForSelector("text=All work", { timeout: 180_000 });
  for (const title of IMAGES) {
    await page.click(".rail >> text=Images");
    await page.click(`button.media-card__open[aria-label="${title}"]`);
    await page.click(".watch__actions >> text=Queue");
  }
  await page.click(".rail >> text=Run of show");
  const [stage] = await Promise.all([
    chromium.context.waitForEvent("page"),
    page.click("text=Present this run of show"),
  ]);
  await stage.waitForSelector(".stage--on img");
  await stage.evaluate(PAINT_PROBE);
  await page.evaluate(KEY_PROBE);
  await page.bringToFront();

  const samples = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const before = await stage.evaluate(() => window.__paints.length);
    await page.keyboard.press(round % 2 === 0 ? "ArrowRight" : "ArrowLeft");
    await stage.waitForFunction((n) => window.__paints.length > n, before, { timeout: 5_000 });
    const key = await page.evaluate(() => window.__keys.at(-1));
    const paint = await stage.evaluate(() => window.__paints.at(-1));
    samples.push(paint - key);
    await sleep(150);
  }
  const result = {
    build: "browser (headless Chromium)",
    targetMs: TARGET_MS,
    ...summary(samples),
    loadAverage: loadavg()[0],
  };
  console.log(JSON.stringify(result, null, 2));
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup();
}
