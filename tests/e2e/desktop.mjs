// The desktop program's first real job, end to end: sign in, mirror every published item behind
// the launch gate with checksums verified by the host, and keep it all across a restart; build,
// reorder and present a run of show with a guided suggestion taken into it; then a catalogue that
// destroyed two items and replaced two, and a download killed halfway.
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, statSync } from "node:fs";
import { join } from "node:path";
import { REP, startDevServer } from "../lib/dev-server.mjs";
import { alive, readMaybe, sleep, waitFor, webProcessesOf } from "../lib/process.mjs";
import { check, defer, expect, runSuite, same } from "../lib/runner.mjs";
import { Driver, endProgram, programEnv, writeLauncher } from "../lib/webdriver.mjs";
import { presentingChecks, stageCrashLoopChecks } from "./presenting.mjs";
import { runOfShowDesktopChecks } from "./runOfShowDesktop.mjs";

const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_E2E_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);

const blobsOf = (dir) => join(dir, "data", "com.halvexstudios.presenter", "blobs");
const blobsDir = blobsOf(WORK);

// The items the current catalogue destroyed, and those it moved to a new version.
const DESTROYED = ["itm_retired_pitch", "itm_pilot_teaser"];
const REPLACED = { itm_harbour: "ver_harbour_2", itm_overview: "ver_overview_2" };
const PURGED_NOTICE =
  /^Removed by the studio: “Retired Pitch Deck”, “Pilot Teaser”\.(?: (.+) of local copies deleted\.)?$/;

// Records every screen the page shows from now on, and each launch-gate percentage.
const WATCH = `
  window.__seen = [];
  window.__gate = [];
  const markers = ["Loading the portfolio…", "Getting this laptop ready",
    "Some of the portfolio is missing", "All work", "Sign in"];
  const note = () => {
    const bar = document.querySelector(".sync-gate [role=progressbar]");
    if (bar) window.__gate.push(Number(bar.getAttribute("aria-valuenow")));
    const text = document.body.textContent;
    for (const m of markers) if (text.includes(m) && window.__seen.at(-1) !== m) window.__seen.push(m);
  };
  note();
  new MutationObserver(note).observe(document.body,
    { subtree: true, childList: true, attributes: true, characterData: true });`;

// Small page-side helpers for the library journey.
const LIBRARY_HELPERS = `
  const wait = async (what, probe, ms = 20000) => {
    const end = Date.now() + ms;
    for (;;) {
      const value = await probe();
      if (value) return value;
      if (Date.now() > end) throw new Error("never " + what);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const planCount = () => {
    const entry = [...document.querySelectorAll(".rail__entry")].find(
      (e) => e.querySelector(".rail__label")?.textContent === "Run of show");
    return Number(entry?.querySelector(".rail__count")?.textContent ?? 0);
  };
  const button = (root, text) =>
    [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text);`;

async function waitForText(driver, text, timeoutMs) {
  const found = await driver.exec(
    `const end = Date.now() + arg.timeoutMs;
     while (Date.now() < end) {
       if (document.body.textContent.includes(arg.text)) return true;
       await new Promise((r) => setTimeout(r, 100));
     }
     return document.body.textContent.slice(0, 300);`,
    { text, timeoutMs },
    timeoutMs + 10_000,
  );
  expect(found === true, `never showed "${text}"; the page read: ${found}`);
}

// Runs the program with its home and data under `dir` for the length of `body`.
async function withProgram(body, dir = WORK) {
  mkdirSync(join(dir, "home"), { recursive: true });
  const driver = await Driver.start(programEnv(dir));
  defer(() => driver.stop());
  let failure;
  try {
    await driver.newSession(writeLauncher(dir, BIN, { record: true }), ["--automation"]);
    await body(driver);
  } catch (error) {
    failure = error;
  }
  await endProgram(driver, dir, failure);
}

// Waits for the sign-in screen or the library: "sign-in" or "library".
async function firstScreen(driver, timeoutMs) {
  const found = await driver.exec(
    `const end = Date.now() + arg;
     while (Date.now() < end) {
       if (document.querySelector("input[type=email]")) return "sign-in";
       if (document.body.textContent.includes("All work")) return "library";
       await new Promise((r) => setTimeout(r, 100));
     }
     return document.body.textContent.slice(0, 300);`,
    timeoutMs,
    timeoutMs + 10_000,
  );
  expect(found === "sign-in" || found === "library", `neither screen; the page read: ${found}`);
  return found;
}

// The same words as the program's byte sizes.
function formatBytes(count) {
  const units = ["B", "KB", "MB", "GB"];
  let index = 0;
  while (index < units.length - 1 && count >= 1024 ** (index + 1)) index += 1;
  return `${index === 0 ? count : (count / 1024 ** index).toFixed(1)} ${units[index]}`;
}

const itemOfFile = (name) => name.split("-")[0];

function filesOf(dir, itemIds) {
  return readdirSync(blobsOf(dir)).filter((name) => itemIds.includes(itemOfFile(name)));
}

// Signs in to the development server as the representative and reads its manifest.
async function manifestOf(origin) {
  const login = await fetch(`${origin}/api/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ ...REP, deviceName: "e2e check", platform: "windows" }),
  });
  expect(login.ok, `sign-in to the server: ${login.status}`);
  const { accessToken } = await login.json();
  const answer = await fetch(`${origin}/api/sync/manifest`, {
    headers: { authorization: `Bearer ${accessToken}` },
  });
  expect(answer.ok, `manifest: ${answer.status}`);
  return answer.json();
}

// The development server of the moment; restartServer swaps it for another on the same port (the
// program's server origin is built in).
let server = null;
// The run of show written before the restart.
let planned = null;

async function restartServer(env = {}) {
  const old = server;
  server = null;
  await old?.stop();
  server = await startDevServer(PORT, { env });
}

async function main() {
  defer(() => server?.stop());
  await restartServer();
  await withProgram(async (driver) => {
    await check("a first launch shows the sign-in screen", async () => {
      await waitForText(driver, "Sign in", 60_000);
    });
    await check(
      "signing in mirrors the catalogue behind the launch gate, then opens the library",
      async () => {
        await driver.exec(WATCH);
        await driver.signIn(REP);
        await waitForText(driver, "All work", 150_000);
        const seen = await driver.exec("return window.__seen;");
        expect(seen.includes("Getting this laptop ready"), `screens: ${seen}`);
        const gate = await driver.exec("return window.__gate;");
        expect(gate.length > 0 && gate.at(-1) >= gate[0], `gate: ${gate}`);
        const files = readdirSync(blobsDir);
        expect(
          files.some((f) => f.endsWith(".bin")),
          `files: ${files}`,
        );
        expect(!files.some((f) => f.endsWith(".part")), `partial files left: ${files}`);
      },
    );
    await check("every published item is on disk with the server's checksum", async () => {
      const { value: blobs } = await driver.invoke("blob_list", {});
      const { value: text } = await driver.invoke("state_read", {});
      const doc = JSON.parse(text);
      expect(Object.keys(doc)[0] === "version" && doc.version === 1, "document version");
      const items = (await manifestOf(server.origin)).items;
      expect(items.length > 0, "an empty catalogue");
      let verified = 0;
      for (const item of items) {
        const artifact = item.artifacts.find((a) => a.id === item.presentationArtifactId);
        if (!artifact) continue;
        verified += 1;
        const entry = doc.local.versions[item.itemId];
        expect(
          entry?.state === "ready" && entry.versionId === item.currentVersionId,
          `${item.itemId}: ${JSON.stringify(entry)}`,
        );
        const row = blobs.find((b) => b.artifactId === artifact.id);
        expect(row && row.handle === entry.path, `${item.itemId}: no blob row at ${entry.path}`);
        const digest = createHash("sha256").update(readFileSync(row.handle)).digest("hex");
        expect(digest === artifact.checksumSha256, `${item.itemId}: checksum ${digest}`);
      }
      expect(verified > 0, "no item to download");
      // A run of show for the restart below; the stray member shows whether boot rewrote the file.
      planned = items
        .slice(0, 2)
        .map((item) => item.itemId)
        .reverse();
      const edited = { ...doc, planned, stray: true };
      same(await driver.invoke("state_write", { json: JSON.stringify(edited) }), {
        ok: true,
        value: null,
      });
    });
  });

  await withProgram(async (driver) => {
    await check(
      "a restart keeps the session, the run of show and the mirror: straight to the library",
      async () => {
        await driver.exec(WATCH);
        await waitForText(driver, "All work", 60_000);
        const seen = await driver.exec("return window.__seen;");
        expect(
          !seen.includes("Getting this laptop ready") && !seen.includes("Sign in"),
          `screens: ${seen}`,
        );
        const doc = await waitFor(
          "the saved state written again after the restart",
          async () => {
            const { value: text } = await driver.invoke("state_read", {});
            const read = JSON.parse(text);
            return !("stray" in read) && read;
          },
          { timeout: 30_000 },
        );
        same(doc.planned, planned, "run of show");
      },
    );
    await check(
      "a representative searches, filters, opens a video playing from the asset server, and queues it",
      async () => {
        // Each step is its own short page script: the driver ends any script after 30 s.
        const step = (body) => driver.exec(`${LIBRARY_HELPERS} ${body}`, null, 40_000);
        try {
          const title = await step(`
            const search = document.querySelector("input[type=search]");
            Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(search, "harbour");
            search.dispatchEvent(new Event("input", { bubbles: true }));
            await wait("one card", () => document.querySelectorAll(".media-card").length === 1);
            return document.querySelector(".media-card__title").textContent;`);
          await step(`
            document.querySelector("button[title='Service line, region, who is in the room']").click();
            const regions = await wait("the region chips", () =>
              [...document.querySelectorAll(".filter-panel__facet")].find(
                (f) => f.querySelector("h3")?.textContent === "Region"));
            const region = regions.querySelector("button.chip:not([disabled])");
            region.click();
            await wait("the region picked", () => region.getAttribute("aria-pressed") === "true");
            button(document.querySelector(".filter-panel__actions"), "Done").click();
            await wait("the panel closed", () => !document.querySelector(".filter-panel"));`);
          same(
            await step(`return document.querySelector(".media-card__title")?.textContent;`),
            title,
            "the card left by the filters",
          );
          const src = await step(`
            document.querySelector(".media-card__open").click();
            const video = await wait("the preview", () => document.querySelector(".watch__player video"));
            video.muted = true;
            await video.play();
            return video.currentSrc;`);
          expect(/^http:\/\/127\.0\.0\.1:\d+\//.test(src), `the preview's address: ${src}`);
          await waitFor(
            "the preview playing",
            () =>
              step(`const v = document.querySelector(".watch__player video");
                    return v.currentTime > 0 && !v.paused && !v.error;`),
            { timeout: 60_000, interval: 500 },
          );
          const counts = await step(`
            const actions = document.querySelector(".watch__actions");
            if (button(actions, "Queued")) {
              button(actions, "Queued").click();
              await wait("unqueued", () => button(actions, "Queue"));
            }
            const before = planCount();
            button(actions, "Queue").click();
            await wait("queued", () => button(actions, "Queued") && planCount() === before + 1);
            return { before, after: planCount() };`);
          expect(counts.after === counts.before + 1, `rail count: ${JSON.stringify(counts)}`);
        } finally {
          // Back to the whole library, as it was, for the checks after this one.
          await step(`
            button(document, "Back to the library")?.click();
            await wait("the grid", () => document.querySelector(".appbar__search"));
            document.querySelector("button[title='Clear search']")?.click();
            await wait("the chips", () => document.querySelector(".chip-bar .chip"));
            document.querySelector(".chip-bar .chip").click();
            await wait("the whole library", () => document.querySelectorAll(".media-card").length > 1);`);
        }
      },
    );
    // Both roads need what the launches above leave: a signed-in library with the catalogue
    // mirrored. Each builds its own run of show and ends on the library with the Stage window closed.
    await runOfShowDesktopChecks(driver);
    await presentingChecks(driver);
    await check("signing out forgets the session; the next launch asks to sign in", async () => {
      await driver.exec(`document.querySelector("button[title='Sign out']").click();`);
      await waitForText(driver, "Sign in", 60_000);
    });
  });

  await withProgram(async (driver) => {
    await check("after sign-out a restart shows the sign-in screen", async () => {
      await waitForText(driver, "Sign in", 60_000);
      const { value: secret } = await driver.invoke("secret_get", { key: "token.refreshToken" });
      expect(secret === null, `a refresh token is still stored: ${secret}`);
    });
  });

  await stageCrashCase();
  await purgeCase();
  await partialSweepCase();
  await resumeCase();
  await slowDownloadCase();
}

// A Stage page that keeps crashing, in a launch of its own: the first crash ends the WebDriver
// session, and the program, which goes on, is ended here.
async function stageCrashCase() {
  await withProgram(async (driver) => {
    await check("signing in again opens the library mirrored before", async () => {
      await waitForText(driver, "Sign in", 60_000);
      await driver.signIn(REP);
      await waitForText(driver, "All work", 60_000);
    });
    try {
      await stageCrashLoopChecks(driver, WORK);
    } finally {
      const pid = Number(readMaybe(join(WORK, "pid")));
      if (pid && alive(pid)) process.kill(pid, "SIGTERM");
      await waitFor("the program to end", () => !alive(pid), { timeout: 30_000 }).catch(() =>
        process.kill(pid, "SIGKILL"),
      );
    }
  });
}

// A laptop mirrored against the earlier catalogue meets the current one, which destroyed two items
// and moved two others to new versions.
async function purgeCase() {
  const dir = join(WORK, "purge");
  await restartServer({ HALVEX_DEV_CATALOG_EDITION: "earlier" });
  let before = null;
  await withProgram(async (driver) => {
    await check("the earlier catalogue is mirrored with the items destroyed since", async () => {
      if ((await firstScreen(driver, 60_000)) === "sign-in") await driver.signIn(REP);
      await waitForText(driver, "All work", 150_000);
      const files = filesOf(dir, DESTROYED);
      const { value: blobs } = await driver.invoke("blob_list", {});
      const { value: text } = await driver.invoke("state_read", {});
      const versions = JSON.parse(text).local.versions;
      for (const id of DESTROYED) {
        expect(
          files.some((f) => itemOfFile(f) === id && f.endsWith(".bin")),
          `no file of ${id}`,
        );
        expect(
          blobs.some((b) => b.itemId === id),
          `no blob row of ${id}`,
        );
        expect(versions[id]?.state === "ready", `${id}: ${JSON.stringify(versions[id])}`);
      }
      for (const [id, version] of Object.entries(REPLACED)) {
        expect(versions[id]?.versionId !== version, `${id} already on ${version}`);
      }
      const bytes = files.reduce((sum, f) => sum + statSync(join(blobsOf(dir), f)).size, 0);
      before = { bytes };
    });
  }, dir);
  expect(before !== null, "the earlier catalogue was not mirrored");

  await restartServer();
  await withProgram(async (driver) => {
    await check(
      "the current catalogue purges the destroyed items and replaces the outdated ones",
      async () => {
        // The restarted server has forgotten every device: sign in again when asked.
        if ((await firstScreen(driver, 60_000)) === "sign-in") await driver.signIn(REP);
        await waitForText(driver, "All work", 150_000);
        // The purge is announced once its apply has finished, which can be after the library shows.
        let notice = null;
        await waitFor(
          "the purge notice",
          async () => {
            notice = await driver.exec(
              `return document.querySelector(".snack--notice .snack__text")?.textContent ?? null;`,
            );
            return PURGED_NOTICE.test(notice ?? "");
          },
          { timeout: 30_000 },
        ).catch(() => {});
        const match = PURGED_NOTICE.exec(notice ?? "");
        expect(match !== null, `the notice read: ${notice}`);
        expect(match[1] === formatBytes(before.bytes), `freed ${match[1]}, had ${before.bytes} B`);

        expect(filesOf(dir, DESTROYED).length === 0, `left: ${filesOf(dir, DESTROYED)}`);
        const { value: blobs } = await driver.invoke("blob_list", {});
        const { value: text } = await driver.invoke("state_read", {});
        const doc = JSON.parse(text);
        for (const id of DESTROYED) {
          expect(!blobs.some((b) => b.itemId === id), `a blob row of ${id} is left`);
          expect(!(id in doc.local.versions), `${id} is still recorded`);
          expect(
            !Object.values(doc.blobs).some((b) => b.itemId === id),
            `${id} still has a saved blob`,
          );
        }
        for (const [id, version] of Object.entries(REPLACED)) {
          const entry = doc.local.versions[id];
          expect(
            entry?.versionId === version && entry.state === "ready",
            `${id}: ${JSON.stringify(entry)}`,
          );
          const row = blobs.find((b) => b.itemId === id && b.versionId === version);
          expect(row && existsSync(row.handle), `${id} ${version} is not on disk`);
        }
      },
    );
  }, dir);
}

// A download killed with the program resumes from its partial file at the next start.
async function resumeCase() {
  const dir = join(WORK, "resume");
  // About 20 kB a second per file, so the larger files take several seconds.
  await restartServer({
    HALVEX_DEV_THROTTLE_BYTES_PER_SECOND: "20000",
    HALVEX_DEV_LOG_RANGES: "1",
  });
  const sizes = new Map();
  for (const item of (await manifestOf(server.origin)).items) {
    for (const artifact of item.artifacts) sizes.set(artifact.id, artifact);
  }
  const artifactOf = (name) => name.slice(0, name.lastIndexOf(".")).split("-")[2];
  let killed = null;
  await withProgram(async (driver) => {
    await check("a download killed with the program leaves its partial file", async () => {
      if ((await firstScreen(driver, 60_000)) === "sign-in") await driver.signIn(REP);
      // A partial file with bytes in it and a good part of its artifact still to come.
      const part = await waitFor(
        "a partial file halfway",
        () => {
          for (const name of existsSync(blobsOf(dir)) ? readdirSync(blobsOf(dir)) : []) {
            if (!name.endsWith(".part")) continue;
            const size = statSync(join(blobsOf(dir), name), { throwIfNoEntry: false })?.size ?? 0;
            const total = sizes.get(artifactOf(name))?.sizeBytes ?? 0;
            if (size > 0 && total - size >= 10_000) return name;
          }
          return null;
        },
        { timeout: 120_000, interval: 50 },
      );
      const pid = Number(readFileSync(join(dir, "pid"), "utf8"));
      process.kill(pid, "SIGKILL");
      await waitFor("the program to end", () => !alive(pid), { timeout: 30_000 });
      const path = join(blobsOf(dir), part);
      expect(existsSync(path), `${part} is gone`);
      killed = { part, size: statSync(path).size, artifact: sizes.get(artifactOf(part)) };
      expect(killed.size > 0, `${part} is empty`);
    });
  }, dir);
  expect(killed !== null, "no download was killed");

  await withProgram(async (driver) => {
    await check("the next start resumes it from where it stopped and verifies it", async () => {
      await waitForText(driver, "All work", 150_000);
      const bin = join(blobsOf(dir), killed.part.replace(/\.part$/, ".bin"));
      expect(existsSync(bin), `${bin} was not stored`);
      const digest = createHash("sha256").update(readFileSync(bin)).digest("hex");
      expect(digest === killed.artifact.checksumSha256, `${killed.part}: checksum ${digest}`);
      expect(!existsSync(join(blobsOf(dir), killed.part)), "the partial file is left");
      const { value: blobs } = await driver.invoke("blob_list", {});
      expect(
        blobs.some((b) => b.artifactId === killed.artifact.id && b.handle === bin),
        `no blob row for ${killed.artifact.id}`,
      );
      const asked = `range ${killed.artifact.id} bytes=${killed.size}-`;
      expect(server.output().includes(asked), `the server saw no "${asked}"`);
    });
  }, dir);
}

// Downloads killed with the program, of items the next catalogue destroys or moves to a new
// version: their partial files can never be resumed, and the next start removes them.
async function partialSweepCase() {
  const dir = join(WORK, "partials");
  const doomed = new Set([...DESTROYED, ...Object.keys(REPLACED)]);
  await restartServer({
    HALVEX_DEV_CATALOG_EDITION: "earlier",
    HALVEX_DEV_THROTTLE_BYTES_PER_SECOND: "20000",
  });
  const partials = () =>
    (existsSync(blobsOf(dir)) ? readdirSync(blobsOf(dir)) : []).filter(
      (name) => name.endsWith(".part") && doomed.has(itemOfFile(name)),
    );
  let killed = [];
  await withProgram(async (driver) => {
    await check("downloads killed with the program leave partial files", async () => {
      if ((await firstScreen(driver, 60_000)) === "sign-in") await driver.signIn(REP);
      await waitFor(
        "a partial file of an item the next catalogue changes",
        () => partials().some((name) => statSync(join(blobsOf(dir), name)).size > 0),
        { timeout: 240_000, interval: 50 },
      );
      const pid = Number(readFileSync(join(dir, "pid"), "utf8"));
      process.kill(pid, "SIGKILL");
      await waitFor("the program to end", () => !alive(pid), { timeout: 30_000 });
      killed = partials();
      expect(killed.length > 0, "no partial file is left");
    });
  }, dir);
  expect(killed.length > 0, "no download was killed");

  await restartServer();
  await withProgram(async (driver) => {
    await check("the next start removes those the new catalogue cannot resume", async () => {
      if ((await firstScreen(driver, 60_000)) === "sign-in") await driver.signIn(REP);
      await waitForText(driver, "All work", 150_000);
      const left = killed.filter((name) => existsSync(join(blobsOf(dir), name)));
      same(left, [], `partial files left of ${killed}`);
    });
  }, dir);
}

// What each open descriptor of a process refers to ("socket:[inode]" for a socket).
function descriptorsOf(pid) {
  return readdirSync(`/proc/${pid}/fd`).flatMap((fd) => {
    try {
      return [readlinkSync(`/proc/${pid}/fd/${fd}`)];
    } catch {
      return []; // closed meanwhile
    }
  });
}

// A download paced so that its largest file takes over a minute, with the page reloaded while the
// downloads run. The program once crashed in JavaScriptCore's teardown when a reply answered after
// a long wait released the script context it had kept from the request; it now keeps none, and a
// reply whose page is gone goes nowhere. The crash needed a command waiting a minute or more, so
// this case is as long as that and no longer: one minute-long transfer (about 75 s) after the reload.
async function slowDownloadCase() {
  const dir = join(WORK, "slow");
  const largest = Math.max(
    ...(await manifestOf(server.origin)).items.flatMap((item) =>
      item.artifacts.map((artifact) => artifact.sizeBytes),
    ),
  );
  await restartServer({ HALVEX_DEV_THROTTLE_BYTES_PER_SECOND: String(Math.ceil(largest / 75)) });
  let pid = null;
  await withProgram(async (driver) => {
    pid = Number(readFileSync(join(dir, "pid"), "utf8"));
    await check(
      "a web process started while downloads run holds none of the program's connections or files",
      async () => {
        if ((await firstScreen(driver, 60_000)) === "sign-in") await driver.signIn(REP);
        await waitFor(
          "a download under way",
          () =>
            existsSync(blobsOf(dir)) && readdirSync(blobsOf(dir)).some((n) => n.endsWith(".part")),
          { timeout: 60_000, interval: 100 },
        );
        const before = await webProcessesOf(pid);
        same(await driver.invoke("open_stage_window", {}), { ok: true, value: null }, "open");
        const [stage] = await waitFor(
          "the Stage window's web process",
          async () => {
            const started = (await webProcessesOf(pid)).filter((p) => !before.includes(p));
            return started.length > 0 && started;
          },
          { timeout: 60_000 },
        );
        // A socket open in both processes is one the page's process inherited.
        const sockets = new Set(descriptorsOf(pid).filter((d) => d.startsWith("socket:")));
        const held = descriptorsOf(stage).filter((d) => sockets.has(d) || d.startsWith(dir));
        same(held, [], "the program's descriptors in the Stage's web process");
        const closed = await driver.invoke("close_stage_window", {});
        expect(closed.ok, `close: ${JSON.stringify(closed)}`);
      },
    );
    await check("a reload during minute-long downloads leaves the program running", async () => {
      await driver.exec("window.__beforeReload = true; setTimeout(() => location.reload(), 50);");
      await waitFor("the reloaded page", () =>
        driver.exec("return window.__beforeReload !== true;").catch(() => false),
      );
      await waitForText(driver, "Getting this laptop ready", 60_000);
      // The slowest file lands some 75 s after the reload; the program answers all along.
      const end = Date.now() + 80_000;
      while (Date.now() < end) {
        expect(alive(pid), "the program ended");
        const report = await driver.invoke("window_report", {});
        expect(report.ok && report.value[0]?.label === "main", JSON.stringify(report));
        await sleep(5_000);
      }
      expect(alive(pid), "the program ended");
    });
  }, dir);
}

await runSuite("e2e-desktop", main, { stackLines: 4 });
