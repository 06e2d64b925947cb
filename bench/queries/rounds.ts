// Before and after, side by side: runs the query benchmark in another checkout (the "before") and
// in this one by turns, so both meet the same load, and keeps each round's figures with its load.
// In a shell with the project's Node.js (`source scripts/node-env.sh` after set-up):
//   npx tsx bench/queries/rounds.ts /path/to/before 6
//   (6 rounds of each at 100,000 items in Chromium and JavaScriptCore; the other checkout must
//   have its packages installed and this directory's run.ts, suite.ts, catalogue.ts and jsc.c)
//   npx tsx bench/queries/rounds.ts /path/to/before 4 100000 --engines chromium --busy 8 --out rounds-busy.json
//   (Chromium only, each run with 8 processes of its own spinning beside it, into another file)
// Writes rounds.json (or the --out file) beside this file.
import { spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name: string, fallback: string): string => {
  const at = args.indexOf(name);
  return at >= 0 ? args.splice(at, 2)[1]! : fallback;
};
const ENGINES = option("--engines", "chromium,jsc").split(",") as Engine[];
const BUSY = option("--busy", "0");
const OUT = option("--out", "rounds.json");
const [beforeDir, roundsArg = "6", size = "100000"] = args;
if (beforeDir === undefined) throw new Error("usage: rounds.ts BEFORE_CHECKOUT [ROUNDS] [ITEMS]");
const ROUNDS = Number(roundsArg);

type Engine = "chromium" | "jsc";
interface Figures {
  wholeSet: number;
  firstIndex: number;
  firstIndexFastest: number;
  /** One call at a time: by the wall clock, and by the processor time of the page's thread. */
  firstIndexSingly: number | null;
  firstIndexThread: number | null;
  /** Preparing a catalogue's search data: its first part, and the rest (0 where made at once). */
  prepare: number | null;
  prepareRest: number | null;
  prepareLongestPart: number | null;
}
type Run = { loadBefore: number; loadAfter: number } & Partial<Record<Engine, Figures>>;
type Round = Record<"before" | "after", Run>;

const ms = (value: number | undefined): number | null =>
  value === undefined ? null : Math.round(value * 100) / 100;

function once(dir: string): Run {
  const run = spawnSync(
    "npx",
    ["tsx", "bench/queries/run.ts", size, "--engines", ENGINES.join(","), "--busy", BUSY],
    { cwd: dir, encoding: "utf8", stdio: ["ignore", "pipe", "inherit"] },
  );
  // Status 1 says only that a target was missed; the figures are wanted either way.
  if (run.status !== 0 && run.status !== 1) throw new Error(`the bench failed in ${dir}`);
  const output = run.stdout;
  const loads = /load average ([\d.]+) before, ([\d.]+) after/.exec(output);
  const results = JSON.parse(readFileSync(join(dir, "bench/queries/results.json"), "utf8"));
  const figures = (engine: Engine): Figures => {
    const result = results[engine][0];
    return {
      wholeSet: ms(result.total)!,
      firstIndex: ms(result.firstRankNewCatalogue)!,
      firstIndexFastest: ms(result.firstRankNewCatalogueFastest)!,
      firstIndexSingly: ms(result.firstRankThread?.wall),
      firstIndexThread: ms(result.firstRankThread?.thread),
      prepare: ms(result.prepare),
      prepareRest: ms(result.prepareRest ?? 0),
      prepareLongestPart: ms(result.prepareLongestPart ?? result.prepare),
    };
  };
  return {
    loadBefore: Number(loads?.[1]),
    loadAfter: Number(loads?.[2]),
    ...Object.fromEntries(ENGINES.map((engine) => [engine, figures(engine)])),
  };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

const rounds: Round[] = [];
for (let r = 0; r < ROUNDS; r += 1) {
  // Which side goes first alternates, so neither always meets the load the other leaves.
  const first = r % 2 === 0 ? "before" : "after";
  const runs: Partial<Round> = {};
  runs[first] = once(first === "before" ? resolve(beforeDir) : join(here, "../.."));
  const second = first === "before" ? "after" : "before";
  runs[second] = once(second === "before" ? resolve(beforeDir) : join(here, "../.."));
  rounds.push(runs as Round);
  console.log(JSON.stringify(rounds.at(-1)));
}
const KEYS = [
  "wholeSet",
  "firstIndex",
  "firstIndexSingly",
  "firstIndexThread",
  "prepare",
  "prepareRest",
  "prepareLongestPart",
] as const;
const summary = Object.fromEntries(
  ENGINES.map((engine) => [
    engine,
    Object.fromEntries(
      (["before", "after"] as const).map((side) => [
        side,
        Object.fromEntries(
          KEYS.map((key) => [key, median(rounds.map((r) => r[side][engine]![key] ?? 0))]),
        ),
      ]),
    ),
  ]),
);
const loads = rounds.flatMap((r) => [r.before.loadBefore, r.after.loadBefore]);
console.log(JSON.stringify(summary, null, 2));
writeFileSync(
  join(here, OUT),
  `${JSON.stringify(
    {
      date: new Date().toISOString(),
      items: Number(size),
      busyProcesses: Number(BUSY),
      load: { lowest: Math.min(...loads), highest: Math.max(...loads) },
      medians: summary,
      rounds,
    },
    null,
    2,
  )}\n`,
);
