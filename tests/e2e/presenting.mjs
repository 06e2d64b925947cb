// Presenting in the desktop program, end to end: an image presented from the item page opens the
// Stage window full screen with its neutral title on black; the cockpit and the global shortcuts
// (pressed with xdotool while another window has the focus) move, blank and resume; a move between
// two pictures never shows black between them; Stop closes it.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { run, sleep, waitFor, webProcessesOf } from "../lib/process.mjs";
import { check, expect, same } from "../lib/runner.mjs";
import { buildScreenProbe, moveFaults, pressAndWatch, readPress } from "../lib/screen-probe.mjs";
import { windowsNamed, xprop } from "../desktop/x11.mjs";
import { STAGE_TITLE } from "../lib/version.mjs";
import { LONGEST_WAIT_MS } from "../../src/lib/stageWaits.ts";

const MAIN_TITLE = "Halvex Presenter";
// The middle of the 1920×1080 screen, which either picture fills on the full-screen Stage.
const STAGE_MIDDLE = { x: 640, y: 360, width: 640, height: 360 };
const STAGE_LOADED = `${STAGE_TITLE} — app loaded`;
const IMAGES = ["Tower Lobby Render", "Museum Wing Concept"];
// Two of each kind, in an order whose moves forward and back take every pair of kinds.
const KINDS = [
  ["Decks", "Immersive Portfolio Overview"],
  ["Decks", "Digital Twin Case Study"],
  ["Video", "Harbour District Flythrough"],
  ["Video", "Stadium Night Activation"],
  ["Images", "Tower Lobby Render"],
  ["Images", "Museum Wing Concept"],
  ["Decks", "Venue Rollout Plan"],
];
// The middle of the screen from top to bottom: two decks' first pages differ only near the top.
const STAGE_COLUMN = { x: 480, y: 0, width: 960, height: 1080 };
// How long the Stage keeps the item shown while the next one gets ready beneath it, counted from
// the move: black (a loading line on black included) may come only once that wait ran out, so
// black seen sooner after the key is black before an item that was ready in time.
const STAGE_WAIT_MS = LONGEST_WAIT_MS;
// A move is watched until the new item has stood this long (a video, until it has played to its
// end), waiting for it as long as a busy machine may take.
const MOVE_SETTLE_MS = 1200;
const MOVE_LIMIT_MS = 30_000;

// The screen (or an area of it), shrunk to 48 × 27 pixels (full-range RGB, so black reads 0):
// enough to tell a picture from black.
async function screenLevels(area = null) {
  const input = area
    ? [
        "-video_size",
        `${area.width}x${area.height}`,
        "-i",
        `${process.env.DISPLAY}+${area.x},${area.y}`,
      ]
    : ["-i", process.env.DISPLAY ?? ":0"];
  const frame = await new Promise((resolve, reject) => {
    const child = spawn(
      "ffmpeg",
      ["-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", ...input].concat([
        "-frames:v",
        "1",
        "-vf",
        "scale=48:27",
        "-f",
        "rawvideo",
        "-pix_fmt",
        "rgb24",
        "-",
      ]),
      { stdio: ["ignore", "pipe", "pipe"] },
    );
    const chunks = [];
    child.stdout.on("data", (chunk) => chunks.push(chunk));
    child.on("error", reject);
    child.on("exit", (code) =>
      code === 0 ? resolve(Buffer.concat(chunks)) : reject(new Error(`ffmpeg exited ${code}`)),
    );
  });
  let max = 0;
  let sum = 0;
  for (const level of frame) {
    max = Math.max(max, level);
    sum += level;
  }
  return { max, mean: sum / frame.length, size: frame.length };
}

// A picture of the whole screen in `path`, for the one who reads a failure.
async function screenShot(path) {
  await run("ffmpeg", [
    "-loglevel",
    "error",
    "-y",
    "-f",
    "x11grab",
    "-i",
    process.env.DISPLAY ?? ":0",
    "-frames:v",
    "1",
    path,
  ]).catch(() => undefined);
}

// A black screen, or a picture of what was there instead.
async function waitForBlack(what) {
  try {
    await waitFor(what, async () => (await screenLevels()).max < 8, { timeout: 60_000 });
  } catch (failure) {
    const shot = `/tmp/halvex-e2e-not-black-${Date.now()}.png`;
    await screenShot(shot);
    throw new Error(`${failure.message}; the screen is in ${shot}`);
  }
}

async function activeWindow() {
  return (await run("xdotool", ["getactivewindow"])).stdout.trim();
}

async function activate(id) {
  await run("xdotool", ["windowactivate", "--sync", id]);
}

async function key(combo) {
  await run("xdotool", ["key", combo]);
}

// Clicks the first button whose text (or accessible name) holds `text`, inside `scope`.
function click(driver, text, scope = "body") {
  return driver.exec(
    `const root = document.querySelector(arg.scope);
     const button = [...(root?.querySelectorAll("button") ?? [])].find(
       (b) => (b.getAttribute("aria-label") ?? b.textContent).includes(arg.text) && !b.disabled);
     if (!button) throw new Error("no button " + arg.text + " in " + arg.scope);
     button.click();`,
    { text, scope },
  );
}

async function waitForPage(driver, what, script, timeout = 60_000) {
  return waitFor(what, () => driver.exec(script), { timeout, interval: 100 });
}

async function openItem(driver, title, rail = "Images") {
  await click(driver, rail, ".rail");
  await waitForPage(
    driver,
    `the card of ${title}`,
    `return !!document.querySelector(${JSON.stringify(`button.media-card__open[aria-label="${title}"]`)});`,
  );
  await click(driver, title, "main");
  await waitForPage(
    driver,
    `the page of ${title}`,
    `return document.querySelector(".watch__title")?.textContent === ${JSON.stringify(title)};`,
  );
}

const currentRow = (driver) =>
  driver.exec(
    `return document.querySelector(".cockpit__row--current .cockpit__row-title")?.textContent ?? null;`,
  );

async function waitForCurrent(driver, title) {
  await waitFor(`the cockpit on ${title}`, async () => (await currentRow(driver)) === title, {
    timeout: 60_000,
    interval: 50,
  });
}

async function waitForBlank(driver, blank) {
  const label = blank ? "Resume screen" : "Blank screen";
  await waitForPage(
    driver,
    label,
    `return document.querySelector(".cockpit__blank")?.textContent === ${JSON.stringify(label)};`,
    60_000,
  );
}

async function stageWindow() {
  const [id] = await waitFor(
    "the Stage window, mounted",
    async () => {
      const ids = await windowsNamed(STAGE_LOADED);
      return ids.length > 0 && ids;
    },
    { timeout: 60_000 },
  );
  return id;
}

// Waits until the video on the Stage has played to its end, read on the Stage's own page.
async function stageVideoEnded(driver) {
  const session = `/session/${driver.session}`;
  const main = await driver.call("GET", `${session}/window`);
  const handles = await driver.call("GET", `${session}/window/handles`);
  await driver.call("POST", `${session}/window`, { handle: handles.find((h) => h !== main) });
  try {
    await waitForPage(
      driver,
      "the video on the Stage at its end",
      `return document.querySelector(".stage-video video")?.ended === true;`,
      60_000,
    );
  } finally {
    await driver.call("POST", `${session}/window`, { handle: main });
  }
}

const messages = (driver) =>
  driver.exec(`return [...document.querySelectorAll(".snack__text")].map((s) => s.textContent);`);

async function stopAndSeeItClose(driver) {
  await click(driver, "Stop", ".cockpit");
  await waitFor(
    "the Stage window to close",
    async () => (await windowsNamed(STAGE_LOADED)).length === 0,
    {
      timeout: 60_000,
    },
  );
  await waitForPage(driver, "the library again", `return !document.querySelector(".cockpit");`);
  await sleep(1_000);
  // Stop's own outcome is silent. (The load check may speak first on a machine so busy that the
  // Stage page took over 5 s to mount; that is its job, not Stop's.)
  const shown = await messages(driver);
  const fromStop =
    /^(The Stage window (did not close|would not close|closed, and)|A window called stage|There was no Stage window)/;
  expect(!shown.some((m) => fromStop.test(m)), `after Stop: ${shown.join(" | ")}`);
}

// Empties the run of show, queues the items ([rail, title]) and presents them.
async function presentItems(driver, items) {
  await click(driver, "Run of show", ".rail");
  await driver.exec(
    `[...document.querySelectorAll("main button")].find((b) => b.textContent === "Clear")?.click();`,
  );
  for (const [rail, title] of items) {
    await openItem(driver, title, rail);
    await click(driver, "Queue", ".watch__actions");
  }
  await click(driver, "Run of show", ".rail");
  await click(driver, "Present this run of show", "main");
  const stage = await stageWindow();
  await waitForCurrent(driver, items[0][1]);
  return stage;
}

const presentTheImages = (driver) =>
  presentItems(
    driver,
    IMAGES.map((title) => ["Images", title]),
  );

const STAGE_CLOSED =
  "The Stage window was closed, so the client sees nothing. Click the current item in the queue to open it again.";

async function waitForMessageGone(driver, text) {
  await waitFor(
    `the message "${text}" gone`,
    async () => !(await messages(driver)).includes(text),
    {
      timeout: 60_000,
      interval: 100,
    },
  );
}

async function waitForMessage(driver, text) {
  await waitForPage(
    driver,
    `the message "${text}"`,
    `return [...document.querySelectorAll(".snack__text")].some((s) => s.textContent === ${JSON.stringify(text)});`,
    60_000,
  );
}

// Needs a signed-in library with the two images mirrored; each check starts from any library screen
// and ends on the library with the Stage window closed.
export async function presentingChecks(driver) {
  await check(
    "Present an image from the item page: the Stage window opens full screen, titled neutrally, on black",
    async () => {
      await openItem(driver, IMAGES[0]);
      await click(driver, "Present", ".watch__actions");
      const stage = await stageWindow();
      expect(
        (await xprop(stage, "_NET_WM_STATE")).includes("_NET_WM_STATE_FULLSCREEN"),
        "not full screen",
      );
      const hint = await waitForPage(
        driver,
        "the preview panel",
        `return document.querySelector(".preview__hint")?.textContent ?? null;`,
      );
      expect(hint.includes(`“${STAGE_TITLE}”`), `the hint names: ${hint}`);
      // The picture is painted on the Stage; blanking leaves nothing but black.
      await activate(stage);
      const shown = await waitFor(
        "the picture on the Stage",
        async () => {
          const levels = await screenLevels();
          return levels.max > 60 && levels;
        },
        { timeout: 60_000 },
      );
      expect(shown.size === 48 * 27 * 3, `frame of ${shown.size} bytes`);
      await click(driver, "Blank screen", ".cockpit");
      await waitForBlack("a black Stage");
      await click(driver, "Resume screen", ".cockpit");
      await waitFor("the picture back", async () => (await screenLevels()).max > 60, {
        timeout: 60_000,
      });
      await stopAndSeeItClose(driver);
    },
  );

  await check(
    "the cockpit and the global shortcuts move, blank and resume; the Stage never takes the cockpit's focus after opening",
    async () => {
      const stage = await presentTheImages(driver);
      const [main] = await windowsNamed(MAIN_TITLE);

      // Back in the cockpit: moves raise the Stage but leave the keyboard here.
      await activate(main);
      await click(driver, "Next →", ".cockpit");
      await waitForCurrent(driver, IMAGES[1]);
      await sleep(300);
      same(await activeWindow(), main, "the focused window after a move");
      await key("Left");
      await waitForCurrent(driver, IMAGES[0]);
      await key("Right");
      await waitForCurrent(driver, IMAGES[1]);
      await click(driver, "← Prev", ".cockpit");
      await waitForCurrent(driver, IMAGES[0]);

      // The Stage window has the focus: the global shortcuts still reach the cockpit.
      await activate(stage);
      await key("ctrl+Right");
      await waitForCurrent(driver, IMAGES[1]);
      await key("ctrl+b");
      await waitForBlank(driver, true);
      await waitForBlack("a black Stage");
      await key("ctrl+b");
      await waitForBlank(driver, false);
      await waitFor("the picture back", async () => (await screenLevels()).max > 60, {
        timeout: 60_000,
      });
      await key("ctrl+Left");
      await waitForCurrent(driver, IMAGES[0]);
      // Exactly one slot per press: at the first slot a further press changes nothing.
      await key("ctrl+Left");
      await sleep(400);
      same(await currentRow(driver), IMAGES[0], "after a press at the first slot");

      await stopAndSeeItClose(driver);
      // Nothing is presented now: the shortcuts do nothing.
      await key("ctrl+Right");
      await sleep(400);
      same(
        await driver.exec(`return !!document.querySelector(".cockpit");`),
        false,
        "presenting after Stop",
      );
    },
  );

  await check(
    "a move between two pictures keeps the old one on the Stage until the new one is drawn: never black between",
    async () => {
      const probe = await buildScreenProbe(process.env.HALVEX_E2E_WORK);
      const stage = await presentTheImages(driver);
      let failure = null;
      try {
        // The global shortcuts move with the Stage in front, so nothing else is ever on top of it.
        await activate(stage);
        // The first picture fills the Stage's middle, where the dim waiting line never would.
        await waitFor(
          "the picture on the Stage",
          async () => (await screenLevels(STAGE_MIDDLE)).mean > 40,
          { timeout: 60_000 },
        );
        for (const key of ["ctrl+Right", "ctrl+Left", "ctrl+Right", "ctrl+Left"]) {
          const { pictures } = await pressAndWatch(probe, key, STAGE_MIDDLE, {
            drawn: true,
            limit: MOVE_LIMIT_MS,
          });
          const seen = pictures.map((p) => `${p.ms} ms: ${p.mean.join(",")}`).join("; ");
          const dark = (p) => Math.max(...p.mean) < 8;
          expect(!dark(pictures[0]), `${key}: no picture before the key: ${seen}`);
          expect(pictures.at(-1).hash !== pictures[0].hash, `${key}: the picture stayed: ${seen}`);
          expect(!pictures.some(dark), `${key} went through black: ${seen}`);
        }
      } catch (error) {
        failure = error;
      }
      await stopAndSeeItClose(driver);
      if (failure) throw failure;
    },
  );

  await check(
    "moves between decks, videos and pictures never show white, nor black before an item ready in time",
    async () => {
      const probe = await buildScreenProbe(process.env.HALVEX_E2E_WORK);
      const stage = await presentItems(driver, KINDS);
      let failure = null;
      try {
        await activate(stage);
        await waitFor(
          "the deck on the Stage",
          async () => (await screenLevels(STAGE_MIDDLE)).mean > 40,
          { timeout: 60_000 },
        );
        const keys = [
          ...KINDS.slice(1).map(() => "ctrl+Right"),
          ...KINDS.slice(1).map(() => "ctrl+Left"),
        ];
        let at = 0;
        for (const key of keys) {
          const to = at + (key === "ctrl+Right" ? 1 : -1);
          const title = KINDS[to][1];
          const move = `${KINDS[at][1]} → ${title}`;
          // A video plays to its end before the key, so the old item stands still.
          if (KINDS[at][0] === "Video") await stageVideoEnded(driver);
          const { pictures } = await pressAndWatch(probe, key, STAGE_COLUMN, {
            settle: MOVE_SETTLE_MS,
            limit: MOVE_LIMIT_MS,
            drawn: true,
          });
          const seen = readPress(pictures, { end: pictures.at(-1).ms + MOVE_SETTLE_MS });
          const told = `${move}: ${seen.kinds.join(" ")}`;
          console.log(`      ${told}`);
          const faults = moveFaults(seen, STAGE_WAIT_MS);
          expect(faults.length === 0, `${told}: ${faults.join("; ")}`);
          at = to;
        }
      } catch (error) {
        failure = error;
      }
      await stopAndSeeItClose(driver);
      if (failure) throw failure;
    },
  );

  await check(
    "the window manager closing the Stage window: the cockpit says so until Next → brings it back, Stop after a second close ends quietly",
    async () => {
      const first = await presentTheImages(driver);
      await run("wmctrl", ["-i", "-c", first]);
      await waitForMessage(driver, STAGE_CLOSED);
      await click(driver, "Next →", ".cockpit");
      await waitForCurrent(driver, IMAGES[1]);
      const second = await stageWindow();
      await waitForMessageGone(driver, STAGE_CLOSED);
      await run("wmctrl", ["-i", "-c", second]);
      await waitForMessage(driver, STAGE_CLOSED);
      await stopAndSeeItClose(driver);
      expect(!(await messages(driver)).includes(STAGE_CLOSED), "the cockpit's notice after Stop");
    },
  );
}

// What the cockpit shows, as the main page itself last read it. WebKit ends the WebDriver session
// as soon as any page under automation crashes, so from then on the page writes its messages and
// its current row to the keyring, where the test reads them with secret-tool.
const COCKPIT_KEY = "e2e.cockpit";

async function recordCockpit(driver) {
  await driver.exec(
    `let last = "";
     const note = () => {
       const shown = JSON.stringify({
         messages: [...document.querySelectorAll(".snack__text")].map((s) => s.textContent),
         current: document.querySelector(".cockpit__row--current .cockpit__row-title")?.textContent ?? null,
         badge: document.querySelector(".preview__badge")?.textContent ?? null,
       });
       if (shown === last) return;
       last = shown;
       window.__HALVEX_IPC__.invoke("secret_set", { key: arg, value: shown }).catch(() => {});
     };
     note();
     new MutationObserver(note).observe(document.body,
       { subtree: true, childList: true, characterData: true });`,
    COCKPIT_KEY,
  );
}

async function cockpit() {
  const { stdout } = await run("secret-tool", [
    "lookup",
    "service",
    "com.halvexstudios.presenter",
    "key",
    COCKPIT_KEY,
  ]);
  return JSON.parse(stdout || "null");
}

const STAGE_CRASHED =
  "The Stage window's page stopped working, so it was loaded again and shows the current item once more.";
const STAGE_STOPPED =
  "The Stage window's page stopped working several times in a row and was not loaded again, so the client sees a black screen. Click the current item in the queue, or move to another item, to load it again.";

// What the cockpit's centre says of the Stage window: sharing, or black after the crashes.
const SHARING = "Sharing in a separate Stage window";
const NOT_SHARING = "Not sharing: the Stage window is black";

// Needs a signed-in library with the two images mirrored, in a launch of its own recorded by
// `writeLauncher` (pid in `dir`/pid): the WebDriver session ends at the first crash, and the
// program is left running for the caller to end.
export async function stageCrashLoopChecks(driver, dir) {
  const pid = Number(readFileSync(join(dir, "pid"), "utf8"));
  const [mainPage] = await webProcessesOf(pid);
  await presentTheImages(driver);
  await recordCockpit(driver);
  const stagePage = () =>
    waitFor("the Stage's web process", async () => {
      const pages = (await webProcessesOf(pid)).filter((p) => p !== mainPage);
      return pages.length === 1 && Number(pages[0]);
    });
  const seen = [];
  // What the client and the representative see a moment after a crash, with a picture of the
  // screen that is kept for whoever reads a failure.
  const shots = mkdtempSync("/tmp/halvex-e2e-stage-crash-");
  let failed = false;
  const judged = (body) => async () => {
    try {
      await body();
    } catch (error) {
      failed = true;
      throw error;
    }
  };
  const observe = async (label) => {
    const title = (await windowsNamed(STAGE_LOADED)).length ? "app loaded" : "not loaded";
    const shot = join(shots, `${label.replace(" ", "-")}.png`);
    await screenShot(shot);
    const view = { label, stage: await screenLevels(), title, cockpit: await cockpit(), shot };
    seen.push(view);
    return view;
  };
  const report = () =>
    seen
      .map(
        (v) =>
          `${v.label}: Stage max ${v.stage.max}, ${v.title}; cockpit on ${v.cockpit?.current} (${v.cockpit?.badge}): ${v.cockpit?.messages.join(" | ")} (${v.shot})`,
      )
      .join("\n");

  // Every crash is made and seen first, then judged, so a failure tells the whole road.
  await check(
    "a Stage page that keeps crashing is loaded again three times, then left black with the cockpit, its centre included, saying so truthfully",
    judged(async () => {
      for (let crash = 1; crash <= 5; crash++) {
        // WebKit's launcher ends the program when a web process dies before it has told its pid:
        // each page is let load first.
        if (crash <= 4) await stageWindow();
        const killed = await stagePage();
        process.kill(killed, "SIGKILL");
        if (crash <= 3) {
          // Loaded again: a web process of its own, mounted, its picture drawn.
          await waitFor("the Stage's new page", async () => (await stagePage()) !== killed, {
            timeout: 60_000,
          }).catch(() => undefined);
          await stageWindow().catch(() => undefined);
          await waitFor("the picture back", async () => (await screenLevels()).max > 60, {
            timeout: 60_000,
          }).catch(() => undefined);
        } else {
          // Past the load check's 5 s: anything it would say is said by then.
          await sleep(6_500);
          await waitFor(
            "the cockpit's notice",
            async () => (await cockpit())?.messages.includes(STAGE_STOPPED),
            { timeout: 60_000 },
          ).catch(() => undefined);
        }
        await observe(`crash ${crash}`);
      }
      for (const [at, view] of seen.entries()) {
        const messages = view.cockpit?.messages ?? [];
        if (at < 3) {
          same(messages, [STAGE_CRASHED], `the cockpit after ${view.label}:\n${report()}`);
          same(view.cockpit?.badge, SHARING, `the cockpit's centre after ${view.label}`);
          expect(view.stage.max > 60, `no picture on the Stage after ${view.label}:\n${report()}`);
        } else {
          same(messages, [STAGE_STOPPED], `the cockpit after ${view.label}:\n${report()}`);
          same(view.cockpit?.badge, NOT_SHARING, `the cockpit's centre after ${view.label}`);
          expect(view.stage.max < 8, `the Stage is not black after ${view.label}:\n${report()}`);
          same(view.title, "not loaded", `the Stage's title after ${view.label}`);
        }
      }
    }),
  );

  await check(
    "the next move loads the Stage again and shows its item",
    judged(async () => {
      await key("ctrl+Right");
      await stageWindow().catch(() => undefined);
      await waitFor("the picture on the Stage", async () => (await screenLevels()).max > 60, {
        timeout: 60_000,
      }).catch(() => undefined);
      await sleep(6_000);
      const view = await observe("next move");
      expect(view.stage.max > 60, `the Stage after the move:\n${report()}`);
      same(view.title, "app loaded", "the Stage's title after the move");
      same(view.cockpit?.current, IMAGES[1], "the cockpit's current item");
      same(view.cockpit?.messages, [], `the cockpit after the move:\n${report()}`);
      same(view.cockpit?.badge, SHARING, "the cockpit's centre after the move");
    }),
  );
  console.log(`    what was seen:\n${report().replace(/^/gm, "      ")}`);
  if (!failed) rmSync(shots, { recursive: true, force: true });
}
