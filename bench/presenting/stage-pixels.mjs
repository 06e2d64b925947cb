// Key to the Stage's pixels, inside the desktop session of bench/presenting/stage-pixels.sh: each
// program presents two pictures and a six-page deck with its Stage window full screen on top, and
// the screen probe presses the cockpit's keys with XTEST and times the first change of the Stage's
// pixels from that instant. The programs take turns, session by session, with the load average
// noted for each; a minimal WebKitGTK pair of windows doing the same takes its turn too, once as
// WebKit sets itself up and once drawing without compositing. The kinds phase moves through two
// decks, two videos and two pictures, forward and back, first with the Stage in front and then
// with the cockpit raised over it before each key (one screen), and tables per pair of kinds the
// black and white shown, the old item shown again after a raise, and the time to the new item.
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { REP, ROOT, startDevServer } from "../../tests/lib/dev-server.mjs";
import { run, sleep, waitFor } from "../../tests/lib/process.mjs";
import { FRAME_MS, pressAndWatch, readPress } from "../../tests/lib/screen-probe.mjs";
import { Driver, programEnv, writeLauncher } from "../../tests/lib/webdriver.mjs";
import { click, present, queue, until } from "./drive.mjs";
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
// PHASES=kinds times only the moves between kinds; "items,pages" only the two of before.
const PHASES = (process.env.PHASES ?? "items,pages,kinds").split(",");
// Rounds of the kinds' queue, each forward and back, with the Stage in front and then raised.
const KIND_ROUNDS = Number(process.env.KIND_ROUNDS ?? 2);
// Two of each kind in an order whose moves forward and back take every pair of kinds at least once.
const KINDS_QUEUE = [
  ["Decks", "Immersive Portfolio Overview", "deck"],
  ["Decks", "Digital Twin Case Study", "deck"],
  ["Video", "Harbour District Flythrough", "video"],
  ["Video", "Stadium Night Activation", "video"],
  ["Images", "Tower Lobby Render", "image"],
  ["Images", "Museum Wing Concept", "image"],
  ["Decks", "Venue Rollout Plan", "deck"],
];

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
  return windows[0];
}

// ----- the program, driven over WebDriver to the point of presenting

/** Starts the program in `dir` and brings it to its library, signed in; resolves to the driver. */
async function openLibrary(bin, dir) {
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
    return driver;
  } catch (failure) {
    await driver.stop();
    throw failure;
  }
}

async function measureProgram(bin, dir) {
  const driver = await openLibrary(bin, dir);
  try {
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

// A move is watched until the new item has stood still this long (a video plays to its end).
const KIND_SETTLE_MS = 1200;
// How far, per colour channel, a picture's mean may stray from the cockpit's and still be the
// cockpit: a changed line of text moves it by less than a level, an item on the Stage by tens.
const COCKPIT_MEAN_SLACK = 3;
// The middle of the screen from top to bottom: two decks' first pages differ only near the top.
const KIND_AREA = { x: 480, y: 0, width: 960, height: 1080 };

/**
 * One move between kinds, watched until the new item has stood still or 10 s went by. `old`: what
 * the Stage showed before the cockpit was raised over it.
 */
async function pressKind(key, old) {
  const watch = { settle: KIND_SETTLE_MS, limit: 10_000 };
  const { pictures } = await pressAndWatch(PROBE, key, KIND_AREA, watch);
  const end = pictures.at(-1).ms + KIND_SETTLE_MS;
  // With the cockpit over the Stage, the cockpit's own change after the key is not the new item:
  // its pictures keep the cockpit's colouring, whatever line in it changed.
  const cockpit = pictures[0].mean;
  const covered = (p) => p.mean.every((c, i) => Math.abs(c - cockpit[i]) <= COCKPIT_MEAN_SLACK);
  return {
    ...readPress(pictures, old ? { old: [old], end, covered } : { end }),
    standing: pictures.at(-1).hash,
  };
}

async function measureKinds(bin, dir) {
  const driver = await openLibrary(bin, dir);
  try {
    await click(driver, "Run of show", ".rail");
    await driver.exec(
      `[...document.querySelectorAll("main button")].find((b) => b.textContent === "Clear")?.click();`,
    );
    for (const [rail, title] of KINDS_QUEUE) await queue(driver, rail, title);
    const { main, stage, use } = await present(driver);
    await use(stage);
    await until(
      driver,
      "the deck on stage",
      `return document.querySelector('.deck__slot[data-page="1"] canvas')?.width > 0;`,
    );
    await use(main);
    const cockpit = await focus("Halvex Presenter");
    // The Stage starts in front: the first move must not be timed on the cockpit.
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", " — Stage"]);
    for (const id of stdout.split("\n").filter(Boolean)) await run("xdotool", ["windowraise", id]);
    const moves = [];
    let at = 0;
    let standing = null;
    for (let round = 0; round < KIND_ROUNDS * 2; round += 1) {
      // Odd rounds raise the cockpit over the Stage before each key, as on one screen.
      const raised = round % 2 === 1;
      // The global shortcuts move between items; plain arrows turn a deck's pages.
      for (const key of ["ctrl+Right", "ctrl+Left"]) {
        for (let n = 1; n < KINDS_QUEUE.length; n += 1) {
          const to = at + (key === "ctrl+Right" ? 1 : -1);
          if (raised) {
            await run("xdotool", ["windowactivate", "--sync", cockpit]);
            await sleep(300);
          }
          const seen = await pressKind(key, raised ? standing : null);
          standing = seen.standing;
          const current = await driver.exec(
            `return document.querySelector(".cockpit__row--current .cockpit__row-title")?.textContent;`,
          );
          if (current !== KINDS_QUEUE[to][1]) {
            throw new Error(`${key} left the cockpit on ${current}, not ${KINDS_QUEUE[to][1]}`);
          }
          moves.push({
            pair: `${KINDS_QUEUE[at][2]}→${KINDS_QUEUE[to][2]}`,
            raised,
            newMs: seen.newMs,
            blackMs: seen.blackMs,
            whiteMs: seen.whiteMs,
            oldMs: raised ? seen.oldMs : 0,
            kinds: seen.kinds.join(" "),
          });
          at = to;
        }
      }
    }
    return moves;
  } finally {
    await driver.stop();
  }
}

/** Per pair of kinds: presses, black and white frames (60 Hz) and milliseconds, key to new item. */
function kindsTable(moves) {
  const frames = (ms) => Math.ceil(ms / FRAME_MS - 0.05);
  const span = (xs) => (xs.length === 0 ? "0" : `${Math.min(...xs)}–${Math.max(...xs)}`);
  const pairs = [...new Set(moves.map((m) => `${m.pair}${m.raised ? " (raised)" : ""}`))];
  return pairs.map((pair) => {
    const mine = moves.filter((m) => `${m.pair}${m.raised ? " (raised)" : ""}` === pair);
    const black = mine.map((m) => m.blackMs).filter((ms) => ms > 0);
    const white = mine.map((m) => m.whiteMs).filter((ms) => ms > 0);
    const old = mine.map((m) => m.oldMs).filter((ms) => ms > 0);
    return {
      pair,
      presses: mine.length,
      withBlack: black.length,
      blackFrames: span(black.map(frames)),
      blackMs: span(black.map(Math.round)),
      withWhite: white.length,
      whiteFrames: span(white.map(frames)),
      withOldFlash: old.length,
      oldMs: span(old.map(Math.round)),
      keyToNewMedianMs: median(mine.map((m) => m.newMs)),
      missed: mine.filter((m) => m.newMs === null).length,
    };
  });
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
const kindRows = [];
try {
  if (PHASES.includes("kinds")) {
    for (let session = 0; session < SESSIONS; session += 1) {
      for (const { name, bin } of PROGRAMS) {
        const moves = await measureKinds(bin, join(WORK, `${name}-kinds-${session}`));
        kindRows.push(...moves.map((m) => ({ name, session, ...m })));
        for (const m of moves) {
          console.log(
            `${name} ${m.pair}${m.raised ? " raised" : ""}: new ${m.newMs} ms, black ${m.blackMs}, ` +
              `white ${m.whiteMs}, old ${m.oldMs}  [${m.kinds}]`,
          );
        }
      }
    }
  }
  const contenders = PHASES.includes("items")
    ? [...PROGRAMS.map((p) => p.name), ...Object.keys(MINIMALS)]
    : [];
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
const kinds = {};
for (const name of new Set(kindRows.map((r) => r.name))) {
  kinds[name] = kindsTable(kindRows.filter((r) => r.name === name));
  console.log(`${name}: moves between kinds`);
  console.table(kinds[name]);
}
const result = {
  targetMs: TARGET_MS,
  sessions: SESSIONS,
  keysPerKind: KEYS,
  summary,
  kinds,
  rows,
  kindRows,
};
console.log(JSON.stringify(summary, null, 2));
if (RESULTS) writeFileSync(RESULTS, JSON.stringify(result, null, 2) + "\n");
