// Before and after, side by side: runs the query benchmark in another checkout (the "before") and
// in this one by turns, so both meet the same load, and keeps each round's figures with its load.
//   npx tsx bench/queries/rounds.ts /path/to/before 6
//   (6 rounds of each at 100,000 items in Chromium and JavaScriptCore; the other checkout must
//   have its packages installed and this directory's run.ts, suite.ts, catalogue.ts and jsc.c)
// Writes rounds.json beside this file.
import { spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const [beforeDir, roundsArg = "6", size = "100000"] = process.argv.slice(2);
if (beforeDir === undefined) throw new Error("usage: rounds.ts BEFORE_CHECKOUT [ROUNDS] [ITEMS]");
const ROUNDS = Number(roundsArg);
const ENGINES = ["chromium", "jsc"] as const;

type Engine = (typeof ENGINES)[number];
interface Figures {
  wholeSet: number;
  firstIndex: number;
}
type Run = { loadBefore: number; loadAfter: number } & Record<Engine, Figures>;
type Round = Record<"before" | "after", Run>;

const ms = (value: number): number => Math.round(value * 100) / 100;

function once(dir: string): Run {
  const run = spawnSync(
    "npx",
    ["tsx", "bench/queries/run.ts", size, "--engines", ENGINES.join(",")],
    { cwd: dir, encoding: "utf8", stdio: ["ignore", "pipe", "inherit"] },
  );
  // Status 1 says only that a target was missed; the figures are wanted either way.
  if (run.status !== 0 && run.status !== 1) throw new Error(`the bench failed in ${dir}`);
  const output = run.stdout;
  const loads = /load average ([\d.]+) before, ([\d.]+) after/.exec(output);
  const results = JSON.parse(readFileSync(join(dir, "bench/queries/results.json"), "utf8"));
  const figures = (engine: Engine): Figures => ({
    wholeSet: ms(results[engine][0].total),
    firstIndex: ms(results[engine][0].firstRankNewCatalogue),
  });
  return {
    loadBefore: Number(loads?.[1]),
    loadAfter: Number(loads?.[2]),
    chromium: figures("chromium"),
    jsc: figures("jsc"),
  };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

const rounds: Round[] = [];
for (let r = 0; r < ROUNDS; r += 1) {
  rounds.push({ before: once(resolve(beforeDir)), after: once(join(here, "../..")) });
  console.log(JSON.stringify(rounds.at(-1)));
}
const summary = Object.fromEntries(
  ENGINES.map((engine) => [
    engine,
    Object.fromEntries(
      (["before", "after"] as const).map((side) => [
        side,
        {
          wholeSet: median(rounds.map((r) => r[side][engine].wholeSet)),
          firstIndex: median(rounds.map((r) => r[side][engine].firstIndex)),
        },
      ]),
    ),
  ]),
);
console.log(JSON.stringify(summary, null, 2));
writeFileSync(
  join(here, "rounds.json"),
  `${JSON.stringify({ date: new Date().toISOString(), items: Number(size), medians: summary, rounds }, null, 2)}\n`,
);
