// Time from a cockpit key press to the Stage window painting the next slot, in the desktop
// program. Run by bench/presenting/desktop.sh inside Xvfb with a window manager.
import { loadavg } from "node:os";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { REP, startDevServer } from "../../tests/lib/dev-server.mjs";
import { run, sleep } from "../../tests/lib/process.mjs";
import { Driver, programEnv, writeLauncher } from "../../tests/lib/webdriver.mjs";
import { present, queue, until } from "./drive.mjs";
import { IMAGES, KEY_PROBE, PAINT_PROBE, ROUNDS, TARGET_MS, summary } from "./probes.mjs";

const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_BENCH_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);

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
  for (const title of IMAGES) await queue(driver, "Images", title);
  const { main, stage, use } = await present(driver);
  await driver.exec(KEY_PROBE);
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
