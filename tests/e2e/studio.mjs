// End to end in a browser: an administrator creates two items in the studio, uploads a video into
// one and a deck into the other (measured and hashed in the page), publishes both; a
// representative's browser mirrors them verified; the administrator deletes the deck for ever and
// the representative's copy is purged with the notice. Then the board, judging and the team
// (team.mjs).
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { launchChromium } from "../lib/chromium.mjs";
import { REP, buildFrontEnd, serveStatic, startDevServer } from "../lib/dev-server.mjs";
import { freePort } from "../lib/process.mjs";
import { check, defer, expect, runSuite, same, settled } from "../lib/runner.mjs";
import {
  ADMIN,
  DECK_FILE,
  DECK_TITLE,
  VIDEO_FILE,
  VIDEO_TITLE,
  purgedNotice,
  serverItems,
  signInAs,
} from "./studio-steps.mjs";
import { teamChecks } from "./team.mjs";

function readStorage() {
  return (async () => {
    const db = await new Promise((resolve, reject) => {
      const request = indexedDB.open("halvex-presenter");
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    // Every stored key with its size, files and covers alike.
    const entries = [];
    for (const name of ["blobs", "thumbnails"]) {
      const store = db.transaction(name).objectStore(name);
      const [keys, values] = await Promise.all(
        ["getAllKeys", "getAll"].map(
          (call) =>
            new Promise((resolve, reject) => {
              const request = store[call]();
              request.onsuccess = () => resolve(request.result);
              request.onerror = () => reject(request.error);
            }),
        ),
      );
      keys.forEach((key, i) =>
        entries.push({ store: name, key: String(key), size: values[i]?.size ?? 0 }),
      );
    }
    db.close();
    const keys = entries.filter((e) => e.store === "blobs").map((e) => e.key);
    return {
      keys,
      entries,
      doc: JSON.parse(localStorage.getItem("halvex.presenter.state") ?? "null"),
    };
  })();
}

async function openCatalogue(page) {
  await page.waitForSelector(".library", { timeout: 120_000 });
  await page.click(".rail__entry:has-text('Catalogue')");
  if (await page.$(".item-editor")) await page.click("text=Back to the catalogue");
  await page.waitForSelector("text=Tagging here is what makes the filters work for reps");
}

async function openItem(page, title) {
  await openCatalogue(page);
  await page.click(`.studio-card:has-text("${title}")`);
  await page.waitForSelector(`h1:text-is("${title}")`);
}

// Publishing puts the new item on this laptop's own mirror: the launch gate may take the window
// while it downloads, so the editor is found again afterwards.
async function publish(page, title) {
  await page.click("text=Publish to reps");
  await page
    .waitForSelector("text=Saved. Reps pick this up on their next sync.", { timeout: 60_000 })
    .catch(() => null);
  await openItem(page, title);
  await page.waitForSelector("text=Live for reps · v1");
}

// Two live items of the demo catalogue that give reps nothing to play.
const COVER_ONLY_TITLE = "Metaverse Launch Trailer";
const NO_VERSION_TITLE = "Website Hero Loop";

const sha = (file) => createHash("sha256").update(readFileSync(file)).digest("hex");

async function main() {
  const devPort = await freePort();
  const [server, build] = await settled(
    startDevServer(devPort),
    buildFrontEnd(`http://localhost:${devPort}`, { prefix: "halvex-e2e-studio-" }),
  );
  defer(server.stop);
  defer(build.remove);
  const site = await serveStatic(build.dir);
  defer(site.close);
  const chromium = await launchChromium({}, { prefix: "halvex-e2e-studio-chromium-" });
  defer(chromium.close);
  const admin = await chromium.context.newPage();
  const errors = [];
  admin.on("pageerror", (error) => errors.push(error.message));
  let ids = {};

  await check("an administrator creates an item and uploads a video into it", async () => {
    await admin.goto(`${site.origin}/`);
    await signInAs(admin, ADMIN);
    await openCatalogue(admin);
    await admin.click("text=Add an item");
    await admin.fill("input[placeholder='e.g. Corvale Twin Towers walkthrough']", VIDEO_TITLE);
    await admin.click("text=Create and open");
    await admin.waitForSelector(`h1:text-is("${VIDEO_TITLE}")`);
    await admin.setInputFiles("input[type=file]", VIDEO_FILE);
    const notice = await admin.waitForSelector("text=/^Uploaded as a video/", { timeout: 60_000 });
    const text = await notice.textContent();
    expect(
      /^Uploaded as a video \(0:0\d · \d+×\d+\)\. The server is encoding the 1080p version reps stream — it appears in the library when that is done\.$/.test(
        text,
      ),
      `the notice read: ${text}`,
    );
    await publish(admin, VIDEO_TITLE);
  });

  await check("a deck uploaded into a second item is counted by PDF.js and published", async () => {
    await openCatalogue(admin);
    await admin.click("text=Add an item");
    await admin.fill("input[placeholder='e.g. Corvale Twin Towers walkthrough']", DECK_TITLE);
    await admin.keyboard.press("Enter");
    await admin.waitForSelector(`h1:text-is("${DECK_TITLE}")`);
    await admin.setInputFiles("input[type=file]", DECK_FILE);
    const notice = await admin.waitForSelector("text=/^Uploaded as a deck/", { timeout: 60_000 });
    const text = await notice.textContent();
    expect(
      /^Uploaded as a deck \(\d+ pages?\)\. Nothing needs converting: this file is already what a rep reads, so it is in the library now\.$/.test(
        text,
      ),
      `the notice read: ${text}`,
    );
    await publish(admin, DECK_TITLE);
    ids = await serverItems(server.origin, [VIDEO_TITLE, DECK_TITLE]);
    for (const [title, file] of [
      [VIDEO_TITLE, VIDEO_FILE],
      [DECK_TITLE, DECK_FILE],
    ]) {
      const source = ids[title].artifacts[0];
      expect(source.checksumSha256 === sha(file), `${title}: checksum ${source.checksumSha256}`);
      expect(source.sizeBytes === readFileSync(file).length, `${title}: ${source.sizeBytes} bytes`);
    }
    expect(ids[DECK_TITLE].artifacts[0].pageCount > 0, "the deck's pages were not counted");
    // The clip is 2.008 s of 320×180 pictures: what the studio read of it on this machine.
    const { durationMs, width, height } = ids[VIDEO_TITLE].artifacts[0];
    expect(
      durationMs === 2008 && width === 320 && height === 180,
      `the video was read as ${durationMs} ms, ${width}×${height}`,
    );
  });

  await check(
    "the board and the editor say the same of live items reps get nothing from",
    async () => {
      await admin.click(".rail__entry:has-text('Needs attention')");
      const unplayable = admin.locator("article[aria-label='Live but unplayable']");
      const row = (title) => unplayable.locator(".board-row", { hasText: title });
      // The demo's trailer has only its cover uploaded; the hero loop has no version at all.
      for (const title of [COVER_ONLY_TITLE, NO_VERSION_TITLE]) {
        same(
          await row(title).locator(".board-row__meta").textContent(),
          "video · no playable file uploaded yet",
          `the board's row of ${title}`,
        );
      }
      const fileBox = admin.locator(".card", { hasText: "The file reps will get" });
      const upload = fileBox.locator("input[type=file]");
      await row(COVER_ONLY_TITLE).locator(".board-row__label").click();
      same(
        await fileBox.locator(".warn-text").textContent(),
        "v1: no playable file uploaded yet. It holds only a cover, and a cover is not a file a rep can play. Upload the master.",
        "the editor's file box",
      );
      // A file the library refuses: the refusal is an error, announced as one.
      await upload.setInputFiles({
        name: "notes.txt",
        mimeType: "text/plain",
        buffer: Buffer.from("x"),
      });
      const alert = admin.locator(".item-editor [role=alert]");
      await alert.waitFor({ timeout: 60_000 });
      expect(
        (await alert.getAttribute("class")).includes("banner--error") &&
          (await alert.textContent()).startsWith("This type of file cannot be uploaded."),
        `the refusal read: ${await alert.evaluate((e) => e.outerHTML)}`,
      );
      expect(
        (await admin.locator(".item-editor .notice-line").count()) === 0,
        "a notice beside it",
      );
      await admin.click("text=Back to needs attention");
      await row(NO_VERSION_TITLE).locator(".board-row__label").click();
      same(
        await fileBox.locator(".warn-text").textContent(),
        "Nothing uploaded yet: it is live for reps, but they get nothing from it.",
        "the editor's file box",
      );
      // Why no file can be chosen is on the screen, tied to the control.
      expect(await upload.isDisabled(), "a file could be chosen without a version");
      const reason = await upload.evaluate(
        (input) => document.getElementById(input.getAttribute("aria-describedby"))?.textContent,
      );
      same(
        reason,
        "A file goes into the current version, and this item has none: open a new version first (under New version), then choose the file.",
        "the reason beside the file field",
      );
      expect(await fileBox.getByText(reason).isVisible(), "the reason is not shown on the screen");
    },
  );

  // A second browser: the representative's own profile and storage.
  const repBrowser = await launchChromium({}, { prefix: "halvex-e2e-studio-rep-" });
  defer(repBrowser.close);
  const rep = await repBrowser.context.newPage();
  rep.on("pageerror", (error) => errors.push(error.message));

  // What the representative's copy of the deck takes up, file and cover.
  let deckBytes = null;

  await check("a representative's browser mirrors both, verified", async () => {
    await rep.goto(`${site.origin}/`);
    await signInAs(rep, REP);
    const storage = await rep.evaluate(readStorage);
    deckBytes = storage.entries
      .filter((e) => e.key.startsWith(`${ids[DECK_TITLE].id}:`))
      .reduce((sum, e) => sum + e.size, 0);
    for (const title of [VIDEO_TITLE, DECK_TITLE]) {
      const { id, versionId } = ids[title];
      const local = storage.doc.local.versions[id];
      expect(
        local?.state === "ready" && local.versionId === versionId,
        `${title}: ${JSON.stringify(local)}`,
      );
      expect(
        storage.keys.some((key) => key.startsWith(`${id}:`)),
        `${title} is not stored`,
      );
    }
  });

  await check("the administrator deletes the deck for ever, typing its name", async () => {
    await openItem(admin, DECK_TITLE);
    await admin.click("text=Delete for ever");
    const confirm = admin.getByLabel("Type the item's name to confirm deleting it for ever");
    await confirm.fill(DECK_TITLE.toLowerCase());
    const button = admin.locator(".banner button", { hasText: "Delete for ever" });
    expect(await button.isDisabled(), "a name in another letter case was accepted");
    await confirm.fill(` ${DECK_TITLE} `);
    await button.click();
    const report = await admin.waitForSelector("text=Deleted for ever");
    expect(report !== null, "no deletion report");
    const body = await admin.textContent(".item-editor");
    expect(
      body.includes(`${DECK_TITLE} is gone: 1 version and 1 file removed from storage.`),
      body,
    );
  });

  await check("the representative's copy is purged with the notice on the next sync", async () => {
    expect(deckBytes > 0, "the deck was not mirrored");
    // Every notice the start-up shows, in order.
    await rep.addInitScript(() => {
      window.__notices = [];
      new MutationObserver(() => {
        const text = document.querySelector(".snack--notice .snack__text")?.textContent;
        if (text && window.__notices.at(-1) !== text) window.__notices.push(text);
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    await rep.reload();
    await rep.waitForSelector(".snack--notice .snack__text", { timeout: 60_000 });
    // One notice, with the size: the mirror pass that follows adds none of its own.
    await rep.waitForSelector(".sync-pill:not([disabled])", { timeout: 60_000 });
    same(
      await rep.evaluate(() => window.__notices),
      [purgedNotice(DECK_TITLE, deckBytes)],
      "the notices",
    );
    const storage = await rep.evaluate(readStorage);
    const { id } = ids[DECK_TITLE];
    expect(!(id in storage.doc.local.versions), "the deck is still recorded");
    expect(
      !storage.keys.some((key) => key.startsWith(`${id}:`)),
      "the deck's file is still stored",
    );
    expect(ids[VIDEO_TITLE].id in storage.doc.local.versions, "the video went too");
  });

  await teamChecks({ origin: site.origin, admin, rep, errors });

  await check("the pages raised no script errors", async () => {
    expect(errors.length === 0, errors.join("; "));
  });
}

await runSuite("e2e-studio-browser", main);
