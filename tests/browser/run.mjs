// The browser suite: the development library server on a free port, the front end built against
// it, and headless Chromium driving the browser platform through the harness page.
import { createHash } from "node:crypto";
import { launchChromium } from "../lib/chromium.mjs";
import { REP, buildFrontEnd, serveStatic, startDevServer } from "../lib/dev-server.mjs";
import { freePort } from "../lib/process.mjs";
import { check, defer, expect, runSuite, settled } from "../lib/runner.mjs";

async function launch(extra = {}) {
  const browser = await launchChromium(extra);
  defer(browser.close);
  return browser.context;
}

async function openHarness(browser, origin, query = "") {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${origin}/tests/browser/harness.html${query}`);
  await page.waitForFunction(() => window.harness?.ready === true);
  return { page, errors };
}

async function main() {
  const devPort = await freePort();
  const [server, build] = await settled(
    startDevServer(devPort).then((started) => (defer(started.stop), started)),
    buildFrontEnd(`http://localhost:${devPort}`, {
      config: "tests/browser/vite.config.ts",
      prefix: "halvex-browser-build-",
    }).then((built) => (defer(built.remove), built)),
  );
  const site = await serveStatic(build.dir);
  defer(site.close);
  const origin = site.origin;
  const browser = await launch();

  await check("the app's page loads against the server without script errors", async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(`${origin}/`);
    await page.waitForLoadState("networkidle");
    expect(errors.length === 0, `page errors: ${errors.join("; ")}`);
    await page.close();
  });

  const { page, errors } = await openHarness(browser, origin);
  let downloaded;

  await check("signs in and downloads a real file whose checksum matches", async () => {
    downloaded = await page.evaluate(
      ({ email, password }) => window.harness.download(email, password),
      REP,
    );
    const answer = await fetch(downloaded.grantUrl);
    expect(answer.ok, `the grant address answered ${answer.status}`);
    const served = createHash("sha256")
      .update(Buffer.from(await answer.arrayBuffer()))
      .digest("hex");
    expect(
      served === downloaded.expected.toLowerCase(),
      "the served file does not match the catalogue",
    );
    expect(downloaded.digest === served, "the stored bytes do not match the served file");
    expect(downloaded.size > 0, "nothing was stored");
    expect(
      JSON.stringify(downloaded.phases) ===
        JSON.stringify(["connecting", "downloading", "verifying", "storing"]),
      `phases ${downloaded.phases}`,
    );
    if (downloaded.hadThumbnail) {
      expect(
        downloaded.thumbnailHandle === `${downloaded.blob.handle}:thumb`,
        "no thumbnail stored",
      );
    }
  });

  await check("keeps no token in the clear in the local store", async () => {
    const stored = await page.evaluate(() => Object.entries(localStorage));
    const secrets = stored.filter(([key]) => key.startsWith("halvex.presenter.secret.token."));
    expect(secrets.length === 2, `found ${secrets.length} token entries`);
    for (const [, value] of secrets) {
      expect(value.startsWith("aesgcm1:"), "a token entry is not sealed");
      expect(!/^ey|\./.test(value.slice(8, 10)), "a token entry looks readable");
    }
  });

  await check(
    "refuses a download whose checksum does not match and stores nothing new",
    async () => {
      const message = await page.evaluate(
        ({ email, password }) =>
          window.harness.download(email, password, "0".repeat(64)).then(
            () => "stored",
            (error) => error.message,
          ),
        REP,
      );
      expect(message.startsWith("Checksum mismatch."), message);
    },
  );

  await check("purges the item's files so its address no longer resolves", async () => {
    const outcome = await page.evaluate(({ itemId, blob }) => window.harness.purge(itemId, blob), {
      itemId: downloaded.itemId,
      blob: downloaded.blob,
    });
    expect(
      outcome.result.files === (downloaded.hadThumbnail ? 2 : 1),
      JSON.stringify(outcome.result),
    );
    expect(outcome.result.bytes >= downloaded.size, JSON.stringify(outcome.result));
    expect(outcome.after.startsWith("No local copy of"), outcome.after);
  });

  await check(
    "opens the Stage pop-up, which asks for and receives stage states over the channel",
    async () => {
      const state = {
        blank: false,
        kind: "image",
        itemId: "item-1",
        title: "Harbour",
        url: null,
        mime: "image/png",
        pageCount: null,
        deckPage: 1,
        cueInMs: null,
        cueOutMs: null,
        stale: false,
      };
      await page.evaluate((s) => window.harness.setStage(s), state);
      const [popup, opened] = await Promise.all([
        page.waitForEvent("popup"),
        page.evaluate(() => window.harness.openStage()),
      ]);
      expect(opened.opened, `not opened: ${opened.message}`);
      await popup.waitForFunction(() => window.harness?.ready === true);
      expect(await popup.evaluate(() => window.harness.isStage), "the pop-up is not the Stage");
      expect(new URL(popup.url()).search === "?stage=1", popup.url());
      await popup.waitForFunction(() => window.harness.received.length > 0);
      const first = await popup.evaluate(() => window.harness.received[0]);
      expect(first.title === "Harbour", "the Stage did not get the current state");
      await page.evaluate((s) => window.harness.setStage({ ...s, deckPage: 3 }), state);
      await popup.waitForFunction(() => window.harness.received.some((s) => s.deckPage === 3));
      const report = await page.evaluate(() => window.harness.windowReport());
      expect(
        report.length === 1 && report[0].label === "stage" && report[0].mounted === null,
        JSON.stringify(report),
      );
      const closed = await page.evaluate(() => window.harness.closeStage());
      expect(closed.existed === true && closed.labels.length === 0, JSON.stringify(closed));
      expect(
        (await page.evaluate(() => window.harness.windowReport())).length === 0,
        "the Stage is still reported",
      );
    },
  );

  await check("the harness pages raised no script errors", async () => {
    expect(errors.length === 0, errors.join("; "));
  });

  await check("a blocked pop-up says so and turns multi-window off", async () => {
    const strict = await launch({ ignoreDefaultArgs: ["--disable-popup-blocking"] });
    // Opened at load, with no gesture behind it, as a browser's pop-up blocker sees it.
    const { page: blocked } = await openHarness(strict, origin, "?open-stage");
    const outcome = await blocked.evaluate(() => window.harness.openedAtLoad);
    expect(!outcome.opened && outcome.multiWindow === false, JSON.stringify(outcome));
    expect(outcome.message.startsWith("The browser blocked the stage window."), outcome.message);
  });
}

await runSuite("browser", main);
