// Times the library's queries over 10,000, 50,000 and 100,000 items in Node, in headless
// Chromium and in JavaScriptCore (the desktop program's engine, run bare by jsc.c).
// In a shell with the project's Node.js (`source scripts/node-env.sh` after set-up):
//   npx tsx bench/queries/run.ts            (all three sizes)
//   npx tsx bench/queries/run.ts 100000     (one size)
//   npx tsx bench/queries/run.ts 100000 --busy 8
//                                           (under a known load: 8 processes spinning on a core
//                                           each while it measures)
//   npx tsx bench/queries/run.ts 100000 --engines chromium,jsc
//                                           (some engines only; the results file keeps only theirs)
//   npx tsx bench/queries/run.ts 100000 --engines jsc-cpu
//                                           (JavaScriptCore timed by the processor time its
//                                           thread used: the work itself, without the waits for a
//                                           core that a loaded machine adds)
// Targets in Chromium: the whole set under 16 ms (one frame) and a new catalogue's first index
// under 150 ms, at every size. The machine's load average (and the busy processes, if any) goes
// with the figures: on a shared machine the same code takes longer, and --busy shows how much.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { BrowserContext, Page } from "playwright-core";
import { build } from "vite";
import { launchChromium } from "../../tests/lib/chromium.mjs";
import { runSuite, type SuiteResult } from "./suite";

const here = dirname(fileURLToPath(import.meta.url));
const TARGET_MS = 16;
const FIRST_INDEX_TARGET_MS = 150;
const args = process.argv.slice(2);
const busyAt = args.indexOf("--busy");
const BUSY = busyAt >= 0 ? Number(args.splice(busyAt, 2)[1]) : 0;
if (!Number.isInteger(BUSY) || BUSY < 0)
  throw new Error("--busy takes a whole number of processes");
const enginesAt = args.indexOf("--engines");
const ENGINES = new Set(
  enginesAt >= 0 ? args.splice(enginesAt, 2)[1]!.split(",") : ["node", "chromium", "jsc"],
);
for (const engine of ENGINES) {
  if (!["node", "chromium", "jsc", "jsc-cpu"].includes(engine)) {
    throw new Error(`--engines takes node, chromium, jsc and jsc-cpu, not ${engine}`);
  }
}
const SIZES = args[0] ? [Number(args[0])] : [10_000, 50_000, 100_000];

/** Starts `count` processes that each keep one core busy until stopped. */
function busyProcesses(count: number): () => void {
  const children = Array.from({ length: count }, () =>
    spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }),
  );
  return () => children.forEach((child) => child.kill("SIGKILL"));
}

/** The suite as one script that leaves `QueryBench` on the global object. */
async function buildSuite(out: string): Promise<string> {
  await build({
    configFile: false,
    logLevel: "silent",
    root: join(here, "../.."),
    build: {
      outDir: out,
      emptyOutDir: true,
      minify: true,
      lib: {
        entry: join(here, "suite.ts"),
        name: "QueryBench",
        formats: ["iife"],
        fileName: () => "suite.js",
      },
    },
  });
  return join(out, "suite.js");
}

const THREAD_CALLS = 12;

/**
 * Medians of the first index timed one call at a time, by the wall clock and by the processor
 * time of the page's main thread (which Chromium reports to DevTools).
 */
async function firstIndexThreadTime(
  context: BrowserContext,
  page: Page,
): Promise<{ wall: number; thread: number; calls: number }> {
  const session = await context.newCDPSession(page);
  await session.send("Performance.enable", { timeDomain: "threadTicks" });
  const threadMs = async (): Promise<number> => {
    const { metrics } = await session.send("Performance.getMetrics");
    return metrics.find((metric) => metric.name === "ThreadTime")!.value * 1000;
  };
  const walls: number[] = [];
  const threads: number[] = [];
  for (let call = 0; call < THREAD_CALLS; call += 1) {
    const before = await threadMs();
    const wall = await page.evaluate(() =>
      (
        globalThis as unknown as { QueryBench: { firstIndexOnce: () => number } }
      ).QueryBench.firstIndexOnce(),
    );
    threads.push((await threadMs()) - before);
    walls.push(wall);
  }
  await session.detach();
  const median = (values: number[]): number =>
    [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
  return { wall: median(walls), thread: median(threads), calls: THREAD_CALLS };
}

async function inChromium(suite: string, sizes: number[]): Promise<SuiteResult[]> {
  const { context, close } = await launchChromium(
    { locale: "en-US" },
    { prefix: "halvex-bench-profile-" },
  );
  try {
    const results: SuiteResult[] = [];
    for (const size of sizes) {
      // A fresh page per size, so one size's garbage does not land in the next one's timings.
      const page = await context.newPage();
      await page.addScriptTag({ content: readFileSync(suite, "utf8") });
      const result = await page.evaluate(
        (n) =>
          (
            globalThis as unknown as {
              QueryBench: { runSuite: (n: number) => SuiteResult };
            }
          ).QueryBench.runSuite(n),
        size,
      );
      result.firstRankThread = await firstIndexThreadTime(context, page);
      results.push(result);
      await page.close();
    }
    return results;
  } finally {
    await close();
  }
}

/**
 * In a bare JavaScriptCore context, one process per size, with the locale the page has; timed by
 * the wall clock or by the thread's processor time.
 */
function inJavaScriptCore(
  suite: string,
  sizes: number[],
  out: string,
  clock: "wall" | "cpu",
): SuiteResult[] {
  const runner = join(out, "jsc-run");
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "javascriptcoregtk-4.1"], {
    encoding: "utf8",
  });
  execFileSync("gcc", ["-O2", "-o", runner, join(here, "jsc.c"), ...flags.trim().split(/\s+/)]);
  const clockArgs = clock === "cpu" ? ["cpu"] : [];
  return sizes.map(
    (size) =>
      JSON.parse(
        execFileSync(
          runner,
          [suite, `JSON.stringify(QueryBench.runSuite(${size}))`, ...clockArgs],
          {
            encoding: "utf8",
            env: { ...process.env, LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8" },
            maxBuffer: 1 << 24,
          },
        ),
      ) as SuiteResult,
  );
}

function report(name: string, result: SuiteResult): string[] {
  const lines = [`${name} (${result.items} items, ${result.runs} runs: median / fastest)`];
  const row = (label: string, median: number, fastest: number): string =>
    `  ${label.padEnd(44)} ${median.toFixed(2).padStart(7)} / ${fastest.toFixed(2).padStart(7)} ms`;
  for (const [query, ms] of Object.entries(result.medians)) {
    lines.push(row(query, ms, result.fastest[query]!));
  }
  lines.push(row("whole set together", result.total, result.totalFastest));
  lines.push(`  ${"one plain pass over the items".padEnd(44)} ${result.plainPass.toFixed(3)} ms`);
  lines.push(
    row(
      "first index of a new catalogue",
      result.firstRankNewCatalogue,
      result.firstRankNewCatalogueFastest,
    ),
  );
  if (result.firstRankThread !== undefined) {
    const { wall, thread, calls } = result.firstRankThread;
    lines.push(
      `  ${"  one call at a time: wall / page thread".padEnd(44)} ${wall.toFixed(2).padStart(7)} / ${thread.toFixed(2).padStart(7)} ms (median of ${calls})`,
    );
  }
  const plainRow = (label: string, ms: number): string =>
    `  ${label.padEnd(44)} ${ms.toFixed(2).padStart(7)} ms (median)`;
  lines.push(plainRow("then first search + facet counts, cold", result.firstQueriesCold));
  lines.push(plainRow("  or the screen prepares the catalogue", result.prepare));
  lines.push(plainRow("  and the first search + facet counts", result.firstQueriesPreparing));
  lines.push(
    `  ${"  then its words, in parts".padEnd(44)} ${result.prepareRest.toFixed(2).padStart(7)} ms ` +
      `(median; ${result.prepareParts} parts, the longest ${result.prepareLongestPart.toFixed(2)} ms)`,
  );
  lines.push(plainRow("  and the first search + facet counts", result.firstQueriesPrepared));
  return lines;
}

const out = mkdtempSync(join(tmpdir(), "halvex-bench-"));
const stopBusy = busyProcesses(BUSY);
const loadBefore = loadavg()[0]!;
let node: SuiteResult[] = [];
let chromium: SuiteResult[] = [];
let jsc: SuiteResult[] = [];
let jscCpu: SuiteResult[] = [];
let loadAfter: number;
try {
  if (ENGINES.has("node")) node = SIZES.map((size) => runSuite(size));
  const suite = await buildSuite(out);
  if (ENGINES.has("chromium")) chromium = await inChromium(suite, SIZES);
  if (ENGINES.has("jsc")) jsc = inJavaScriptCore(suite, SIZES, out, "wall");
  if (ENGINES.has("jsc-cpu")) jscCpu = inJavaScriptCore(suite, SIZES, out, "cpu");
  loadAfter = loadavg()[0]!;
} finally {
  stopBusy();
  rmSync(out, { recursive: true, force: true });
}
const load = Math.max(loadBefore, loadAfter).toFixed(1);
const lines = [
  `load average ${loadBefore.toFixed(1)} before, ${loadAfter.toFixed(1)} after; ` +
    `${availableParallelism()} cores; ${BUSY} busy processes of the bench's own`,
];
node.forEach((result) => lines.push(...report("Node", result)));
chromium.forEach((result) => lines.push(...report("Chromium", result)));
jsc.forEach((result) => lines.push(...report("JavaScriptCore", result)));
jscCpu.forEach((result) =>
  lines.push(...report("JavaScriptCore, processor time of its thread", result)),
);
let within = true;
for (const [engine, result] of [
  ...chromium.map((r) => ["Chromium", r] as const),
  ...jsc.map((r) => ["JavaScriptCore", r] as const),
  ...jscCpu.map((r) => ["JavaScriptCore (processor time)", r] as const),
]) {
  const set = result.total < TARGET_MS;
  const first = result.firstRankNewCatalogue < FIRST_INDEX_TARGET_MS;
  // The targets are Chromium's; the desktop engine's figures stand beside them.
  if (engine === "Chromium") within &&= set && first;
  lines.push(
    `${engine} ${result.items} items: whole set ${result.total.toFixed(2)} ms (${set ? "within" : "OVER"} ${TARGET_MS} ms), ` +
      `first index ${result.firstRankNewCatalogue.toFixed(1)} ms (${first ? "within" : "OVER"} ${FIRST_INDEX_TARGET_MS} ms)`,
  );
}
console.log(lines.join("\n"));
writeFileSync(
  join(here, "results.json"),
  `${JSON.stringify({ date: new Date().toISOString(), loadAverage: Number(load), busyProcesses: BUSY, targetMs: TARGET_MS, firstIndexTargetMs: FIRST_INDEX_TARGET_MS, node, chromium, jsc, jscCpu }, null, 2)}\n`,
);
if (!within) process.exitCode = 1;
