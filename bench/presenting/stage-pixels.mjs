// Key to the Stage's pixels, inside the desktop session of bench/presenting/stage-pixels.sh: each
// program presents two pictures and a six-page deck with its Stage window full screen on top, and
// the screen probe presses the cockpit's keys with XTEST and times the first change of the Stage's
// pixels from that instant. The programs take turns, session by session, with the load average
// noted for each; a minimal WebKitGTK pair of windows doing the same takes its turn too, once as
// WebKit sets itself up and once drawing without compositing.
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { REP, ROOT, startDevServer } from "../../tests/lib/dev-server.mjs";
import { run, sleep, waitFor } from "../../tests/lib/process.mjs";
import { pressAndWatch } from "../../tests/lib/screen-probe.mjs";
import { Driver, programEnv, writeLauncher } from "../../tests/lib/webdriver.mjs";
import { present, queue, until } from "./drive.mjs";
import { IMAGES, TARGET_MS } from "./probes.mjs";

const WORK = process.env.HALVEX_BENCH_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);
const PROBE = process.env.HALVEX_STAGE_PROBE;
const MINIMAL = process.env.HALVEX_STAGE_MINIMAL;
const RESULTS = process.env.HALVEX_STAGE_RESULTS;
// "name=binary,…": the programs to compare.
const PROGRAMS = process.env.HALVEX_STAGE_PROGRAMS.split(",").map((entry) => {
  const [name, bin] = entry.split("=");
  return { name, bin };
});
const SESSIONS = Number(process.env.SESSIONS ?? 3);
const KEYS = Number(process.env.KEYS ?? 10);
const DECK = "Immersive Portfolio Overview";
// The middle of the 1920×1080 screen: every picture and every deck page changes it.
const AREA = { x: 640, y: 360, width: 640, height: 360 };
// With HALVEX_STAGE_FRAMES set, each press keeps its pictures in a folder of its own there.
const FRAMES = process.env.HALVEX_STAGE_FRAMES;
let pressed = 0;

/**
 * Presses `key` into the focused window; the milliseconds to the first change of the area and to
 * its last (the new picture standing: a first change to black is not the new picture).
 */
async function press(key) {
  let frames;
  if (FRAMES) {
    frames = join(FRAMES, `${String((pressed += 1)).padStart(3, "0")}-${key}`);
    mkdirSync(frames, { recursive: true });
  }
  const { keyNs, pictures } = await pressAndWatch(PROBE, key, AREA, { frames });
  const changes = pictures.slice(1).map((picture) => picture.ms);
  return {
    keyMs: Number(keyNs / 1000000n),
    firstMs: changes[0] ?? null,
    lastMs: changes.at(-1) ?? null,
    steps: changes.length,
  };
}

/** KEYS presses after one that warms up (the first new picture or page, drawn once). */
async function series(keyAt) {
  const out = [];
  for (let i = 0; i <= KEYS; i += 1) {
    const result = await press(keyAt(i));
    if (i > 0) out.push(result);
  }
  return out;
}

/** Four pages down a six-page deck, four back up, and so on. */
const pageKey = (i) => (Math.floor(i / 4) % 2 === 0 ? "Next" : "Prior");

async function focus(title) {
  const windows = await waitFor(
    `the window "${title}"`,
    async () => {
      const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`]);
      const ids = stdout.split("\n").filter(Boolean);
      return ids.length > 0 && ids;
    },
    { timeout: 60_000 },
  );
  // Focus without raising: the full-screen Stage stays on top, as it does for a representative
  // who clicks back into the cockpit on a second screen.
  await run("xdotool", ["windowfocus", "--sync", windows[0]]);
  await sleep(300);
}

// ----- the program, driven over WebDriver to the point of presenting

async function measureProgram(bin, dir) {
  mkdirSync(join(dir, "home"), { recursive: true });
  const driver = await Driver.start(programEnv(dir));
  try {
    await driver.newSession(writeLauncher(dir, bin), ["--automation"]);
    // The session's keyring keeps the sign-in of the program that ran before.
    const start = await until(
      driver,
      "the sign-in screen or the library",
      `return document.querySelector("input[type=email]") ? "sign-in"
         : document.body.textContent.includes("All work") && "library";`,
    );
    if (start === "sign-in") await driver.signIn(REP);
    await until(driver, "the library", `return document.body.textContent.includes("All work");`);
    for (const title of IMAGES) await queue(driver, "Images", title);
    await queue(driver, "Decks", DECK);
    const { main, stage, use } = await present(driver);
    await use(stage);
    await until(
      driver,
      "the picture on stage",
      `const img = document.querySelector(".stage--on img"); return !!img && img.complete;`,
    );
    await use(main);
    await focus("Halvex Presenter");
    const items = await series((i) => (i % 2 === 0 ? "Right" : "Left"));
    // From the picture it stopped on to the deck.
    if (KEYS % 2 === 1) await press("Right");
    await press("Right");
    await use(stage);
    await until(
      driver,
      "the deck on stage",
      `return document.querySelector('.deck__slot[data-page="2"] canvas')?.width > 0;`,
    );
    await use(main);
    await focus("Halvex Presenter");
    const pages = await series(pageKey);
    return { items, pages };
  } finally {
    await driver.stop();
  }
}

// ----- the minimal WebKitGTK pair of windows

// The minimal pair as WebKit sets itself up, and drawing without compositing as the program does
// on a machine with no graphics device.
// MINIMAL=0 leaves them out, for more turns of the programs in the same time.
const MINIMALS =
  process.env.MINIMAL === "0"
    ? {}
    : { minimal: [], "minimal-no-compositing": ["--compositing", "never"] };

async function measureMinimal(mode, options) {
  const artifacts = join(ROOT, "dev-server/generated/artifacts");
  const query = new URLSearchParams({
    a: `file://${artifacts}/tower-lobby.png`,
    b: `file://${artifacts}/museum-wing.jpg`,
  });
  if (mode === "deck") query.set("deck", "");
  const page = `file://${ROOT}bench/presenting/stage-minimal.html?${query}`;
  const child = spawn(MINIMAL, [...options, page], { stdio: "ignore" });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  try {
    await focus("Minimal cockpit");
    await sleep(1500);
    return await series(mode === "deck" ? pageKey : (i) => (i % 2 === 0 ? "Right" : "Left"));
  } finally {
    child.kill("SIGTERM");
    await exited;
  }
}

// ----- the series

const median = (xs) => {
  const s = xs.filter((x) => x !== null).sort((a, b) => a - b);
  if (s.length === 0) return null;
  const m = s.length >> 1;
  return Math.round((s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2) * 10) / 10;
};

const server = await startDevServer(PORT);
const rows = [];
try {
  const contenders = [...PROGRAMS.map((p) => p.name), ...Object.keys(MINIMALS)];
  for (let session = 0; session < SESSIONS; session += 1) {
    // Each session starts with another contender, so none always runs first.
    const order = contenders.map((_, i) => contenders[(i + session) % contenders.length]);
    for (const name of order) {
      const load = loadavg()[0];
      let measured;
      if (name in MINIMALS) {
        measured = {
          items: await measureMinimal("items", MINIMALS[name]),
          pages: await measureMinimal("deck", MINIMALS[name]),
        };
      } else {
        const { bin } = PROGRAMS.find((p) => p.name === name);
        measured = await measureProgram(bin, join(WORK, `${name}-${session}`));
      }
      const row = {
        name,
        session,
        loadBefore: Math.round(load * 10) / 10,
        loadAfter: Math.round(loadavg()[0] * 10) / 10,
        itemsMs: measured.items.map((m) => m.firstMs),
        itemsStandingMs: measured.items.map((m) => m.lastMs),
        pagesMs: measured.pages.map((m) => m.firstMs),
      };
      rows.push(row);
      console.log(
        `${name.padEnd(22)} session ${session}  load ${row.loadBefore}→${row.loadAfter}  ` +
          `items ${median(row.itemsMs)} ms [${row.itemsMs.join(" ")}]  ` +
          `standing ${median(row.itemsStandingMs)} ms  ` +
          `pages ${median(row.pagesMs)} ms [${row.pagesMs.join(" ")}]`,
      );
    }
  }
} finally {
  await server.stop();
}
const summary = {};
for (const name of new Set(rows.map((r) => r.name))) {
  const mine = rows.filter((r) => r.name === name);
  summary[name] = {
    itemKeyToPixelsMedianMs: median(mine.flatMap((r) => r.itemsMs)),
    itemKeyToStandingPictureMedianMs: median(mine.flatMap((r) => r.itemsStandingMs)),
    pageKeyToPixelsMedianMs: median(mine.flatMap((r) => r.pagesMs)),
    missed: mine.flatMap((r) => [...r.itemsMs, ...r.pagesMs]).filter((x) => x === null).length,
    loadAverage: median(mine.flatMap((r) => [r.loadBefore, r.loadAfter])),
  };
}
const result = { targetMs: TARGET_MS, sessions: SESSIONS, keysPerKind: KEYS, summary, rows };
console.log(JSON.stringify(summary, null, 2));
if (RESULTS) writeFileSync(RESULTS, JSON.stringify(result, null, 2) + "\n");
