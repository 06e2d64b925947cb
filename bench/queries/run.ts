// Times the library's queries over 10,000, 50,000 and 100,000 items in Node and in headless
// Chromium.
//   npx tsx bench/queries/run.ts            (all three sizes)
//   npx tsx bench/queries/run.ts 100000     (one size)
// Targets in Chromium: the whole set under 16 ms (one frame) and a new catalogue's first index
// under 150 ms, at every size.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { launchChromium } from "../../tests/lib/chromium.mjs";
import { runSuite, type SuiteResult } from "./suite";

const here = dirname(fileURLToPath(import.meta.url));
const TARGET_MS = 16;
const FIRST_INDEX_TARGET_MS = 150;
const SIZES = process.argv[2] ? [Number(process.argv[2])] : [10_000, 50_000, 100_000];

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

const node = SIZES.map((size) => runSuite(size));
const chromium = await inChromium(SIZES);
const load = loadavg()[0]!.toFixed(1);
const lines = [`load average ${load}`];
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
  `${JSON.stringify({ date: new Date().toISOString(), loadAverage: Number(load), targetMs: TARGET_MS, firstIndexTargetMs: FIRST_INDEX_TARGET_MS, node, chromium }, null, 2)}\n`,
);
if (!within) process.exitCode = 1;
