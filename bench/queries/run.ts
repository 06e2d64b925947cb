// Times the library's queries over 10,000, 50,000 and 100,000 items in Node and in headless
// Chromium.
//   npx tsx bench/queries/run.ts            (all three sizes)
//   npx tsx bench/queries/run.ts 100000     (one size)
//   npx tsx bench/queries/run.ts 100000 --busy 8
//                                           (under a known load: 8 processes spinning on a core
//                                           each while it measures)
// Targets in Chromium: the whole set under 16 ms (one frame) and a new catalogue's first index
// under 150 ms, at every size. The machine's load average (and the busy processes, if any) goes
// with the figures: on a shared machine the same code takes longer, and --busy shows how much.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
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
const SIZES = args[0] ? [Number(args[0])] : [10_000, 50_000, 100_000];

/** Starts `count` processes that each keep one core busy until stopped. */
function busyProcesses(count: number): () => void {
  const children = Array.from({ length: count }, () =>
    spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }),
  );
  return () => children.forEach((child) => child.kill("SIGKILL"));
}

async function inChromium(sizes: number[]): Promise<SuiteResult[]> {
  const out = mkdtempSync(join(tmpdir(), "halvex-bench-"));
  try {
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
    const { context, close } = await launchChromium(
      { locale: "en-US" },
      { prefix: "halvex-bench-profile-" },
    );
    try {
      const results: SuiteResult[] = [];
      for (const size of sizes) {
        // A fresh page per size, so one size's garbage does not land in the next one's timings.
        const page = await context.newPage();
        await page.addScriptTag({ content: readFileSync(join(out, "suite.js"), "utf8") });
        results.push(
          await page.evaluate(
            (n) =>
              (
                globalThis as unknown as { QueryBench: { runSuite: (n: number) => SuiteResult } }
              ).QueryBench.runSuite(n),
            size,
          ),
        );
        await page.close();
      }
      return results;
    } finally {
      await close();
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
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
  const plainRow = (label: string, ms: number): string =>
    `  ${label.padEnd(44)} ${ms.toFixed(2).padStart(7)} ms (median)`;
  lines.push(plainRow("then first search + facet counts, cold", result.firstQueriesCold));
  lines.push(plainRow("  or the screen prepares the catalogue", result.prepare));
  lines.push(plainRow("  and the first search + facet counts", result.firstQueriesPrepared));
  return lines;
}

const stopBusy = busyProcesses(BUSY);
const loadBefore = loadavg()[0]!;
let node: SuiteResult[];
let chromium: SuiteResult[];
let loadAfter: number;
try {
  node = SIZES.map((size) => runSuite(size));
  chromium = await inChromium(SIZES);
  loadAfter = loadavg()[0]!;
} finally {
  stopBusy();
}
const load = Math.max(loadBefore, loadAfter).toFixed(1);
const lines = [
  `load average ${loadBefore.toFixed(1)} before, ${loadAfter.toFixed(1)} after; ` +
    `${availableParallelism()} cores; ${BUSY} busy processes of the bench's own`,
];
node.forEach((result) => lines.push(...report("Node", result)));
chromium.forEach((result) => lines.push(...report("Chromium", result)));
let within = true;
for (const result of chromium) {
  const set = result.total < TARGET_MS;
  const first = result.firstRankNewCatalogue < FIRST_INDEX_TARGET_MS;
  within &&= set && first;
  lines.push(
    `Chromium ${result.items} items: whole set ${result.total.toFixed(2)} ms (${set ? "within" : "OVER"} ${TARGET_MS} ms), ` +
      `first index ${result.firstRankNewCatalogue.toFixed(1)} ms (${first ? "within" : "OVER"} ${FIRST_INDEX_TARGET_MS} ms)`,
  );
}
console.log(lines.join("\n"));
writeFileSync(
  join(here, "results.json"),
  `${JSON.stringify({ date: new Date().toISOString(), loadAverage: Number(load), busyProcesses: BUSY, targetMs: TARGET_MS, firstIndexTargetMs: FIRST_INDEX_TARGET_MS, node, chromium }, null, 2)}\n`,
);
if (!within) process.exitCode = 1;
