// The library shell in headless Chromium over generated catalogues of 1,000 and 10,000 items with
// covers: opening the shell, a keystroke in the search field and a rail change, each from the
// input to the next painted frame.
//   source scripts/node-env.sh; npx tsx bench/shell/run.ts
// Target: a keystroke and a rail change under 50 ms at 10,000 items, growing no worse than
// linearly with the catalogue.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../../tests/lib/chromium.mjs";
import { bundleShellPage } from "./bundle";

const here = dirname(fileURLToPath(import.meta.url));
const SIZES = [1_000, 10_000];
const TARGET_MS = 50;
const OPENS = 5;
const KEYS = [
  "l",
  "a",
  "u",
  "n",
  "c",
  "h",
  "Backspace",
  "Backspace",
  "Backspace",
  "Backspace",
  "Backspace",
  "Backspace",
];
const ROUNDS = 3;
const RAIL = ["Video", "Images", "Decks", "All work"];

interface Figures {
  items: number;
  open: number[];
  keystroke: number[];
  rail: number[];
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

async function measure(): Promise<Figures[]> {
  const out = mkdtempSync(join(tmpdir(), "halvex-shell-bench-"));
  try {
    const { script, style } = await bundleShellPage(join(here, "../.."), out);
    const { context, close } = await launchChromium(
      { locale: "en-US", viewport: { width: 1440, height: 900 } },
      { prefix: "halvex-shell-bench-profile-" },
    );
    try {
      const results: Figures[] = [];
      for (const items of SIZES) {
        const page = await context.newPage();
        await page.setContent("<!doctype html><html><head></head><body></body></html>");
        await page.addStyleTag({ content: style });
        await page.addScriptTag({ content: script });
        const bench = "(globalThis.ShellBench)";
        page.on("pageerror", (error) => console.error(`page error: ${error.message}`));
        page.setDefaultTimeout(20_000);
        await page.evaluate(`${bench}.setup(${items})`);
        const figures: Figures = { items, open: [], keystroke: [], rail: [] };
        for (let i = 0; i < OPENS; i += 1) {
          figures.open.push(await page.evaluate(`${bench}.open()`));
          if (i < OPENS - 1) await page.evaluate(`${bench}.close()`);
        }
        await page.click("input[type=search]");
        for (let round = 0; round < ROUNDS; round += 1) {
          for (const key of KEYS) {
            await page.evaluate(`${bench}.arm("keydown")`);
            await page.keyboard.press(key);
            figures.keystroke.push((await page.evaluate(`${bench}.measured()`)) as number);
          }
        }
        for (let round = 0; round < ROUNDS; round += 1) {
          for (const label of RAIL) {
            await page.evaluate(`${bench}.arm("click")`);
            await page.click(`.rail__entry:has(.rail__label:text-is("${label}"))`);
            figures.rail.push((await page.evaluate(`${bench}.measured()`)) as number);
          }
        }
        const drawn = (await page.evaluate(`${bench}.cards()`)) as number;
        if (drawn >= items) throw new Error(`every card was drawn (${drawn})`);
        results.push(figures);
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

const results = await measure();
const load = loadavg()[0]!.toFixed(1);
const lines = [`load average ${load} (median / fastest, ms)`];
const pair = (values: number[]) =>
  `${median(values).toFixed(1).padStart(7)} / ${Math.min(...values)
    .toFixed(1)
    .padStart(6)}`;
for (const r of results) {
  lines.push(`${r.items} items`);
  lines.push(`  open the shell to first paint      ${pair(r.open)}`);
  lines.push(`  keystroke in search to next paint  ${pair(r.keystroke)}`);
  lines.push(`  rail change to paint               ${pair(r.rail)}`);
}
const [small, large] = results;
let within = true;
if (small && large) {
  const growth = large.items / small.items;
  for (const [name, key] of [
    ["open", "open"],
    ["keystroke", "keystroke"],
    ["rail change", "rail"],
  ] as const) {
    const ratio = median(large[key]) / median(small[key]);
    lines.push(`  ${name}: ${ratio.toFixed(2)}× for ${growth}× the items`);
    within &&= ratio <= growth;
  }
  const keystroke = median(large.keystroke);
  const rail = median(large.rail);
  within &&= keystroke < TARGET_MS && rail < TARGET_MS;
  lines.push(
    `${large.items} items: keystroke ${keystroke.toFixed(1)} ms, rail change ${rail.toFixed(1)} ms ` +
      `(${keystroke < TARGET_MS && rail < TARGET_MS ? "within" : "OVER"} ${TARGET_MS} ms)`,
  );
}
console.log(lines.join("\n"));
writeFileSync(
  join(here, "results.json"),
  `${JSON.stringify({ date: new Date().toISOString(), loadAverage: Number(load), targetMs: TARGET_MS, results }, null, 2)}\n`,
);
if (!within) process.exitCode = 1;
