// The studio's whole upload, before (another tree, /work/baseline by default) and after (this one),
// in Chromium and in the desktop program, in alternating rounds so both see the same load: a small
// clip (the first of a session apart, then the median of four) and a large file, each split into
// its steps. Run by bench/upload/run-side-by-side.sh inside Xvfb; figures in
// results-side-by-side-{MiB}.json.
import { cpSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import http from "node:http";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../../tests/lib/chromium.mjs";
import { startDevServer } from "../../tests/lib/dev-server.mjs";
import { benchPage } from "./desktop-page.mjs";
import { Driver, programEnv, writeLauncher } from "../../tests/lib/webdriver.mjs";
import { benchClip, benchFile, buildPageScript, median, newVideoItem, signInAdmin } from "./common";

const here = dirname(fileURLToPath(import.meta.url));
const MIB = Number(process.argv[2] ?? 256);
const ROUNDS = Number(process.argv[3] ?? 3);
const BEFORE = process.env.HALVEX_BENCH_BEFORE ?? "/work/baseline";
const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_BENCH_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);
const log = (line) => console.error(`[bench] ${line}`);

/** The other tree's page script, built from a copy so nothing is written into that tree. */
async function scriptOf(tree) {
  const copy = mkdtempSync(join(tmpdir(), "halvex-upload-before-"));
  try {
    for (const part of ["src", "packages", "bench"])
      cpSync(join(tree, part), join(copy, part), { recursive: true });
    symlinkSync(join(here, "../../node_modules"), join(copy, "node_modules"));
    return await buildPageScript(copy);
  } finally {
    rmSync(copy, { recursive: true, force: true });
  }
}

/** A fresh desktop program (its own home folder) with `script` on its page. */
async function desktopSession(script, work) {
  const dir = mkdtempSync(join(WORK, "session-"));
  mkdirSync(join(dir, "home"));
  const driver = await Driver.start(programEnv(dir));
  try {
    await driver.newSession(writeLauncher(dir, BIN), ["--automation"]);
    return await work(await benchPage(driver, script));
  } finally {
    await driver.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

/** A fresh headless Chromium with `script` on a page of its own origin. */
async function chromiumSession(script, work, pageOrigin) {
  const chromium = await launchChromium({}, { prefix: "halvex-upload-side-" });
  try {
    const tab = await chromium.context.newPage();
    await tab.goto(pageOrigin);
    await tab.addScriptTag({ content: script });
    return await work({
      call: (name, ...args) =>
        tab.evaluate(([n, a]) => globalThis.UploadBench[n](...a), [name, args]),
      choose: (path) => tab.setInputFiles("input[type=file]", path),
    });
  } finally {
    await chromium.close();
  }
}

/** An upload's total and its steps, with the load average as it ended. */
function steps(r) {
  const sendingFrom = r.sendingFrom ?? r.hashedAt;
  return {
    seconds: r.seconds,
    toHash: r.hashFrom,
    hashing: r.hashedAt - r.hashFrom,
    announcing: sendingFrom - r.hashedAt,
    sendingAndCommitting: r.seconds - sendingFrom,
    load: r.load,
  };
}

const medianSteps = (list) =>
  Object.fromEntries(Object.keys(list[0]).map((k) => [k, median(list.map((s) => s[k]))]));

const file = benchFile(MIB);
const clipFile = benchClip();
log("building the page scripts, before and after");
const scripts = { before: await scriptOf(BEFORE), after: await buildPageScript() };
const server = await startDevServer(PORT);
const page = http.createServer((_req, res) => {
  res.writeHead(200, { "content-type": "text/html" });
  res.end(`<!doctype html><title>bench</title><input type=file>`);
});
await new Promise((resolve) => page.listen(0, "127.0.0.1", resolve));
const pageOrigin = `http://127.0.0.1:${page.address().port}`;
const token = await signInAdmin(server.origin);

async function uploads({ call, choose }) {
  const upload = async (title) => {
    const target = await newVideoItem(server.origin, token, title);
    const r = await call("uploadChosen", server.origin, token, target.itemId, target.versionId);
    return steps({ ...r, load: loadavg()[0] });
  };
  await choose(clipFile);
  const firstClip = await upload("Clip bench");
  const clips = [];
  for (let i = 0; i < 4; i += 1) clips.push(await upload("Clip bench"));
  await choose(file);
  const large = await upload("Upload bench");
  return { firstClip, clip: medianSteps(clips), large };
}

const runs = { chromium: { before: [], after: [] }, desktop: { before: [], after: [] } };
try {
  for (let round = 0; round < ROUNDS; round += 1) {
    const order = round % 2 === 0 ? ["before", "after"] : ["after", "before"];
    for (const engine of ["chromium", "desktop"]) {
      for (const version of order) {
        log(`round ${round + 1}: ${engine}, ${version}`);
        const run =
          engine === "chromium"
            ? await chromiumSession(scripts[version], uploads, pageOrigin)
            : await desktopSession(scripts[version], uploads);
        runs[engine][version].push(run);
      }
    }
  }
} finally {
  page.close();
  await server.stop();
}

const summary = {};
for (const engine of ["chromium", "desktop"]) {
  summary[engine] = {};
  for (const version of ["before", "after"]) {
    const list = runs[engine][version];
    summary[engine][version] = {
      firstClip: medianSteps(list.map((r) => r.firstClip)),
      clip: medianSteps(list.map((r) => r.clip)),
      large: medianSteps(list.map((r) => r.large)),
    };
  }
}
const s = (n) => `${n.toFixed(3)} s`;
const describe = (x) =>
  `${s(x.seconds)} (to the hash ${s(x.toHash)}, hashing ${s(x.hashing)}, announcing ${s(x.announcing)}, sending and committing ${s(x.sendingAndCommitting)}; load ${x.load.toFixed(1)})`;
const lines = [`file ${MIB} MiB; medians of ${ROUNDS} rounds, before and after alternating`];
for (const what of ["firstClip", "clip", "large"]) {
  const label = {
    firstClip: "small clip, first of a session",
    clip: "small clip, median of four",
    large: `${MIB} MiB`,
  }[what];
  lines.push(label);
  for (const version of ["before", "after"]) {
    const c = summary.chromium[version][what];
    const d = summary.desktop[version][what];
    lines.push(`  ${version.padEnd(6)} Chromium ${describe(c)}`);
    lines.push(
      `         desktop  ${describe(d)}  = ${(d.seconds / c.seconds).toFixed(2)}x Chromium`,
    );
  }
}
console.log(lines.join("\n"));
writeFileSync(
  join(here, `results-side-by-side-${MIB}.json`),
  `${JSON.stringify({ date: new Date().toISOString(), mib: MIB, rounds: ROUNDS, summary, runs }, null, 2)}\n`,
);
