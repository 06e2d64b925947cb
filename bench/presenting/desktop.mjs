// Time from a cockpit key press to the Stage window painting the next slot, in the desktop
// program. Run by bench/presenting/desktop.sh inside Xvfb with a window manager.
import { loadavg } from "node:os";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { REP, startDevServer } from "../../tests/lib/dev-server.mjs";
import { run, sleep, waitFor } from "../../tests/lib/process.mjs";
import { Driver, programEnv, writeLauncher } from "../../tests/lib/webdriver.mjs";
import { IMAGES, KEY_PROBE, PAINT_PROBE, ROUNDS, TARGET_MS, summary } from "./probes.mjs";

const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_BENCH_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);

const click = (driver, text, scope) =>
  driver.exec(
    `const button = [...document.querySelector(arg.scope).querySelectorAll("button")].find(
       (b) => (b.getAttribute("aria-label") ?? b.textContent).includes(arg.text));
     if (!button) throw new Error("no button " + arg.text);
     button.click();`,
    { text, scope },
  );

const until = (driver, what, script) =>
  waitFor(what, () => driver.exec(script), { timeout: 180_000, interval: 200 });

const server = await startDevServer(PORT);
mkdirSync(join(WORK, "home"), { recursive: true });
const driver = await Driver.start(programEnv(WORK));
try {
  await driver.newSession(writeLauncher(WORK, BIN), ["--automation"]);
  await until(
    driver,
    "the sign-in screen",
    `return !!document.querySelector("input[type=email]");`,
  );
  await driver.signIn(REP);
  await until(driver, "the library", `return document.body.textContent.includes("All work");`);
  for (const title of IMAGES) {
    await click(driver, "Images", ".rail");
    await until(driver, title, `return !!document.querySelector('[aria-label="${title}"]');`);
    await click(driver, title, "main");
    await until(driver, "its page", `return !!document.querySelector(".watch__actions");`);
    await click(driver, "Queue", ".watch__actions");
  }
  await click(driver, "Run of show", ".rail");
  await click(driver, "Present this run of show", "main");
  await until(driver, "the cockpit", `return !!document.querySelector(".cockpit");`);
  await driver.exec(KEY_PROBE);

  // The Stage window is a browsing context of the same session.
  const main = await driver.call("GET", `/session/${driver.session}/window`);
  const stage = await waitFor("the Stage window's context", async () => {
    const handles = await driver.call("GET", `/session/${driver.session}/window/handles`);
    return handles.find((h) => h !== main);
  });
  const use = (handle) => driver.call("POST", `/session/${driver.session}/window`, { handle });
  await use(stage);
  await until(driver, "the picture on stage", `return !!document.querySelector(".stage--on img");`);
  await driver.exec(PAINT_PROBE);
  await use(main);

  // Keys go to the cockpit: the main window has the keyboard (the Stage took it only when it opened).
  const [mainId] = (
    await run("xdotool", ["search", "--onlyvisible", "--name", "^Halvex Presenter$"])
  ).stdout
    .split("\n")
    .filter(Boolean);
  await run("xdotool", ["windowactivate", "--sync", mainId]);
  for (let round = 0; round < ROUNDS; round += 1) {
    await run("xdotool", ["key", round % 2 === 0 ? "Right" : "Left"]);
    await sleep(400);
  }
  const keys = await driver.exec("return window.__keys;");
  await use(stage);
  const paints = await driver.exec("return window.__paints;");
  await use(main);
  // The first paint is the slot Present opened; each later one answers one key.
  const answered = paints.slice(1);
  if (keys.length !== ROUNDS || answered.length !== ROUNDS) {
    throw new Error(`${keys.length} keys and ${answered.length} paints for ${ROUNDS} presses`);
  }
  const samples = keys.map((key, i) => answered[i] - key);
  const result = {
    build: "desktop (WebKitGTK under Xvfb)",
    targetMs: TARGET_MS,
    ...summary(samples),
  };
  console.log(JSON.stringify(result, null, 2));
} finally {
  await driver.stop();
  await server.stop();
}
