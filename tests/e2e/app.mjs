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
  window.__seen = { gate: [], screens: [] };
  const note = () => {
    const bar = document.querySelector(".sync-gate [role=progressbar]");
    if (bar) window.__seen.gate.push(Number(bar.getAttribute("aria-valuenow")));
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
      expect(seen.gate.length > 0 && seen.gate.at(-1) >= seen.gate[0], `gate: ${seen.gate}`);
    },
  );

  await runOfShowJourney(page);

  await check(
    "a reload keeps the session, the run of show and the mirror: straight to the library",
    async () => {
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
      await page.reload();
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
