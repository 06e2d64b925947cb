// Before (another tree, /work/baseline by default) and after (this one), in Chromium and in the
// desktop program, in alternating rounds so both see the same load. "upload" (the default): the
// studio's whole upload of a small clip (the first of a session apart, then the median of four) and
// of a large file, each split into its steps; figures in results-side-by-side-{MiB}.json. "hash":
// reading the large file alone, hashing its bytes from memory alone and the studio's hash of it,
// in one engine or both; figures in results-hashing-side-by-side-{MiB}.json, with -{engine} added
// for one engine. Run by bench/upload/run-side-by-side.sh inside Xvfb, which builds both trees'
// pages into the program.
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { serveStatic, startDevServer } from "../../tests/lib/dev-server.mjs";
import { benchPage } from "./desktop-page.mjs";
import { writeLauncher } from "../../tests/lib/webdriver.mjs";
import { chromiumSession, webkitSession } from "./sessions.mjs";
import {
  benchClip,
  benchFile,
  hashRounds,
  median,
  newVideoItem,
  signInAdmin,
  timed,
} from "./common";

const here = dirname(fileURLToPath(import.meta.url));
const MIB = Number(process.argv[2] ?? 256);
const ROUNDS = Number(process.argv[3] ?? 3);
const WHAT = process.argv[4] ?? "upload";
const ENGINES = (process.argv[5] ?? "chromium,desktop").split(",");
if (WHAT !== "hash" && ENGINES.length !== 2)
  throw new Error("the upload figures take both engines");
const BEFORE = process.env.HALVEX_BENCH_BEFORE ?? "/work/baseline";
const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_BENCH_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);
const log = (line) => console.error(`[bench] ${line}`);

// Where build-page.ts put each tree's page in the program's front end.
const PAGES = { before: "upload-before", after: "upload" };

/** A fresh desktop program (its own home folder) with `version`'s page functions on its page. */
const desktopSession = (version, work) =>
  webkitSession(
    WORK,
    (dir) => writeLauncher(dir, BIN),
    (driver) => benchPage(driver, `/bench/${PAGES[version]}/page.js`),
    work,
  );

/** A fresh headless Chromium on `version`'s page, served from the same files as the program's. */
const chromiumSessionOf = (version, work) =>
  chromiumSession(`${pages.origin}/${PAGES[version]}/index.html`, work);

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
const digest = timed("sha256sum", [file]).stdout.split(" ")[0];
const clipFile = benchClip();
const pages = await serveStatic(join(dirname(BIN), "dist/bench"));
const server = await startDevServer(PORT);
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

/** One round of the hash's figures in one session, with the load as it ended. */
async function hashing({ call, choose }) {
  await choose(file);
  const figures = await hashRounds(call, MIB, digest, { rounds: 1, oneAtATimeToo: false });
  const slower = Math.max(figures.readSeconds, figures.memorySeconds);
  return {
    readSeconds: figures.readSeconds,
    memorySeconds: figures.memorySeconds,
    hashSeconds: figures.hashSeconds,
    ratioToSlower: figures.hashSeconds / slower,
    load: loadavg()[0],
  };
}

const work = WHAT === "hash" ? hashing : uploads;
const runs = { chromium: { before: [], after: [] }, desktop: { before: [], after: [] } };
try {
  for (let round = 0; round < ROUNDS; round += 1) {
    const order = round % 2 === 0 ? ["before", "after"] : ["after", "before"];
    for (const engine of ENGINES) {
      for (const version of order) {
        log(`round ${round + 1}: ${engine}, ${version}`);
        const run =
          engine === "chromium"
            ? await chromiumSessionOf(version, work)
            : await desktopSession(version, work);
        if (WHAT === "hash") log(`${JSON.stringify(run)}`);
        runs[engine][version].push(run);
      }
    }
  }
} finally {
  await pages.close();
  await server.stop();
}

const HASH_FIGURES =
  "Each round a fresh session of each build: reading the chosen file alone (readSeconds), hashing as many bytes from memory on the page's thread (memorySeconds), then the studio's hash of the file (hashSeconds); ratioToSlower = hashSeconds / the slower of the two alone (the goal is 1.2 or less); load is the 1-minute load average as the round ended. The summary holds the medians over the rounds.";

if (WHAT === "hash") {
  const summary = {};
  const lines = [`file ${MIB} MiB; medians of ${ROUNDS} rounds, before and after alternating`];
  for (const engine of ENGINES) {
    summary[engine] = {};
    for (const version of ["before", "after"]) {
      const list = runs[engine][version];
      const m = medianSteps(list);
      summary[engine][version] = { ...m, loads: list.map((r) => r.load) };
      lines.push(
        `${engine.padEnd(8)} ${version.padEnd(6)} read ${m.readSeconds.toFixed(2)} s, memory ${m.memorySeconds.toFixed(2)} s, hash ${m.hashSeconds.toFixed(2)} s = ${m.ratioToSlower.toFixed(2)}x the slower alone; load ${list.map((r) => r.load.toFixed(0)).join(", ")}`,
      );
    }
  }
  console.log(lines.join("\n"));
  writeFileSync(
    join(
      here,
      `results-hashing-side-by-side-${MIB}${ENGINES.length === 1 ? `-${ENGINES[0]}` : ""}.json`,
    ),
    `${JSON.stringify({ what: HASH_FIGURES, date: new Date().toISOString(), mib: MIB, rounds: ROUNDS, before: BEFORE, summary, runs }, null, 2)}\n`,
  );
  process.exit(0);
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
