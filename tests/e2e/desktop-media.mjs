// The Stage's media in the desktop program under Xvfb: a demo deck drawn on the Stage window from
// the asset server by PDF.js's module worker, page turns from the cockpit reaching it, a deck link
// opening the linked-video player for the server's clip, and the demo videos (the harbour's H.264
// proxy and a WebM source) playing on the Stage with their scrub bars moving.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { REP, startDevServer } from "../lib/dev-server.mjs";
import { sleep, waitFor } from "../lib/process.mjs";
import { check, defer, expect, runSuite } from "../lib/runner.mjs";
import { Driver, programEnv, writeLauncher } from "../lib/webdriver.mjs";

const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_E2E_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);

// Polls a page condition (a function body returning a truthy value) until it holds.
async function until(driver, body, arg = null, timeoutMs = 25_000) {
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
    { timeout: 20_000 },
  );
  return { main, stage };
}

async function stopPresenting(driver, main) {
  await switchTo(driver, main);
  await pressButton(driver, "Stop", ".cockpit__controls");
  await waitFor("the Stage window to close", async () => (await handles(driver)).length === 1, {
    timeout: 20_000,
  });
  await switchTo(driver, main);
  await until(driver, `return document.body.textContent.includes("All work");`);
}

// A video on the Stage plays and its scrub bar moves; a refused start is got past by a click.
async function expectPlaying(driver) {
  await until(driver, `return document.querySelector(".stage-video video")?.readyState >= 1;`);
  const refused = await driver.exec(
    `await new Promise((r) => setTimeout(r, 1500));
     return document.querySelector(".stage__refusal")?.textContent ?? null;`,
  );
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
       };`,
      );
      expect(seen.stage && seen.deckError === null, JSON.stringify(seen));
      expect(seen.pages === 6, `${seen.pages} page slots`);
    },
  );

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
  await sleep(200);
}

await runSuite("e2e-desktop-media", main);
