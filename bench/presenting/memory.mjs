// Memory of the desktop program (every process: the program and its web processes, PSS) against a
// minimal WebKitGTK window signed in on the same built page, then while presenting the whole
// catalogue as one run of show (videos, pictures and decks) cycle after cycle: each cycle steps
// forward through every item and deck page with the cockpit's arrow key, then back to the first
// item. Run by memory.sh inside Xvfb with a window manager. CYCLES (default 8), DWELL_MS per step
// (default 1200), RESULTS (the JSON file written, default memory-results.json beside this file).
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { REP, serveStatic, startDevServer } from "../../tests/lib/dev-server.mjs";
import { run, sleep, waitFor } from "../../tests/lib/process.mjs";
import { Driver, programEnv, writeLauncher } from "../../tests/lib/webdriver.mjs";

const BIN = process.env.HALVEX_PRESENTER_BIN;
const MINIMAL = process.env.HALVEX_MINIMAL_BIN;
const DIST = process.env.HALVEX_DIST_DIR;
const WORK = process.env.HALVEX_BENCH_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);
const CYCLES = Number(process.env.CYCLES ?? 8);
const DWELL_MS = Number(process.env.DWELL_MS ?? 1200);
const RESULTS =
  process.env.RESULTS ?? join(dirname(fileURLToPath(import.meta.url)), "memory-results.json");
const log = (line) => console.error(`[bench] ${line}`);
const load = () => loadavg().map((l) => Math.round(l * 10) / 10);

/** PSS in MiB of each process in the tree under `root`. */
function treePss(root) {
  const parent = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // gone
    }
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) if (p === root) return true;
    return false;
  };
  const processes = [];
  for (const pid of parent.keys()) {
    if (!inTree(pid)) continue;
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const kib = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      processes.push({ pid, name, mib: kib / 1024 });
    } catch {
      // gone or a kernel thread
    }
  }
  const total = processes.reduce((sum, p) => sum + p.mib, 0);
  return { total, processes: processes.sort((a, b) => b.mib - a.mib) };
}

/** The median of five samples a second apart, once the tree has been still for `settleMs`. */
async function settled(root, settleMs = 10_000) {
  await sleep(settleMs);
  const samples = [];
  for (let i = 0; i < 5; i += 1) {
    samples.push(treePss(root));
    await sleep(1000);
  }
  samples.sort((a, b) => a.total - b.total);
  return samples[2];
}

const round = (mib) => Math.round(mib);
const describe = (pss) =>
  `${round(pss.total)} MiB (${pss.processes
    .filter((p) => p.mib >= 1)
    .map((p) => `${p.name} ${round(p.mib)}`)
    .join(", ")})`;

/**
 * Names the program's processes: the host, the network process, the main window's web process
 * (the largest before presenting), the Stage's (the largest web process that came with it), and
 * the rest together.
 */
function roles(pss, host, mainWeb, stageWeb) {
  const out = { total: round(pss.total), host: 0, main: 0, stage: 0, network: 0, other: 0 };
  for (const p of pss.processes) {
    const role =
      p.pid === host
        ? "host"
        : p.pid === mainWeb
          ? "main"
          : p.pid === stageWeb
            ? "stage"
            : p.name.startsWith("WebKitNetwork")
              ? "network"
              : "other";
    out[role] += p.mib;
  }
  for (const key of ["host", "main", "stage", "network", "other"]) out[key] = round(out[key]);
  return out;
}

const webProcesses = (pss) => pss.processes.filter((p) => p.name.startsWith("WebKitWebProc"));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const until = (driver, what, script) =>
  waitFor(what, () => driver.exec(script, null, 120_000), { timeout: 300_000, interval: 250 });
const LIBRARY = `return document.body.textContent.includes("All work");`;

// The minimal window, signed in on the same built page and showing the library.
const page = await serveStatic(DIST);
const server = await startDevServer(PORT);
let minimalPss;
{
  mkdirSync(join(WORK, "minimal-session", "home"), { recursive: true });
  const driver = await Driver.start(programEnv(join(WORK, "minimal-session")));
  try {
    await driver.newSession(MINIMAL, ["--automation"]);
    await driver.call("POST", `/session/${driver.session}/url`, {
      url: `${page.origin}/index.html`,
    });
    await until(
      driver,
      "the sign-in screen",
      `return !!document.querySelector("input[type=email]");`,
    );
    await driver.signIn(REP);
    await until(driver, "the library", LIBRARY);
    const pid = Number(
      (await run("pgrep", ["-n", "-f", `^${MINIMAL} --automation`])).stdout.trim(),
    );
    minimalPss = await settled(pid, 20_000);
    log(`minimal window signed in ${describe(minimalPss)}`);
  } finally {
    await driver.stop();
    await page.close();
  }
}

mkdirSync(join(WORK, "home"), { recursive: true });
const driver = await Driver.start(programEnv(WORK));
const click = (text, scope) =>
  driver.exec(
    `const button = [...document.querySelector(arg.scope).querySelectorAll("button")].find(
       (b) => [b.getAttribute("aria-label"), b.getAttribute("title"), b.textContent].some(
         (name) => name?.includes(arg.text)));
     if (!button) throw new Error("no button " + arg.text);
     button.click();`,
    { text, scope },
    120_000,
  );
try {
  await driver.newSession(writeLauncher(WORK, BIN, { record: true }), ["--automation"]);
  await until(
    driver,
    "the sign-in screen",
    `return !!document.querySelector("input[type=email]");`,
  );
  const pid = Number(readFileSync(join(WORK, "pid"), "utf8"));
  await driver.signIn(REP);
  log("signed in; waiting for the library");
  await until(driver, "the library", LIBRARY);
  // Every item on this laptop before any is shown, so the cycles show files, not downloads; a
  // catalogue that never says so is measured after two minutes all the same.
  log("waiting for the local copies");
  await waitFor(
    "the local copies",
    () =>
      driver.exec(
        `return document.body.innerHTML.includes("Everything in the catalogue is here");`,
        null,
        120_000,
      ),
    { timeout: 120_000, interval: 1000 },
  ).catch(() => log("the mirror did not say it was done; measuring anyway"));
  const signedIn = await settled(pid, 20_000);
  log(`program signed in ${describe(signedIn)}`);
  const mainWeb = webProcesses(signedIn)[0]?.pid;
  const before = new Set(webProcesses(signedIn).map((p) => p.pid));

  // The demo run of show: everything the library shows, in its order.
  await click("All work", ".rail");
  await until(driver, "the library", LIBRARY);
  await click("Add everything shown to your run of show", "main");
  await click("Run of show", ".rail");
  await click("Present this run of show", "main");
  await until(driver, "the cockpit", `return !!document.querySelector(".cockpit");`);
  const [mainId] = (
    await run("xdotool", ["search", "--onlyvisible", "--name", "^Halvex Presenter$"])
  ).stdout
    .split("\n")
    .filter(Boolean);
  const where = () =>
    driver.exec(
      `return [".cockpit__title", ".cockpit__page"]
         .map((s) => document.querySelector(s)?.textContent ?? "").join(" · ");`,
    );
  // Keys go to the cockpit: the main window keeps the keyboard once it has it.
  const activate = () => run("xdotool", ["windowactivate", "--sync", mainId]);
  const press = (key) => run("xdotool", ["key", key]);
  const first = await where();
  await sleep(DWELL_MS);
  const presenting = await settled(pid, 5000);
  const stageWeb = webProcesses(presenting).find((p) => !before.has(p.pid))?.pid;
  const name = (pss) => roles(pss, pid, mainWeb, stageWeb);
  log(`presenting ${first}: ${describe(presenting)}`);

  const cycles = [];
  const perStep = [];
  for (let cycle = 0; cycle < CYCLES; cycle += 1) {
    const began = Date.now();
    const steps = [];
    let at = first;
    await activate();
    // The end is two presses in a row that change nothing: on a loaded machine one may be late.
    for (let step = 0, still = 0; step < 200 && still < 2; step += 1) {
      await press("Right");
      await sleep(DWELL_MS);
      const now = await where();
      if (now === at) {
        still += 1;
        continue;
      }
      still = 0;
      at = now;
      steps.push({ at: now, ...name(treePss(pid)) });
    }
    // Back to the first item, one item at a time, looking only once it should be there.
    const titles = new Set([first.split(" · ")[0], ...steps.map((s) => s.at.split(" · ")[0])]);
    await activate();
    for (let i = 1; i < titles.size; i += 1) {
      await press("shift+Left");
      await sleep(300);
    }
    for (let step = 0; step < 100 && (await where()) !== first; step += 1) {
      await press("shift+Left");
      await sleep(300);
    }
    perStep.push(steps);
    cycles.push({ load: load(), ...name(await settled(pid, 2000)) });
    const seconds = Math.round((Date.now() - began) / 1000);
    log(
      `cycle ${cycle + 1} (${steps.length} steps, ${seconds} s): ${JSON.stringify(cycles.at(-1))}`,
    );
  }

  const signedInRoles = name(signedIn);
  const result = {
    date: new Date().toISOString(),
    load: load(),
    cycles: CYCLES,
    dwellMs: DWELL_MS,
    stepsPerCycle: perStep[0].length,
    minimalMiB: round(minimalPss.total),
    signedInMiB: round(signedIn.total),
    signedInOverMinimal: Math.round((signedIn.total / minimalPss.total) * 100) / 100,
    signedIn: signedInRoles,
    presentingFirst: name(presenting),
    afterEachCycle: cycles,
    lastCycleOverFirst: Math.round((cycles.at(-1).total / cycles[0].total) * 100) / 100,
    stageLastOverFirst: Math.round((cycles.at(-1).stage / cycles[0].stage) * 100) / 100,
    // Per cycle, the totals and the Stage's share after each step.
    afterEachStep: perStep.map((steps) => ({
      total: steps.map((s) => s.total),
      stage: steps.map((s) => s.stage),
      medianTotal: median(steps.map((s) => s.total)),
    })),
    steps: perStep[0].map((s) => s.at),
  };
  const text = `${JSON.stringify(result, null, 2)}\n`;
  console.log(text);
  writeFileSync(RESULTS, text);
} finally {
  await driver.stop();
  await server.stop();
}
