// Memory of the desktop program (every process: the program and its web processes, PSS) against a
// minimal WebKitGTK window showing the same built page, then while presenting videos over and
// over: each pass goes forward through the queued videos and back. Run by memory.sh inside Xvfb
// with a window manager; figures in memory-results.json. PASSES (default 4), DWELL_MS per video
// (default 8000).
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
const PASSES = Number(process.env.PASSES ?? 4);
const DWELL_MS = Number(process.env.DWELL_MS ?? 8000);
const log = (line) => console.error(`[bench] ${line}`);

/** PSS in MiB of a process and its descendants, by command name. */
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

// The minimal window, on the same built page (its sign-in screen).
const page = await serveStatic(DIST);
const minimal = spawn(MINIMAL, [`${page.origin}/index.html`], { stdio: "ignore" });
const minimalPss = await settled(minimal.pid);
minimal.kill();
await page.close();
log(`minimal window ${describe(minimalPss)}`);

const server = await startDevServer(PORT);
mkdirSync(join(WORK, "home"), { recursive: true });
const driver = await Driver.start(programEnv(WORK));
const click = (text, scope) =>
  driver.exec(
    `const button = [...document.querySelector(arg.scope).querySelectorAll("button")].find(
       (b) => (b.getAttribute("aria-label") ?? b.textContent).includes(arg.text));
     if (!button) throw new Error("no button " + arg.text);
     button.click();`,
    { text, scope },
    120_000,
  );
const until = (what, script) =>
  waitFor(what, () => driver.exec(script, null, 120_000), { timeout: 300_000, interval: 250 });
try {
  await driver.newSession(writeLauncher(WORK, BIN, { record: true }), ["--automation"]);
  await until("the sign-in screen", `return !!document.querySelector("input[type=email]");`);
  const pid = Number(readFileSync(join(WORK, "pid"), "utf8"));
  const atSignIn = await settled(pid);
  log(`program at sign-in ${describe(atSignIn)}`);
  await driver.signIn(REP);
  log("signed in; waiting for the library");
  await until("the library", `return document.body.textContent.includes("All work");`);
  await click("Video", ".rail");
  await until("the videos", `return !!document.querySelector("main .media-card__open");`);
  const titles = await driver.exec(
    `return [...document.querySelectorAll("main .media-card__open")].map((b) => b.getAttribute("aria-label"));`,
  );
  // Every video on this laptop before any is shown, so the passes show files, not downloads; a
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
  const signedIn = await settled(pid);
  log(`program signed in ${describe(signedIn)}`);
  for (const title of titles) {
    await click("Video", ".rail");
    await until(title, `return !!document.querySelector('[aria-label="${title}"]');`);
    await click(title, "main");
    await until("its page", `return !!document.querySelector(".watch__actions");`);
    await click("Queue", ".watch__actions");
  }
  await click("Run of show", ".rail");
  await click("Present this run of show", "main");
  await until("the cockpit", `return !!document.querySelector(".cockpit");`);
  const [mainId] = (
    await run("xdotool", ["search", "--onlyvisible", "--name", "^Halvex Presenter$"])
  ).stdout
    .split("\n")
    .filter(Boolean);
  const presenting = [await settled(pid, DWELL_MS)];
  log(`presenting, first video ${describe(presenting[0])}`);
  for (let pass = 0; pass < PASSES; pass += 1) {
    for (const key of ["Right", "Left"]) {
      for (let i = 1; i < titles.length; i += 1) {
        await run("xdotool", ["windowactivate", "--sync", mainId]);
        await run("xdotool", ["key", key]);
        await sleep(DWELL_MS);
      }
    }
    presenting.push(await settled(pid, 2000));
    log(`after pass ${pass + 1}: ${describe(presenting.at(-1))}`);
  }
  const totals = presenting.map((p) => round(p.total));
  const result = {
    load: loadavg().map((l) => Math.round(l * 10) / 10),
    minimalMiB: round(minimalPss.total),
    atSignInMiB: round(atSignIn.total),
    signedInMiB: round(signedIn.total),
    signedInOverMinimal: Math.round((signedIn.total / minimalPss.total) * 100) / 100,
    videos: titles.length,
    dwellMs: DWELL_MS,
    presentingMiB: totals,
    lastOverFirst: Math.round((totals.at(-1) / totals[0]) * 100) / 100,
    largestAtEnd: presenting.at(-1).processes.slice(0, 3),
  };
  const text = `${JSON.stringify({ date: new Date().toISOString(), ...result }, null, 2)}\n`;
  console.log(text);
  writeFileSync(join(dirname(fileURLToPath(import.meta.url)), "memory-results.json"), text);
} finally {
  await driver.stop();
  await server.stop();
}
