// End to end in a browser: the built front end presents the demo's deck, image and WebM video on
// the browser build's Stage window (a pop-up), with page turns from the cockpit and a deck link's
// player. Debian's Chromium has no H.264, so the harbour's MP4 proxy is left to the desktop suite.
import { launchChromium } from "../lib/chromium.mjs";
import { REP, buildFrontEnd, serveStatic, startDevServer } from "../lib/dev-server.mjs";
import { freePort } from "../lib/process.mjs";
import { check, defer, expect, runSuite, settled } from "../lib/runner.mjs";

async function main() {
  const devPort = await freePort();
  const [server, build] = await settled(
    startDevServer(devPort),
    buildFrontEnd(`http://localhost:${devPort}`, { prefix: "halvex-e2e-media-build-" }),
  );
  defer(server.stop);
  defer(build.remove);
  const site = await serveStatic(build.dir);
  defer(site.close);
  // Scrollbars drawn as a user's browser draws them (Playwright hides them by default).
  const chromium = await launchChromium(
    { ignoreDefaultArgs: ["--hide-scrollbars"] },
    { prefix: "halvex-e2e-media-chromium-" },
  );
  defer(chromium.close);
  const page = await chromium.context.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${site.origin}/`);
  await page.waitForSelector("input[type=email]");
  await page.fill("input[type=email]", REP.email);
  await page.fill("#login-password", REP.password);
  await page.click("button[type=submit]");
  await page.getByText("All work").first().waitFor({ timeout: 120_000 });

  const present = async (title) => {
    // A presentation a failed check left running is stopped first.
    await page
      .locator(".cockpit__controls button", { hasText: "Stop" })
      .click({ timeout: 1000 })
      .catch(() => undefined);
    await page
      .locator(".watch__back")
      .click({ timeout: 1000 })
      .catch(() => undefined);
    await page.locator(".media-card", { hasText: title }).locator(".media-card__open").click();
    await page.locator(".watch__title", { hasText: title }).waitFor();
    const present = page.locator(".watch__actions button", { hasText: "Present" });
    await page.waitForFunction(
      () =>
        [...document.querySelectorAll(".watch__actions button")].some(
          (b) => b.textContent.includes("Present") && !b.disabled,
        ),
      null,
      { timeout: 60_000 },
    );
    const [stage] = await Promise.all([page.waitForEvent("popup"), present.click()]);
    stage.on("pageerror", (error) => errors.push(`stage: ${error.message}`));
    return stage;
  };
  const stop = async (stage) => {
    await page.locator(".cockpit__controls button", { hasText: "Stop" }).click();
    await stage.waitForEvent("close", { timeout: 60_000 }).catch(() => undefined);
    await page.getByText("All work").first().waitFor();
  };

  await check("a mirrored deck's card shows a cover drawn from its first page", async () => {
    // The overview deck has no cover artifact: its card's image can only be the rendered page.
    const cover = page
      .locator(".media-card", { hasText: "Immersive Portfolio Overview" })
      .locator('img[src^="blob:"]');
    await cover.waitFor({ timeout: 30_000 });
    const size = await cover.evaluate((img) => [img.naturalWidth, img.naturalHeight]);
    expect(size[0] === 1280 && size[1] === 720, `cover ${size}`);
  });

  await check(
    "a demo deck is drawn on the Stage, follows the cockpit's pages and plays a link",
    async () => {
      const stage = await present("Immersive Portfolio Overview");
      await stage.waitForFunction(
        () => document.querySelector('.deck__slot[data-page="1"] canvas')?.width > 0,
        null,
        { timeout: 30_000 },
      );
      // The client sees nothing but the asset.
      const scrollbar = await stage.evaluate(() => {
        const column = document.querySelector(".deck__column");
        return {
          width: getComputedStyle(column).scrollbarWidth,
          takes: column.offsetWidth - column.clientWidth,
        };
      });
      expect(scrollbar.width === "none" && scrollbar.takes === 0, JSON.stringify(scrollbar));
      await page.locator(".cockpit__page", { hasText: "1 / 6" }).waitFor();
      await page.locator(".cockpit__pager button", { hasText: "Page ›" }).click();
      await stage.waitForFunction(() => {
        const column = document.querySelector(".deck__column");
        const slot = document.querySelector('.deck__slot[data-page="2"]');
        return slot && Math.abs(column.scrollTop - slot.offsetTop) < 1;
      });
      const link = stage.locator('.deck__slot[data-page="2"] .deck__link').first();
      await link.waitFor();
      await link.click();
      const player = stage.locator(".linked-player");
      await player.waitFor();
      expect((await player.getAttribute("data-kind")) === "file", "not the clip's player");
      // The deck's clip address names the development server's default port; on another port the
      // player says the file did not play, which is the player's own sentence for it.
      await stage.waitForFunction(
        () =>
          document.querySelector(".linked-player video")?.currentTime > 0.5 ||
          document.querySelector(".linked-player__panel")?.textContent.includes("did not play"),
        null,
        { timeout: 60_000 },
      );
      await stage.locator(".linked-player__close").click();
      await player.waitFor({ state: "detached" });
      await stop(stage);
    },
  );

  await check("a demo image is shown on the Stage", async () => {
    const stage = await present("Tower Lobby Render");
    await stage.waitForFunction(() => document.querySelector(".stage img")?.naturalWidth > 0);
    await stop(stage);
  });

  await check("a demo WebM plays on the Stage and its scrub bar moves", async () => {
    const stage = await present("Stadium Night Activation");
    const scrub = stage.locator('input[aria-label="Seek through this video"]');
    await scrub.waitFor({ timeout: 60_000 });
    // Started by itself, or refused with a sentence and started by a click: whichever comes.
    const start = await stage.waitForFunction(
      () =>
        document.querySelector(".stage__refusal")
          ? "refused"
          : document.querySelector(".stage-video video")?.paused === false && "playing",
      null,
      { timeout: 60_000 },
    );
    if ((await start.jsonValue()) === "refused") await stage.locator(".stage-video").click();
    await stage.waitForFunction(
      () =>
        Number(document.querySelector('input[aria-label="Seek through this video"]').value) >= 1,
      null,
      { timeout: 60_000 },
    );
    await stop(stage);
  });

  await check("the pages raised no script errors", async () => {
    expect(errors.length === 0, errors.join("; "));
  });
}

await runSuite("e2e-browser-media", main);
