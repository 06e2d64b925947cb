// Times the library's queries over 10,000 items in Node and in headless Chromium.
//   npx tsx bench/queries/run.ts
// Target: the whole set under 16 ms (one frame) in Chromium.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { launchChromium } from "../../tests/lib/chromium.mjs";
import { runSuite, type SuiteResult } from "./suite";

const here = dirname(fileURLToPath(import.meta.url));
const TARGET_MS = 16;

async function inChromium(): Promise<SuiteResult> {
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
      const page = await context.newPage();
      await page.addScriptTag({ content: readFileSync(join(out, "suite.js"), "utf8") });
      return await page.evaluate(() =>
        (
          globalThis as unknown as { QueryBench: { runSuite: () => SuiteResult } }
        ).QueryBench.runSuite(),
      );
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
    `  ${label.padEnd(44)} ${median.toFixed(2).padStart(6)} / ${fastest.toFixed(2).padStart(6)} ms`;
  for (const [query, ms] of Object.entries(result.medians)) {
    lines.push(row(query, ms, result.fastest[query]!));
  }
  lines.push(row("whole set together", result.total, result.totalFastest));
  lines.push(`  ${"one plain pass over the items".padEnd(44)} ${result.plainPass.toFixed(3)} ms`);
  lines.push(
    `  ${"first ranking of a new catalogue (once)".padEnd(44)} ${result.firstRankNewCatalogue.toFixed(2)} ms`,
  );
  return lines;
}

const node = runSuite();
const browserResult = await inChromium();
const load = loadavg()[0]!.toFixed(1);
const lines = [
  `load average ${load}`,
  ...report("Node", node),
  ...report("Chromium", browserResult),
];
const verdict = browserResult.total < TARGET_MS ? "within" : "OVER";
lines.push(
  `Chromium whole set ${browserResult.total.toFixed(2)} ms: ${verdict} the ${TARGET_MS} ms target`,
);
console.log(lines.join("\n"));
writeFileSync(
  join(here, "results.json"),
  `${JSON.stringify({ date: new Date().toISOString(), loadAverage: Number(load), targetMs: TARGET_MS, node, chromium: browserResult }, null, 2)}\n`,
);
if (browserResult.total >= TARGET_MS) process.exitCode = 1;
