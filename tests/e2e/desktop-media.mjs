// The Stage's media in the desktop program under Xvfb: a demo deck drawn on the Stage window from
// the asset server by PDF.js's module worker, page turns from the cockpit reaching it, a deck link
// opening the linked-video player for the server's clip, and the demo videos (the harbour's H.264
// proxy and a WebM source) playing on the Stage with their scrub bars moving. Last, the program is
// started again without automation (WebDriver lifts limits a real launch has) and a video presented
// by real clicks must start on the Stage by itself.
import { spawn } from "node:child_process";
import { accessSync, constants, mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { REP, startDevServer } from "../lib/dev-server.mjs";
import { run, sleep, waitFor } from "../lib/process.mjs";
import { check, defer, expect, runSuite } from "../lib/runner.mjs";
import { Driver, programEnv, writeLauncher } from "../lib/webdriver.mjs";
import { windowsNamed } from "../desktop/x11.mjs";
import { STAGE_TITLE } from "../lib/version.mjs";

const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_E2E_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);

// Whether this machine has a DRM render node the program may open, as the host looks for one.
function hasRenderNode() {
  let names;
  try {
    names = readdirSync("/dev/dri");
  } catch {
    return false;
  }
  return names.some((name) => {
    if (!name.startsWith("renderD")) return false;
    try {
      accessSync(join("/dev/dri", name), constants.R_OK | constants.W_OK);
      return true;
    } catch {
      return false;
    }
  });
}

// Polls a page condition (a function body returning a truthy value) until it holds.
async function until(driver, body, arg = null, timeoutMs = 60_000) {
  const found = await driver.exec(
    `const end = Date.now() + arg.timeoutMs;
     const test = async (arg) => { ${body} };
     let last = null;
     while (Date.now() < end) {
       try { last = await test(arg.arg); } catch (e) { last = String(e); }
       if (last && last !== "") return { ok: true, value: last };
       await new Promise((r) => setTimeout(r, 100));
     }
     return { ok: false, page: document.body.textContent.slice(0, 400), last };`,
    { arg, timeoutMs },
    timeoutMs + 10_000,
  );
  expect(found.ok, `never held: ${body}\n     last: ${found.last}\n     page: ${found.page}`);
  return found.value;
}

async function handles(driver) {
  return driver.call("GET", `/session/${driver.session}/window/handles`);
}

async function switchTo(driver, handle) {
  await driver.call("POST", `/session/${driver.session}/window`, { handle });
}

// A real click, through the window system, on the first element the selector finds.
async function click(driver, selector) {
  const element = await driver.call("POST", `/session/${driver.session}/element`, {
    using: "css selector",
    value: selector,
  });
  const id = Object.values(element)[0];
  await driver.call("POST", `/session/${driver.session}/element/${id}/click`, {});
}

// Clicks the first button whose text includes `text` (inside `scope` when given).
function pressButton(driver, text, scope = "body") {
  return driver.exec(
    `const button = [...document.querySelectorAll(arg.scope + " button")]
       .find((b) => b.textContent.includes(arg.text) && !b.disabled);
     if (!button) throw new Error("no button " + arg.text);
     button.click();`,
    { text, scope },
  );
}

async function openItem(driver, title) {
  // An item page left open by the last presentation goes back to the grid first.
  await driver.exec(`document.querySelector(".watch__back")?.click();`);
  await until(
    driver,
    `const card = [...document.querySelectorAll(".media-card")]
       .find((el) => el.textContent.includes(arg))?.querySelector(".media-card__open");
     if (!card) return false;
     card.click();
     return true;`,
    title,
  );
  await until(
    driver,
    `return document.querySelector(".watch__title")?.textContent === arg;`,
    title,
  );
}

async function present(driver, title) {
  await openItem(driver, title);
  await until(
    driver,
    `const b = [...document.querySelectorAll(".watch__actions button")].find((b) => b.textContent.includes("Present"));
     return b && !b.disabled;`,
  );
  const main = (await handles(driver))[0];
  await pressButton(driver, "Present", ".watch__actions");
  const stage = await waitFor(
    "the Stage window",
    async () => {
      const list = await handles(driver);
      return list.length > 1 ? list.find((h) => h !== main) : null;
    },
    { timeout: 60_000 },
  );
  return { main, stage };
}

async function stopPresenting(driver, main) {
  await switchTo(driver, main);
  await pressButton(driver, "Stop", ".cockpit__controls");
  await waitFor("the Stage window to close", async () => (await handles(driver)).length === 1, {
    timeout: 60_000,
  });
  await switchTo(driver, main);
  await until(driver, `return document.body.textContent.includes("All work");`);
}

// A video on the Stage plays and its scrub bar moves; a refused start is got past by a click.
async function expectPlaying(driver) {
  await until(driver, `return document.querySelector(".stage-video video")?.readyState >= 1;`);
  // Started by itself, or refused with a sentence: whichever comes first.
  const start = await until(
    driver,
    `const refusal = document.querySelector(".stage__refusal");
     if (refusal) return { refused: refusal.textContent };
     const video = document.querySelector(".stage-video video");
     return !video.paused && video.currentTime > 0 && { refused: null };`,
  );
  const refused = start.refused;
  if (refused !== null) await click(driver, ".stage-video");
  const first = await until(
    driver,
    `const input = document.querySelector('input[aria-label="Seek through this video"]');
     const video = document.querySelector(".stage-video video");
     return input && !video.paused && Number(input.value) >= 1 ? Number(input.value) : false;`,
  );
  const later = await until(
    driver,
    `const input = document.querySelector('input[aria-label="Seek through this video"]');
     return Number(input.value) > arg ? Number(input.value) : false;`,
    first,
  );
  const error = await driver.exec(
    `return document.querySelector(".stage-video video").error?.code ?? null;`,
  );
  expect(error === null, `the element failed with code ${error}`);
  return { first, later, refused };
}

// ----- a video the representative steps back to

const STEP_BACK_VIDEO = "Harbour District Flythrough";
const STEP_BACK_NEXT = "Immersive Portfolio Overview";

// The window on top of the others (a move raises the Stage but leaves the focus where it was).
async function topWindow() {
  const { stdout } = await run("xprop", ["-root", "_NET_CLIENT_LIST_STACKING"]);
  const ids = stdout.match(/0x[0-9a-f]+/gi) ?? [];
  return ids.length > 0 ? String(parseInt(ids.at(-1), 16)) : null;
}

// Queues the video and a deck, presents them from the run of show with the video playing from its
// start, and marks its element and what happens to it. Resolves to the two windows' handles.
async function presentVideoThenDeck(driver) {
  for (const title of [STEP_BACK_VIDEO, STEP_BACK_NEXT]) {
    await openItem(driver, title);
    await driver.exec(
      `[...document.querySelectorAll(".watch__actions button")]
         .find((b) => b.textContent.trim() === "Queue").click();`,
    );
  }
  const main = (await handles(driver))[0];
  await driver.exec(
    `[...document.querySelectorAll(".rail button")].find((b) =>
       (b.getAttribute("aria-label") ?? b.textContent).includes("Run of show")).click();`,
  );
  await until(
    driver,
    `const b = [...document.querySelectorAll("main button")]
       .find((b) => b.textContent === "Present this run of show");
     if (!b || b.disabled) return false;
     b.click();
     return true;`,
  );
  const stage = await waitFor(
    "the Stage window",
    async () => (await handles(driver)).find((h) => h !== main) ?? null,
    { timeout: 20_000 },
  );
  await switchTo(driver, stage);
  // Playing, or refused and started by a click, waited for as such rather than for a fixed time.
  const started = await until(
    driver,
    `if (document.querySelector(".stage__refusal") !== null) return "refused";
     const video = document.querySelector(".stage-video video");
     return video !== null && !video.paused && video.currentTime > 0 && "playing";`,
  );
  if (started === "refused") await click(driver, ".stage-video");
  return { main, stage };
}

// In the Stage page: the video from its start, and what happens to it and to the layers from now.
function watchStage(driver) {
  return driver.exec(
    `const video = document.querySelector(".stage-video video");
     // Sought while paused, and judged by its clock: in this engine a seek into the last instants
     // of a playing video can be lost to its end, and a play() begun near the end may never
     // answer though the video plays on.
     video.pause();
     video.currentTime = 0;
     await Promise.race([
       new Promise((r) => video.addEventListener("seeked", r, { once: true })),
       new Promise((r) => setTimeout(r, 10000)),
     ]);
     let refused = null;
     video.play().catch((failure) => (refused = String(failure)));
     const moving = () => !video.paused && video.currentTime > 0.05;
     const end = Date.now() + 30000;
     while (!moving() && refused === null && Date.now() < end) {
       await new Promise((r) => setTimeout(r, 10));
     }
     if (!moving()) {
       throw new Error(\`the video did not start again (\${refused ?? "not in 30 s"}): \` +
         \`readyState \${video.readyState}, networkState \${video.networkState}, \` +
         \`time \${video.currentTime}, ended \${video.ended}, error \${video.error?.code ?? "none"}, \` +
         \`page \${document.visibilityState}\`);
     }
     const seen = [];
     window.__stepBack = { video, seen };
     // Read when the page pauses it, not from its events: on a busy machine the events of Next and
     // Previous may all come after both, when the sound is back on. Wrapped once, for every try.
     if (!Object.hasOwn(video, "pause")) {
       const pause = video.pause.bind(video);
       video.pause = () => {
         window.__stepBack.seen.push("pause" + (video.muted ? " muted" : ""));
         pause();
       };
     }
     const stage = document.querySelector(".stage--on");
     new MutationObserver(() => {
       if (stage.querySelector(".stage__layer .deck") !== null && !seen.includes("deck beneath")) {
         seen.push("deck beneath");
       }
     }).observe(stage, { childList: true, subtree: true });`,
  );
}

// Next to the deck and straight back while the deck gets ready, with the cockpit over the Stage:
// the video must play on with its sound, and the Stage be raised on it as soon as it tells so.
async function stepBack(driver, windows) {
  const [stageWindow] = await waitFor(
    "the Stage window on screen",
    () => windowsNamed(`${STAGE_TITLE} — app loaded`).then((w) => w.length > 0 && w),
    { timeout: 20_000 },
  );
  const [cockpit] = await windowsNamed("Halvex Presenter");
  let seen;
  let raisedMs;
  // The deck must be asked for on the Stage before Previous comes; on a busy machine the Stage may
  // take both moves in one render, so the pause before Previous grows until it saw the deck.
  for (const pauseMs of [30, 90, 200]) {
    // Started while the Stage is in view: the engine holds back a play() in a wholly covered window
    // whose video is silent until the window is shown again.
    await switchTo(driver, windows.stage);
    await watchStage(driver);
    // The cockpit over the Stage, as on one screen: the move's raise is what brings it back.
    await run("xdotool", ["windowactivate", "--sync", cockpit]);
    await waitFor("the cockpit on top", async () => (await topWindow()) === cockpit, {
      timeout: 20_000,
    });
    await switchTo(driver, windows.main);
    await driver.exec(
      `window.__arrived = [];
       window.__arrivedAt = [];
       window.__listening ??= window.__HALVEX_IPC__.listen("stage-state", (state) =>
         window.__arrived.push(state.title) && window.__arrivedAt.push(performance.now()));
       await window.__listening;
       const press = (text) => [...document.querySelectorAll(".cockpit__controls button")]
         .find((b) => b.textContent.includes(text)).click();
       press("Next");
       const end = Date.now() + 20000;
       while (!window.__arrived.includes(arg.next) && Date.now() < end) {
         await new Promise((r) => setTimeout(r, 5));
       }
       await new Promise((r) => setTimeout(r, arg.pauseMs));
       press("Prev");
       window.__backAt = performance.now();`,
      { next: STEP_BACK_NEXT, pauseMs },
    );
    const back = Date.now();
    await waitFor("the Stage raised", async () => (await topWindow()) === stageWindow, {
      timeout: 20_000,
      interval: 20,
    });
    raisedMs = Date.now() - back;
    await switchTo(driver, windows.stage);
    seen = await driver.exec(
      `const { video, seen } = window.__stepBack;
       return { same: document.querySelector(".stage-video video") === video, seen,
         time: video.currentTime };`,
    );
    if (seen.seen.includes("deck beneath")) break;
  }
  console.log(`     stepped back: the Stage raised ${raisedMs} ms after Previous`);
  // The deck came beneath the video, which fell silent and still, and stayed on screen.
  expect(
    seen.same && seen.seen.includes("deck beneath") && seen.seen.includes("pause muted"),
    JSON.stringify(seen),
  );
  const playing = await until(
    driver,
    `const { video } = window.__stepBack;
     return !video.paused && !video.muted && video.currentTime > arg + 0.3 && video.currentTime;`,
    seen.time,
  );
  console.log(
    `     the video left at ${seen.time.toFixed(2)} s, playing at ${playing.toFixed(2)} s with its sound`,
  );
  // The raise came on the Stage's word that the video is on screen again (the echo of the
  // cockpit's own send is the first of the two).
  await switchTo(driver, windows.main);
  const toldMs = await until(
    driver,
    `const from = window.__arrived.indexOf(arg);
     const told = window.__arrived.map((title, i) => i > from && title === "${STEP_BACK_VIDEO}" && i)
       .filter((i) => i !== false);
     return told.length >= 2 && String(Math.round(window.__arrivedAt[told[1]] - window.__backAt));`,
    STEP_BACK_NEXT,
  ).catch((failure) => {
    throw new Error(`the Stage never told the video shown again: ${failure.message}`);
  });
  console.log(`     the Stage told the video shown ${toldMs} ms after Previous`);
}

// ----- the program without automation: real clicks, and what the screen shows

// The bottom left of the full-screen Stage, where the video's clock and scrub bar are.
const VIDEO_CONTROLS = { x: 0, y: 1000, width: 600, height: 80 };

// The pixels of a screen area as it looks now (null when nothing could be grabbed).
function grabScreen({ x, y, width, height }) {
  return new Promise((resolve) => {
    const child = spawn("ffmpeg", [
      ...["-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0"],
      ...["-video_size", `${width}x${height}`, "-i", `${process.env.DISPLAY}+${x},${y}`],
      ...["-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
    ]);
    const chunks = [];
    child.stdout.on("data", (chunk) => chunks.push(chunk));
    child.on("error", () => resolve(null));
    child.on("exit", () => {
      const frame = Buffer.concat(chunks);
      resolve(frame.length === width * height * 3 ? frame : null);
    });
  });
}

// Share of colour values that differ by more than a little between two grabs of one area (all of
// them when one grab failed).
function changed(a, b) {
  if (a === null || b === null) return 1;
  let differing = 0;
  for (let i = 0; i < a.length; i += 1) if (Math.abs(a[i] - b[i]) > 24) differing += 1;
  return differing / a.length;
}

async function windowOrigin(id) {
  const { stdout } = await run("xdotool", ["getwindowgeometry", "--shell", id]);
  return { x: Number(/X=(\d+)/.exec(stdout)?.[1]), y: Number(/Y=(\d+)/.exec(stdout)?.[1]) };
}

// A small area of the screen around a point of the window, as it looks now.
async function spotPixels(windowId, { x, y }) {
  const origin = await windowOrigin(windowId);
  return grabScreen({
    x: origin.x + x - 32,
    y: origin.y + y - 12,
    width: 64,
    height: 24,
  });
}

// A real click through the window system at a point of the window.
async function clickAt(windowId, { x, y }) {
  await run("xdotool", ["mousemove", "--window", windowId, String(x), String(y), "click", "1"]);
}

// The centre of the first element matched that holds `text`, in the window's own pixels.
function centreOf(driver, selector, text) {
  return driver.exec(
    `const el = [...document.querySelectorAll(arg.selector)].find((e) => e.textContent.includes(arg.text));
     if (!el) throw new Error("nothing at " + arg.selector);
     const r = el.getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    { selector, text },
  );
}

// What the automated session learnt: where the video's card and its Present button are and how
// both look, and how the Stage's video controls look at the video's start and at its end.
async function learnFromAutomation(driver, mainWindow, title) {
  const windows = await present(driver, title);
  await switchTo(driver, windows.stage);
  // Its start and its end, whether or not it started.
  await until(driver, `return document.querySelector(".stage-video video")?.readyState >= 1;`);
  await driver.exec(`const video = document.querySelector(".stage-video video");
    video.pause();
    video.currentTime = 0;`);
  await until(
    driver,
    `const video = document.querySelector(".stage-video video");
     return video.paused && !video.seeking && video.currentTime === 0;`,
  );
  const startLook = await stillLook(() => grabScreen(VIDEO_CONTROLS));
  await driver.exec(`const video = document.querySelector(".stage-video video");
    video.currentTime = video.duration;`);
  await until(driver, `return document.querySelector(".stage-video video").ended;`);
  const endLook = await stillLook(() => grabScreen(VIDEO_CONTROLS));
  await stopPresenting(driver, windows.main);
  await openItem(driver, title);
  // Each look is taken once the page has what a click needs: Present enabled, the card's cover.
  await until(
    driver,
    `const b = [...document.querySelectorAll(".watch__actions button")].find((b) => b.textContent.includes("Present"));
     return b && !b.disabled;`,
  );
  const presentButton = await centreOf(driver, ".watch__actions button", "Present");
  const presentLook = await stillLook(() => spotPixels(mainWindow, presentButton));
  await driver.exec(`document.querySelector(".watch__back").click();`);
  await until(
    driver,
    `const card = [...document.querySelectorAll(".media-card")].find((c) => c.textContent.includes(arg));
     const cover = card?.querySelector("img");
     return cover?.complete && cover.naturalWidth > 0;`,
    title,
  );
  const card = await centreOf(driver, ".media-card", title);
  const cardLook = await stillLook(() => spotPixels(mainWindow, card));
  return { presentButton, presentLook, card, cardLook, startLook, endLook };
}

// What `grab` gives once the screen has caught up with the page and holds still: two grabs half a
// second apart alike.
async function stillLook(grab) {
  let look = await grab();
  await waitFor(
    "the screen to hold still",
    async () => {
      const before = look;
      look = await grab();
      return changed(before, look) === 0;
    },
    { timeout: 30_000, interval: 500 },
  );
  return look;
}

// Waits until the area around a point of the window looks as it did in the automated session.
function untilLooks(what, windowId, spot, look, timeout) {
  return waitFor(what, async () => changed(await spotPixels(windowId, spot), look) < 0.05, {
    timeout,
    interval: 500,
  });
}

async function main() {
  const server = await startDevServer(PORT);
  defer(() => server.stop());
  const dir = join(WORK, "media");
  mkdirSync(join(dir, "home"), { recursive: true });
  const driver = await Driver.start(programEnv(dir));
  defer(() => driver.stop());
  await driver.newSession(writeLauncher(dir, BIN), ["--automation"]);
  // The page scripts below wait for themselves; the driver's own limit must not cut them short.
  await driver.call("POST", `/session/${driver.session}/timeouts`, { script: 180_000 });

  await until(driver, `return !!document.querySelector("input[type=email]");`, null, 60_000);
  await driver.signIn(REP);
  await until(driver, `return document.body.textContent.includes("All work");`, null, 120_000);

  let windows;
  await check(
    "a demo deck is drawn on the Stage window from the asset server by the module worker",
    async () => {
      windows = await present(driver, "Immersive Portfolio Overview");
      await switchTo(driver, windows.stage);
      await until(
        driver,
        `return document.querySelector('.deck__slot[data-page="1"] canvas')?.width > 0;`,
        null,
        40_000,
      );
      const seen = await driver.exec(
        `return {
         stage: window.__HALVEX_STAGE__ === true,
         deckError: document.querySelector(".deck--error")?.textContent ?? null,
         worker: performance.getEntriesByType("resource").map((e) => e.name)
           .filter((n) => /pdf\\.worker/.test(n)),
         pages: document.querySelectorAll(".deck__slot").length,
         scrollbar: getComputedStyle(document.querySelector(".deck__column")).scrollbarWidth,
         scrollbarTakes: document.querySelector(".deck__column").offsetWidth
           - document.querySelector(".deck__column").clientWidth,
       };`,
      );
      expect(seen.stage && seen.deckError === null, JSON.stringify(seen));
      // The client sees nothing but the asset.
      expect(seen.scrollbar === "none" && seen.scrollbarTakes === 0, JSON.stringify(seen));
      expect(seen.pages === 6, `${seen.pages} page slots`);
    },
  );

  // Compositing on Mesa's software rasteriser made a cockpit key reach the Stage's pixels about
  // twice as late as drawing on the processor; with a graphics device WebKit keeps its own way.
  await check("without a graphics device both windows draw without compositing", async () => {
    const gpu = hasRenderNode();
    for (const handle of [windows.main, windows.stage]) {
      await switchTo(driver, handle);
      const composited = await driver.exec(`return matchMedia("(-webkit-transform-3d)").matches;`);
      expect(composited === gpu, `compositing ${composited} with${gpu ? "" : "out"} a render node`);
    }
  });

  await check("page turns from the cockpit reach the Stage window", async () => {
    await switchTo(driver, windows.main);
    await until(
      driver,
      `return document.querySelector(".cockpit__page")?.textContent === "1 / 6";`,
    );
    await pressButton(driver, "Page ›", ".cockpit__pager");
    await until(
      driver,
      `return document.querySelector(".cockpit__page")?.textContent === "2 / 6";`,
    );
    await switchTo(driver, windows.stage);
    await until(
      driver,
      `const column = document.querySelector(".deck__column");
       const slot = document.querySelector('.deck__slot[data-page="2"]');
       return Math.abs(column.scrollTop - slot.offsetTop) < 1
         && slot.querySelector("canvas").width > 0;`,
    );
  });

  await check(
    "on a 16:10 Stage a deck shows its page alone, and its buttons and the watermark cover none of it",
    async () => {
      await switchTo(driver, windows.stage);
      const [stageWindow] = await windowsNamed(`${STAGE_TITLE} — app loaded`);
      expect(stageWindow, "no Stage window");
      const inner = { width: 1600, height: 1000 };
      await driver.invoke("stage_set_fullscreen", { fullscreen: false });
      await until(driver, `return window.innerWidth < screen.width;`);
      // The page drawn again at the new size, and the column parked on it. Leaving full screen
      // restores the window's earlier size in its own time: the size is asked for until it holds.
      let seen = null;
      await waitFor(
        "the Stage at 1600×1000 with its page drawn",
        async () => {
          seen = await driver.exec(
            `const column = document.querySelector(".deck__column");
             const slot = document.querySelector('.deck__slot[data-page="2"]');
             const frame = slot.querySelector(".deck__page");
             const canvas = frame.querySelector("canvas");
             const sized = window.innerWidth === arg.width && window.innerHeight === arg.height;
             if (!sized) return { sized };
             if (column.clientWidth !== arg.width || column.clientHeight !== arg.height) return { sized };
             if (Math.abs(column.scrollTop - slot.offsetTop) >= 1) return { sized };
             // Drawn at the frame's width (a float's rounding may cost the last pixel).
             const ratio = Math.min(devicePixelRatio, 2);
             if (Math.abs(canvas.width - frame.clientWidth * ratio) > ratio) return { sized };
             // Laid out for this size: centred in the column. On a busy machine the page may still
             // have the box of a size the window passed through, drawn and parked as such.
             const p = frame.getBoundingClientRect();
             const c = column.getBoundingClientRect();
             const off = (a, b) => Math.abs(a - b) > 2;
             if (off(p.left - c.left, c.right - p.right) || off(p.top - c.top, c.bottom - p.bottom)) {
               return { sized };
             }
             const box = (el) => el.getBoundingClientRect().toJSON();
             return {
               sized,
               page: box(frame),
               covers: [...document.querySelectorAll(".deck__step, .stage__watermark")].map(box),
             };`,
            inner,
          );
          if (!seen.sized) {
            await run("xdotool", ["windowsize", stageWindow, inner.width, inner.height]);
            await run("xdotool", ["windowmove", stageWindow, 0, 0]);
          }
          return seen.page !== undefined;
        },
        { timeout: 30_000, interval: 500 },
      );
      const meets = (a, b) =>
        a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      expect(seen.covers.length === 3, `${seen.covers.length} buttons and watermarks`);
      const covering = seen.covers.filter((cover) => meets(cover, seen.page));
      // Below the page, on the screen: black, not the top of the next page. Where the window's content starts on the screen, past the window manager's frame.
      const { stdout: info } = await run("xwininfo", ["-id", stageWindow]);
      const origin = {
        x: Number(/Absolute upper-left X: +(-?\d+)/.exec(info)?.[1]),
        y: Number(/Absolute upper-left Y: +(-?\d+)/.exec(info)?.[1]),
      };
      const below = Math.ceil(seen.page.bottom) + 2;
      const band = {
        x: origin.x + 100,
        y: origin.y + below,
        width: inner.width - 200,
        height: inner.height - below - 4,
      };
      // The screen may lag a frame behind the page: waited for, up to a deadline.
      let lit = null;
      let rows = new Set();
      await waitFor(
        "black below the page",
        async () => {
          const pixels = await grabScreen(band);
          if (pixels === null) return false;
          lit = 0;
          rows = new Set();
          for (let i = 0; i < pixels.length; i += 3) {
            if (Math.max(pixels[i], pixels[i + 1], pixels[i + 2]) <= 24) continue;
            lit += 1;
            rows.add(Math.floor(i / 3 / band.width));
          }
          return lit === 0;
        },
        { timeout: 60_000, interval: 250 },
      ).catch(() => undefined);
      await driver.invoke("stage_set_fullscreen", { fullscreen: true });
      await until(driver, `return window.innerWidth === screen.width;`);
      expect(
        lit === 0,
        `${lit} of ${band.width * band.height} pixels lit in the ${band.height} px below the page ` +
          `(rows ${[...rows].slice(0, 8)}…, page ${JSON.stringify(seen.page)}, window at ${JSON.stringify(origin)})`,
      );
      expect(
        covering.length === 0,
        `${covering.map((cover) => JSON.stringify(cover)).join(", ")} cover the page ${JSON.stringify(seen.page)}`,
      );
    },
  );

  await check("a deck link opens the linked-video player for the server's clip", async () => {
    await switchTo(driver, windows.stage);
    await until(
      driver,
      `return document.querySelector('.deck__slot[data-page="2"] .deck__link') !== null;`,
    );
    const label = await driver.exec(
      `return document.querySelector('.deck__slot[data-page="2"] .deck__link').getAttribute("aria-label");`,
    );
    expect(label === "Open localhost link", label);
    await click(driver, '.deck__slot[data-page="2"] .deck__link');
    const opened = await until(
      driver,
      `const player = document.querySelector(".linked-player");
       return player && { kind: player.dataset.kind, label: player.querySelector(".linked-player__label").textContent };`,
    );
    expect(opened.kind === "file" && opened.label === "localhost", JSON.stringify(opened));
    await click(driver, ".linked-player__close");
    await until(driver, `return document.querySelector(".linked-player") === null;`);
    await stopPresenting(driver, windows.main);
  });

  await check(
    "the harbour flythrough's H.264 proxy plays on the Stage and its scrub bar moves",
    async () => {
      windows = await present(driver, "Harbour District Flythrough");
      await switchTo(driver, windows.stage);
      const src = await until(
        driver,
        `return document.querySelector(".stage-video video")?.currentSrc;`,
      );
      expect(/^http:\/\/127\.0\.0\.1:\d+\//.test(src), `not from the asset server: ${src}`);
      await expectPlaying(driver);
      await stopPresenting(driver, windows.main);
    },
  );

  await check("a WebM video plays on the Stage and its scrub bar moves", async () => {
    windows = await present(driver, "Stadium Night Activation");
    await switchTo(driver, windows.stage);
    await expectPlaying(driver);
    await stopPresenting(driver, windows.main);
  });
  await check(
    "a video stepped back to before the next item took the stage plays on with its sound, and the Stage is raised on it without waiting",
    async () => {
      await switchTo(driver, (await handles(driver))[0]);
      windows = await presentVideoThenDeck(driver);
      try {
        await stepBack(driver, windows);
      } finally {
        await stopPresenting(driver, windows.main);
      }
    },
  );
  await check(
    "without automation, a video presented by real clicks starts on the Stage by itself",
    async () => {
      await switchTo(driver, (await handles(driver))[0]);
      const [mainWindow] = await windowsNamed("Halvex Presenter");
      const title = "Harbour District Flythrough";
      const learnt = await learnFromAutomation(driver, mainWindow, title);
      await driver.stop();
      // The same account, data and keyring: the program opens on the library by itself.
      const app = spawn(BIN, [], { env: programEnv(dir), stdio: "ignore" });
      const exited = new Promise((resolve) => app.once("exit", resolve));
      defer(async () => {
        app.kill("SIGTERM");
        await exited;
      });
      const [main] = await waitFor(
        "the main window",
        () => windowsNamed("Halvex Presenter").then((w) => w.length === 1 && w),
        { timeout: 60_000 },
      );
      await untilLooks("the library", main, learnt.card, learnt.cardLook, 90_000);
      await clickAt(main, learnt.card);
      await untilLooks("the item page", main, learnt.presentButton, learnt.presentLook, 60_000);
      await clickAt(main, learnt.presentButton);
      await waitFor(
        "the Stage window after the click on Present",
        async () => (await windowsNamed(`${STAGE_TITLE} — app loaded`)).length === 1,
        { timeout: 60_000 },
      );
      // A refused video stays at 0:00; a started one plays on towards its end (4 s), so its clock
      // and scrub bar come to look more like its end under automation than its start. (Where a
      // busy machine ends it on its last frame, the clock may stop a second short of the end.)
      let from = { start: 1, end: 1 };
      await waitFor(
        "the video to play on the Stage",
        async () => {
          const now = await grabScreen(VIDEO_CONTROLS);
          from = { start: changed(now, learnt.startLook), end: changed(now, learnt.endLook) };
          return from.end < from.start && from.end < 0.05;
        },
        { timeout: 120_000, interval: 1000 },
      ).catch(() => {
        const share = (part) => `${(part * 100).toFixed(1)}%`;
        throw new Error(
          `the video on the Stage never played on: its controls differ ${share(from.start)} from its start and ${share(from.end)} from its end`,
        );
      });
    },
  );
  await sleep(200);
}

await runSuite("e2e-desktop-media", main);
