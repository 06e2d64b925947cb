// End to end in a browser: the built front end against the development library server, signed in
// through the real screens, mirroring the catalogue behind the launch gate, building, reordering and
// presenting a run of show with a guided suggestion taken into it, and keeping it all across a
// reload; then a catalogue that destroyed two items and replaced two.
import { launchChromium } from "../lib/chromium.mjs";
import { PENDING, REP, buildFrontEnd, serveStatic, startDevServer } from "../lib/dev-server.mjs";
import { freePort, waitFor } from "../lib/process.mjs";
import { check, defer, expect, runSuite, same, settled } from "../lib/runner.mjs";
import { runOfShowJourney } from "./runOfShow.mjs";

// Records, from the first paint of every page, each launch-gate percentage and each screen seen.
function watchScreens() {
  window.__seen = { gate: [], gateTops: [], screens: [] };
  const note = () => {
    const bar = document.querySelector(".sync-gate [role=progressbar]");
    if (bar) window.__seen.gate.push(Number(bar.getAttribute("aria-valuenow")));
    const panel = document.querySelector(".sync-gate__panel");
    if (panel) window.__seen.gateTops.push(Math.round(panel.getBoundingClientRect().top));
    const text = document.body?.textContent ?? "";
    for (const marker of [
      "Loading the portfolio…",
      "Getting this laptop ready",
      "Some of the portfolio is missing",
      "All work",
      "Choose your password",
    ]) {
      if (text.includes(marker) && window.__seen.screens.at(-1) !== marker) {
        window.__seen.screens.push(marker);
      }
    }
  };
  new MutationObserver(note).observe(document, {
    subtree: true,
    childList: true,
    attributes: true,
    characterData: true,
  });
}

async function signIn(page, account) {
  await page.waitForSelector("input[type=email]");
  await page.fill("input[type=email]", account.email);
  await page.fill("#login-password", account.password);
  await page.click("button[type=submit]");
}

// The items the current catalogue destroyed, and those it moved to a new version.
const DESTROYED = ["itm_retired_pitch", "itm_pilot_teaser"];
const REPLACED = { itm_harbour: "ver_harbour_2", itm_overview: "ver_overview_2" };
const PURGED_NOTICE =
  /^Removed by the studio: “Retired Pitch Deck”, “Pilot Teaser”\.(?: (.+) of local copies deleted\.)?$/;

// The same words as the program's byte sizes.
function formatBytes(count) {
  const units = ["B", "KB", "MB", "GB"];
  let index = 0;
  while (index < units.length - 1 && count >= 1024 ** (index + 1)) index += 1;
  return `${index === 0 ? count : (count / 1024 ** index).toFixed(1)} ${units[index]}`;
}

// What the page keeps: every stored key with its size, per object store, and the saved state.
function readStorage() {
  return (async () => {
    const db = await new Promise((resolve, reject) => {
      const request = indexedDB.open("halvex-presenter");
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const stores = {};
    for (const name of db.objectStoreNames) {
      stores[name] = await new Promise((resolve, reject) => {
        const entries = [];
        const request = db.transaction(name).objectStore(name).openCursor();
        request.onsuccess = () => {
          const cursor = request.result;
          if (!cursor) return resolve(entries);
          entries.push({ key: String(cursor.key), size: cursor.value?.size ?? 0 });
          cursor.continue();
        };
        request.onerror = () => reject(request.error);
      });
    }
    db.close();
    return { stores, doc: JSON.parse(localStorage.getItem("halvex.presenter.state") ?? "null") };
  })();
}

const entriesOf = (storage, itemIds) =>
  Object.values(storage.stores)
    .flat()
    .filter((entry) => itemIds.includes(entry.key.split(":")[0]));

// Waits for the sign-in screen or the library: "sign-in" or "library".
async function firstScreen(page, timeout) {
  return Promise.race([
    page.waitForSelector("input[type=email]", { timeout }).then(() => "sign-in"),
    page.waitForSelector("text=All work", { timeout }).then(() => "library"),
  ]);
}

async function main() {
  const devPort = await freePort();
  let server = null;
  defer(() => server?.stop());
  // Another development server on the same port: the build has its origin built in.
  const restartServer = async (env = {}) => {
    const old = server;
    server = null;
    await old?.stop();
    server = await startDevServer(devPort, { env });
  };
  const [, build] = await settled(
    restartServer(),
    buildFrontEnd(`http://localhost:${devPort}`, { prefix: "halvex-e2e-build-" }).then(
      (built) => (defer(built.remove), built),
    ),
  );
  const site = await serveStatic(build.dir);
  defer(site.close);
  const origin = site.origin;
  const chromium = await launchChromium({}, { prefix: "halvex-e2e-chromium-" });
  defer(chromium.close);
  const browser = chromium.context;
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript(watchScreens);

  await check("a first launch shows the sign-in screen", async () => {
    await page.goto(`${origin}/`);
    await page.waitForSelector("text=Sign in");
    expect((await page.title()) === "Halvex Presenter", "the page title");
  });

  await check("a wrong password comes back as the server's sentence in the banner", async () => {
    await signIn(page, { email: REP.email, password: "not-the-password" });
    const banner = await page.waitForSelector(".banner--error");
    expect((await banner.textContent()).length > 0, "an empty banner");
    await banner.click();
    await page.waitForSelector(".banner--error", { state: "detached" });
  });

  await check(
    "signing in mirrors the catalogue behind the launch gate, then opens the library",
    async () => {
      await signIn(page, REP);
      await page.waitForSelector("text=All work", { timeout: 120_000 });
      const seen = await page.evaluate(() => window.__seen);
      expect(seen.screens.includes("Getting this laptop ready"), `screens: ${seen.screens}`);
      expect(
        seen.gate.length > 0 && seen.gate.every((p, i) => i === 0 || p >= seen.gate[i - 1]),
        `gate: ${seen.gate}`,
      );
      // Rows of transfers come and go; the panel stays where it first stood.
      expect(new Set(seen.gateTops).size === 1, `the gate's panel moved: ${seen.gateTops}`);
    },
  );

  await runOfShowJourney(page);

  await check(
    "a reload keeps the session, the run of show and the mirror: straight to the library",
    async () => {
      // The live program may still be writing its state: park the tab on a blank page of the
      // same origin first, so the edit below is the last write before the program starts again.
      await page.route(`${origin}/parked`, (route) =>
        route.fulfill({ contentType: "text/html", body: "<!doctype html><title>parked</title>" }),
      );
      await page.goto(`${origin}/parked`);
      // A run of show to keep; the stray member shows whether boot wrote the state again.
      const planned = await page.evaluate(() => {
        const doc = JSON.parse(localStorage.getItem("halvex.presenter.state"));
        const planned = Object.keys(doc.local.versions).slice(0, 2).reverse();
        localStorage.setItem(
          "halvex.presenter.state",
          JSON.stringify({ ...doc, planned, stray: true }),
        );
        return planned;
      });
      expect(planned.length === 2, `items held: ${planned}`);
      await page.goto(`${origin}/`);
      await page.waitForSelector("text=All work", { timeout: 60_000 });
      const seen = await page.evaluate(() => window.__seen);
      expect(!seen.screens.includes("Getting this laptop ready"), `screens: ${seen.screens}`);
      const doc = await waitFor("the saved state written again after the reload", () =>
        page.evaluate(() => {
          const read = JSON.parse(localStorage.getItem("halvex.presenter.state"));
          return !("stray" in read) && read;
        }),
      );
      same(doc.planned, planned, "run of show");
    },
  );

  await check(
    "a representative searches, filters, opens an item and queues it, and the rail counts it",
    async () => {
      const planCount = () =>
        page.evaluate(() => {
          const entry = [...document.querySelectorAll(".rail__entry")].find(
            (e) => e.querySelector(".rail__label")?.textContent === "Run of show",
          );
          return Number(entry?.querySelector(".rail__count")?.textContent ?? 0);
        });
      await page.fill("input[type=search]", "harbour");
      await page.waitForFunction(() => document.querySelectorAll(".media-card").length === 1);
      const title = await page.textContent(".media-card__title");
      await page.click("button[title='Service line, region, who is in the room']");
      const region = page
        .locator(".filter-panel__facet", { hasText: "Region" })
        .locator("button.chip:not([disabled])")
        .first();
      await region.click();
      expect((await region.getAttribute("aria-pressed")) === "true", "the region picked");
      await page.click(".filter-panel__actions >> text=Done");
      await page.waitForSelector(".filter-panel", { state: "detached" });
      same(await page.textContent(".media-card__title"), title, "the card left by the filters");
      await page.click(".media-card__open");
      await page.waitForSelector("text=Back to the library");
      if (await page.locator(".watch__actions >> text=Queued").count()) {
        await page.click(".watch__actions >> text=Queued");
        await page.waitForSelector(".watch__actions >> text=Queue");
      }
      const before = await planCount();
      await page.click(".watch__actions >> text=Queue");
      await page.waitForSelector(".watch__actions >> text=Queued");
      await waitFor(
        "the rail to count the queued item",
        async () => (await planCount()) === before + 1,
      );
      await page.click("text=Back to the library");
      await page.waitForSelector(".card-queue-button--on");
      await page.click("button[title='Clear search']");
      // "All" lifts the region again, leaving the library as it was.
      await page.click(".chip-bar .chip >> nth=0");
      await page.click(".rail >> text=Run of show");
      await page.waitForSelector(`.run-of-show >> text=${title}`);
    },
  );

  await check(
    "with the Stage pop-up blocked, the presentation runs inline: picture, moves, Ctrl+B once per press, Stop",
    async () => {
      await page.evaluate(() => {
        window.open = () => null;
      });
      const images = ["Tower Lobby Render", "Museum Wing Concept"];
      await page.click(".rail >> text=Run of show");
      await page.click("main >> button:text-is('Clear')");
      for (const title of images) {
        await page.click(".rail >> text=Images");
        await page.click(`button.media-card__open[aria-label="${title}"]`);
        await page.waitForSelector(`.watch__title:has-text("${title}")`);
        await page.click(".watch__actions >> text=Queue");
      }
      await page.click(".rail >> text=Run of show");
      await page.click("text=Present this run of show");
      await page.waitForSelector(".presenter__inline-note");
      const notice = await page.textContent(".snack--notice .snack__text");
      same(
        notice,
        "The browser blocked the stage window. Allow pop-ups for this app, then press Present again.",
        "notice",
      );
      const painted = () =>
        page.waitForFunction(() => {
          const img = document.querySelector(".presenter__stage .stage--on img");
          return img !== null && img.complete && img.naturalWidth > 0;
        });
      await painted();
      const current = () => page.textContent(".cockpit__row--current .cockpit__row-title");
      same(await current(), images[0], "first slot");
      await page.keyboard.press("ArrowRight");
      await page.waitForFunction(
        (t) =>
          document.querySelector(".cockpit__row--current .cockpit__row-title")?.textContent === t,
        images[1],
      );
      await painted();
      // One toggle per press, although the page's own handler sees the key too; a held key's
      // repeats toggle nothing more.
      await page.keyboard.press("Control+b");
      await page.waitForSelector(".presenter__stage .stage--black");
      await page.waitForSelector("text=Resume screen");
      await page.keyboard.down("Control");
      await page.keyboard.down("b");
      await page.keyboard.down("b");
      await page.keyboard.up("b");
      await page.keyboard.up("Control");
      await page.waitForSelector("text=Blank screen");
      await painted();
      await page.keyboard.press("Control+ArrowLeft");
      await page.waitForFunction(
        (t) =>
          document.querySelector(".cockpit__row--current .cockpit__row-title")?.textContent === t,
        images[0],
      );
      await page.click(".cockpit >> text=Stop");
      await page.waitForSelector(".cockpit", { state: "detached" });
      await page.waitForSelector("text=All work");
    },
  );

  await check(
    "signing out returns to the sign-in screen and stays there after a reload",
    async () => {
      await page.click("button[title='Sign out']");
      await page.waitForSelector("input[type=email]");
      await page.reload();
      await page.waitForSelector("input[type=email]");
    },
  );

  await check(
    "an account on an administrator's password gets only the first-password screen",
    async () => {
      await signIn(page, PENDING);
      await page.waitForSelector("text=Choose your password");
      const seen = await page.evaluate(() => window.__seen);
      expect(!seen.screens.includes("Getting this laptop ready"), `screens: ${seen.screens}`);
      await page.click("text=Sign in as somebody else");
      await page.waitForSelector("input[type=email]");
    },
  );

  await check("the pages raised no script errors", async () => {
    expect(errors.length === 0, errors.join("; "));
  });

  // A browser mirrored against the earlier catalogue meets the current one.
  await restartServer({ HALVEX_DEV_CATALOG_EDITION: "earlier" });
  const fresh = await launchChromium({}, { prefix: "halvex-e2e-chromium-" });
  defer(fresh.close);
  const later = await fresh.context.newPage();
  const laterErrors = [];
  later.on("pageerror", (error) => laterErrors.push(error.message));
  let before = null;

  await check("the earlier catalogue is mirrored with the items destroyed since", async () => {
    await later.goto(`${origin}/`);
    await signIn(later, REP);
    await later.waitForSelector("text=All work", { timeout: 120_000 });
    const storage = await later.evaluate(readStorage);
    const versions = storage.doc.local.versions;
    for (const id of DESTROYED) {
      expect(
        storage.stores.blobs.some((entry) => entry.key.startsWith(`${id}:`)),
        `no stored file of ${id}`,
      );
      expect(versions[id]?.state === "ready", `${id}: ${JSON.stringify(versions[id])}`);
    }
    for (const [id, version] of Object.entries(REPLACED)) {
      expect(versions[id]?.versionId !== version, `${id} already on ${version}`);
    }
    before = { bytes: entriesOf(storage, DESTROYED).reduce((sum, e) => sum + e.size, 0) };
  });

  await check(
    "the current catalogue purges the destroyed items and replaces the outdated ones",
    async () => {
      expect(before !== null, "the earlier catalogue was not mirrored");
      await restartServer();
      await later.reload();
      // The restarted server has forgotten every device: sign in again when asked.
      if ((await firstScreen(later, 60_000)) === "sign-in") await signIn(later, REP);
      await later.waitForSelector("text=All work", { timeout: 120_000 });
      const notice = await later.textContent(".snack--notice .snack__text");
      const match = PURGED_NOTICE.exec(notice ?? "");
      expect(match !== null, `the notice read: ${notice}`);
      expect(match[1] === formatBytes(before.bytes), `freed ${match[1]}, had ${before.bytes} B`);

      const storage = await later.evaluate(readStorage);
      const left = entriesOf(storage, DESTROYED).map((e) => e.key);
      expect(left.length === 0, `left in the browser's store: ${left}`);
      for (const id of DESTROYED) {
        expect(!(id in storage.doc.local.versions), `${id} is still recorded`);
        expect(
          !Object.values(storage.doc.blobs).some((b) => b.itemId === id),
          `${id} still has a saved blob`,
        );
      }
      for (const [id, version] of Object.entries(REPLACED)) {
        const entry = storage.doc.local.versions[id];
        expect(
          entry?.versionId === version && entry.state === "ready",
          `${id}: ${JSON.stringify(entry)}`,
        );
        expect(
          storage.stores.blobs.some((e) => e.key.startsWith(`${id}:${version}:`)),
          `${id} ${version} is not stored`,
        );
      }
      expect(laterErrors.length === 0, laterErrors.join("; "));
    },
  );
}

await runSuite("e2e-browser", main);
