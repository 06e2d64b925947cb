// The mirror of a large catalogue in the desktop program, end to end: the program (its screens,
// its bridge and its host) signs in against the bench's library server and mirrors on its own;
// this watches from outside. Run by bench/mirror/run.sh inside Xvfb with a window manager.
// WebDriver fills the sign-in form; while the program mirrors, it only asks the page a tiny question
// every PROBE_MS (a round trip through the page's main thread, as a click would need) and counts
// what the page made: deck covers encoded and font faces built.
//
// A run ends when every file is stored and every deck has its cover (covers are drawn after their
// files, and a build that draws them more slowly would otherwise be stopped with fewer drawn), when
// neither count moved for two minutes, or after MIRROR_MAX_SECONDS.
//
// Records, every SAMPLE_MS: the files stored in the program's blobs folder by kind, the covers the
// page drew, the page's web process's CPU time and resident memory, and the load average. Reports the pace of each tenth of
// the files (files a minute, and files per second of the web process's CPU) by kind, last tenth ÷
// first tenth, the web process over time, and for each tenth of the files the page's slowest
// answer and its memory's low and high. MIRROR_SAMPLES_OUT=file keeps the samples and answers;
// MIRROR_COVER_OUT=file.jpg keeps the last deck cover the page drew, to look at.
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { REP } from "../../tests/lib/dev-server.mjs";
import { readMaybe, sleep, spawnGroup, waitFor } from "../../tests/lib/process.mjs";
import { Driver, programEnv, writeLauncher } from "../../tests/lib/webdriver.mjs";

const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_BENCH_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);
const ITEMS = Number(process.env.MIRROR_ITEMS ?? 20_000);
const KINDS = process.env.MIRROR_KINDS ?? "mixed"; // "decks": every item a deck
const MAX_SECONDS = Number(process.env.MIRROR_MAX_SECONDS ?? 1500);
const SAMPLE_MS = Number(process.env.MIRROR_SAMPLE_MS ?? 1000);
const PROBE_MS = Number(process.env.MIRROR_PROBE_MS ?? 250);
const SLOW_ANSWER_MS = 1000;
const MEMORY_EVERY = 10; // samples between two looks at where the memory is
const TENTHS = 10;
const TICKS = 100; // clock ticks a second, as /proc reports CPU time

async function startServer() {
  const { child, stop } = spawnGroup(
    "npx",
    ["tsx", "bench/mirror/server.ts", String(PORT), String(ITEMS), KINDS],
    {
      stdio: ["ignore", "pipe", "pipe"],
    },
  );
  let output = "";
  child.stderr.on("data", (d) => (output += d));
  const counts = await new Promise((resolve, reject) => {
    child.stdout.on("data", (d) => {
      output += d;
      const m = /listening (\d+) (\d+) (\d+)/.exec(output);
      if (m) resolve({ deck: Number(m[2]), image: Number(m[3]) });
    });
    child.once("exit", () => reject(new Error(`the bench server stopped:\n${output}`)));
  });
  return { counts, stop };
}

function children(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").split(" ").filter(Boolean);
  } catch {
    return [];
  }
}

/** WebKit's processes below the program, by name prefix ("WebKitWebProces", "WebKitNetworkPr"). */
function webkitProcesses(root, prefix) {
  const out = [];
  const walk = (pid) => {
    for (const child of children(pid)) {
      const comm = readMaybe(`/proc/${child}/comm`) ?? "";
      if (comm.startsWith(prefix)) out.push(Number(child));
      walk(child);
    }
  };
  walk(root);
  return out;
}

/** The web processes below the program: the page's is the one that uses the most memory. */
const webProcesses = (root) => webkitProcesses(root, "WebKitWebProces");

/**
 * Where a process's resident memory is, in MB: anonymous (heaps: the script engine's, malloc's
 * with decoded images and canvases), file-backed (libraries, mapped files) and shared memory.
 */
function memoryKinds(pid) {
  const text = readMaybe(`/proc/${pid}/smaps_rollup`);
  if (!text) return null;
  const kb = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(text)?.[1] ?? 0);
  const mb = (value) => Math.round(value / 1024);
  const anon = kb("Anonymous");
  const shmem = kb("Shmem") || kb("Pss_Shmem");
  return {
    rssMb: mb(kb("Rss")),
    anonMb: mb(anon),
    fileMb: mb(kb("Rss") - anon - shmem),
    shmemMb: mb(shmem),
  };
}

function processSample(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const cpuTicks = Number(fields[11]) + Number(fields[12]);
    const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    return { cpuTicks, rssMb: rss ? Number(rss[1]) / 1024 : 0 };
  } catch {
    return null;
  }
}

function countFiles(dir) {
  const counts = { deck: 0, image: 0 };
  if (!existsSync(dir)) return counts;
  for (const name of readdirSync(dir)) {
    if (!name.endsWith(".bin")) continue;
    const m = /^bench_(deck|image)_/.exec(name);
    if (m) counts[m[1]] += 1;
  }
  return counts;
}

function findBlobsDir(root) {
  const walk = (dir, depth) => {
    if (depth > 4 || !existsSync(dir)) return null;
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (!entry.isDirectory()) continue;
      const path = join(dir, entry.name);
      if (entry.name === "blobs") return path;
      const found = walk(path, depth + 1);
      if (found) return found;
    }
    return null;
  };
  return walk(root, 0);
}

/** When (seconds from the first sample) the count first reached `target`, interpolated. */
function timeAt(samples, pick, target) {
  for (let i = 1; i < samples.length; i += 1) {
    const a = samples[i - 1];
    const b = samples[i];
    if (pick(b) >= target) {
      const span = pick(b) - pick(a);
      const part = span === 0 ? 1 : (target - pick(a)) / span;
      return a.t + part * (b.t - a.t);
    }
  }
  return null;
}

/**
 * Each tenth of the files of `total` (those reached): files a minute, and files per second of the
 * web process's CPU time (which a loaded machine does not skew: it counts the page's work for each
 * file); and last tenth ÷ first tenth of each.
 */
function tenths(samples, pick, total) {
  const reached = pick(samples.at(-1));
  const size = Math.max(1, Math.floor(Math.min(total, reached) / TENTHS));
  const cpuAt = (t) => {
    const i = samples.findIndex((s) => s.t >= t);
    const b = samples[Math.max(i, 0)];
    const a = samples[Math.max(i - 1, 0)];
    if (a.webCpuTicks === null || b.webCpuTicks === null) return null;
    const part = b.t === a.t ? 1 : (t - a.t) / (b.t - a.t);
    return (a.webCpuTicks + part * (b.webCpuTicks - a.webCpuTicks)) / TICKS;
  };
  const paces = [];
  const perCpuSecond = [];
  for (let k = 0; k < TENTHS; k += 1) {
    const from = k === 0 ? pick(samples[0]) : k * size;
    const to = (k + 1) * size;
    const t0 = k === 0 ? samples[0].t : timeAt(samples, pick, from);
    const t1 = timeAt(samples, pick, to);
    if (t0 === null || t1 === null || t1 <= t0) break;
    paces.push(Math.round(((to - from) / (t1 - t0)) * 60));
    const c0 = cpuAt(t0);
    const c1 = cpuAt(t1);
    if (c0 !== null && c1 !== null && c1 > c0)
      perCpuSecond.push(+((to - from) / (c1 - c0)).toFixed(2));
  }
  const ratio = (list) =>
    list.length === TENTHS ? +(list[TENTHS - 1] / list[0]).toFixed(2) : null;
  return {
    filesPerTenth: size,
    paces,
    ratio: ratio(paces),
    perWebCpuSecond: perCpuSecond,
    cpuRatio: ratio(perCpuSecond),
  };
}

// Installed in the page before sign-in: counts the covers it encodes (a canvas made into a JPEG)
// and the font faces it builds, without changing what either does.
const COUNTERS = `
  if (window.__benchCounts) return;
  const counts = { covers: 0, fontFaces: 0 };
  window.__benchCounts = counts;
  const toBlob = HTMLCanvasElement.prototype.toBlob;
  HTMLCanvasElement.prototype.toBlob = function (callback, type, quality) {
    if (type !== "image/jpeg") return toBlob.call(this, callback, type, quality);
    counts.covers += 1;
    const keep = (blob) => {
      if (blob) window.__benchCover = blob;
      callback(blob);
    };
    return toBlob.call(this, keep, type, quality);
  };
  const Native = window.FontFace;
  window.FontFace = class extends Native {
    constructor(...args) {
      super(...args);
      counts.fontFaces += 1;
    }
  };`;

/**
 * Asks the page every PROBE_MS until `stop()`: each answer's round trip, with the files stored when
 * it was asked and the page's counts.
 */
function probePage(driver, filesNow) {
  const answers = [];
  let covers = 0;
  let running = true;
  const done = (async () => {
    const began = Date.now();
    while (running) {
      const asked = Date.now();
      const files = filesNow();
      let counts = null;
      try {
        counts = await driver.exec(
          `const c = window.__benchCounts ?? {};
           return { covers: c.covers ?? null, fontFaces: c.fontFaces ?? null,
                    documentFonts: document.fonts.size };`,
          null,
          300_000,
        );
      } catch {
        // an answer that never came still counts as a gap up to now
      }
      const ms = Date.now() - asked;
      if (typeof counts?.covers === "number") covers = counts.covers;
      answers.push({ t: +((asked - began) / 1000).toFixed(2), files, ms, ...(counts ?? {}) });
      await sleep(Math.max(0, PROBE_MS - ms));
    }
  })();
  return {
    answers,
    /** The covers the page had drawn at its latest answer. */
    covers: () => covers,
    stop: async () => {
      running = false;
      await done;
    },
  };
}

/** For each tenth of the files: the page's slowest answer, answers over a second, memory's range. */
function byTenth(samples, answers, total) {
  const reached = samples.at(-1).all;
  const size = Math.max(1, Math.floor(Math.min(total, reached) / TENTHS));
  const tenthOf = (files) => Math.min(TENTHS - 1, Math.floor(files / size));
  const rows = Array.from({ length: TENTHS }, (_, k) => ({
    files: (k + 1) * size,
    maxAnswerMs: null,
    slowAnswers: 0,
    webRssMinMb: null,
    webRssMaxMb: null,
  }));
  for (const answer of answers) {
    const row = rows[tenthOf(answer.files)];
    row.maxAnswerMs = Math.max(row.maxAnswerMs ?? 0, answer.ms);
    if (answer.ms > SLOW_ANSWER_MS) row.slowAnswers += 1;
  }
  for (const sample of samples) {
    if (sample.webRssMb === null) continue;
    const row = rows[tenthOf(sample.all)];
    row.webRssMinMb = Math.min(row.webRssMinMb ?? Infinity, sample.webRssMb);
    row.webRssMaxMb = Math.max(row.webRssMaxMb ?? 0, sample.webRssMb);
  }
  return rows;
}

const server = await startServer();
const total = server.counts.deck + server.counts.image;
const driver = await Driver.start(programEnv(WORK));
let result;
let probe = null;
try {
  const launcher = writeLauncher(WORK, BIN, { record: true });
  if (process.env.MIRROR_PROGRAM_LOG) {
    // The program's (and its web processes') standard error, e.g. the script engine's GC log.
    const text = readFileSync(launcher, "utf8");
    writeFileSync(
      launcher,
      text.replace('"$@" &', `"$@" 2>>"${process.env.MIRROR_PROGRAM_LOG}" &`),
    );
  }
  await driver.newSession(launcher, ["--automation"]);
  await waitFor(
    "the sign-in screen",
    () => driver.exec(`return !!document.querySelector("input[type=email]");`),
    {
      timeout: 120_000,
      interval: 200,
    },
  );
  const programPid = Number(await waitFor("the program's pid", () => readMaybe(join(WORK, "pid"))));
  await driver.exec(COUNTERS);
  await driver.signIn(REP);
  const blobs = await waitFor("the blobs folder", () => findBlobsDir(join(WORK, "data")), {
    timeout: 120_000,
    interval: 200,
  });
  const samples = [];
  let filesNow = 0;
  probe = probePage(driver, () => filesNow);
  const began = Date.now();
  let web = null;
  let last = null;
  let filesSeconds = null;
  let coversAtFiles = null;
  for (;;) {
    const t = (Date.now() - began) / 1000;
    const files = countFiles(blobs);
    const pids = webProcesses(programPid);
    const stats = pids
      .map((pid) => ({ pid, ...processSample(pid) }))
      .filter((s) => s.cpuTicks !== undefined);
    if (web === null || !stats.some((s) => s.pid === web)) {
      web = stats.sort((a, b) => b.rssMb - a.rssMb)[0]?.pid ?? null;
    }
    const page = stats.find((s) => s.pid === web) ?? null;
    const sample = {
      t: +t.toFixed(2),
      deck: files.deck,
      image: files.image,
      all: files.deck + files.image,
      covers: probe.covers(),
      webCpuTicks: page?.cpuTicks ?? null,
      webRssMb: page ? Math.round(page.rssMb) : null,
      load1: +loadavg()[0].toFixed(2),
    };
    if (samples.length % MEMORY_EVERY === 0) {
      sample.page = page ? memoryKinds(page.pid) : null;
      const network = webkitProcesses(programPid, "WebKitNetworkPr")[0];
      sample.networkRssMb = network ? (memoryKinds(network)?.rssMb ?? null) : null;
      sample.programRssMb = memoryKinds(programPid)?.rssMb ?? null;
    }
    samples.push(sample);
    filesNow = sample.all;
    if (sample.all >= total && filesSeconds === null) {
      filesSeconds = Math.round(t);
      coversAtFiles = sample.covers;
    }
    if (sample.all >= total && sample.covers >= server.counts.deck) break;
    if (t > MAX_SECONDS) break;
    const moved = (s) => s.all + s.covers;
    if (last !== null && moved(sample) === moved(last) && t - last.t > 120) break; // stuck
    if (last === null || moved(sample) !== moved(last)) last = sample;
    await sleep(SAMPLE_MS);
  }
  await probe.stop();
  const answers = probe.answers;
  const lastCounts = [...answers].reverse().find((a) => a.covers !== undefined) ?? {};
  // The web process over time: CPU % and memory per tenth of the elapsed time.
  const end = samples.at(-1);
  const overTime = [];
  for (let k = 0; k < TENTHS; k += 1) {
    const from = samples.find((s) => s.t >= (end.t * k) / TENTHS) ?? samples[0];
    const to = [...samples].reverse().find((s) => s.t <= (end.t * (k + 1)) / TENTHS) ?? end;
    if (to.t <= from.t || from.webCpuTicks === null || to.webCpuTicks === null) continue;
    const memory = [...samples].reverse().find((s) => s.t <= to.t && s.page !== undefined);
    overTime.push({
      atSeconds: Math.round(to.t),
      files: to.all,
      covers: to.covers,
      webCpuPercent: Math.round(
        ((to.webCpuTicks - from.webCpuTicks) / TICKS / (to.t - from.t)) * 100,
      ),
      webRssMb: to.webRssMb,
      ...(memory ? { page: memory.page, networkRssMb: memory.networkRssMb } : {}),
      load1: to.load1,
    });
  }
  result = {
    build: BIN,
    items: total,
    stored: end.all,
    seconds: Math.round(end.t),
    filesSeconds,
    coversAtFilesStored: coversAtFiles,
    coversSeconds: end.covers >= server.counts.deck ? Math.round(end.t) : null,
    coversDrawn: lastCounts.covers ?? null,
    covers: tenths(samples, (s) => s.covers, server.counts.deck),
    all: tenths(samples, (s) => s.all, total),
    deck: tenths(samples, (s) => s.deck, server.counts.deck),
    image: tenths(samples, (s) => s.image, server.counts.image),
    peakWebRssMb: Math.max(...samples.map((s) => s.webRssMb ?? 0)),
    maxAnswerMs: Math.max(...answers.map((a) => a.ms)),
    slowAnswers: answers.filter((a) => a.ms > SLOW_ANSWER_MS).length,
    answers: answers.length,
    fontFacesBuilt: lastCounts.fontFaces ?? null,
    documentFonts: lastCounts.documentFonts ?? null,
    byTenthOfFiles: byTenth(samples, answers, total),
    peakNetworkRssMb: Math.max(...samples.map((s) => s.networkRssMb ?? 0)),
    overTime,
    loadAverage: {
      first: samples[0].load1,
      last: end.load1,
      mean: +(samples.reduce((sum, s) => sum + s.load1, 0) / samples.length).toFixed(2),
    },
  };
  console.log(JSON.stringify(result));
  if (process.env.MIRROR_COVER_OUT) {
    const cover = await driver.exec(
      `const blob = window.__benchCover;
       if (!blob) return null;
       const bytes = new Uint8Array(await blob.arrayBuffer());
       let text = "";
       for (let i = 0; i < bytes.length; i += 0x8000)
         text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
       return btoa(text);`,
    );
    if (cover) writeFileSync(process.env.MIRROR_COVER_OUT, Buffer.from(cover, "base64"));
  }
  if (process.env.MIRROR_SAMPLES_OUT) {
    writeFileSync(process.env.MIRROR_SAMPLES_OUT, JSON.stringify({ samples, answers }));
  }
} finally {
  await probe?.stop();
  await driver.stop();
  server.stop();
}
