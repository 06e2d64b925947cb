// Puts the memory bench's runs (before-N.json and after-N.json in a folder) side by side: each run's
// headline figures and, for each side, their medians. Usage: node memory-summary.mjs FOLDER
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

const folder = process.argv[2];
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/** Median over the steps of the Stage's size in the last full cycle over the second full one. */
function sameStepRatio(run) {
  const full = run.afterEachStep.filter((c) => c.stage.length === run.stepsPerCycle);
  if (full.length < 3) return null;
  const [first, last] = [full[1].stage, full.at(-1).stage];
  return Math.round(median(first.map((mib, i) => last[i] / mib)) * 100) / 100;
}

/** The figures that answer the questions: idle against the minimal window, growth while presenting. */
function headline(run) {
  const cycles = run.afterEachCycle;
  return {
    load: run.load,
    minimalMiB: run.minimalMiB,
    signedInMiB: run.signedInMiB,
    signedInOverMinimal: run.signedInOverMinimal,
    afterFirstCycleMiB: cycles[0].total,
    afterLastCycleMiB: cycles.at(-1).total,
    peakMiB: Math.max(...run.afterEachStep.flatMap((c) => c.total)),
    lastCycleOverFirst: run.lastCycleOverFirst,
    stageAfterFirstCycleMiB: cycles[0].stage,
    stageAfterLastCycleMiB: cycles.at(-1).stage,
    mainAfterLastCycleMiB: cycles.at(-1).main,
    // The Stage at each step of the last full cycle against the same step of the second one (the
    // first loads everything for the first time: the media framework, PDF.js and its worker).
    stageSameStepLastOverSecond: sameStepRatio(run),
    afterEachCycleMiB: cycles.map((c) => c.total),
    stageAfterEachCycleMiB: cycles.map((c) => c.stage),
  };
}

const runs = { before: [], after: [] };
for (const name of readdirSync(folder).sort()) {
  const side = /^(before|after)-\d+\.json$/.exec(name)?.[1];
  if (side) runs[side].push({ run: name, ...JSON.parse(readFileSync(join(folder, name), "utf8")) });
}
const medians = (list) => {
  const figures = list.map(headline);
  const out = {};
  for (const key of Object.keys(figures[0] ?? {})) {
    if (typeof figures[0][key] === "number") out[key] = median(figures.map((f) => f[key]));
  }
  return out;
};
const first = runs.after[0] ?? runs.before[0];
const result = {
  date: new Date().toISOString(),
  command: "bench/presenting/memory-rounds.sh",
  cycles: first?.cycles,
  dwellMs: first?.dwellMs,
  stepsPerCycle: first?.stepsPerCycle,
  steps: first?.steps,
  medians: { before: medians(runs.before), after: medians(runs.after) },
  runs: {
    before: runs.before.map((r) => ({ run: r.run, date: r.date, ...headline(r) })),
    after: runs.after.map((r) => ({ run: r.run, date: r.date, ...headline(r) })),
  },
  // Each run whole: per cycle and per step, by process.
  detail: runs,
};
console.log(JSON.stringify(result, null, 2));
