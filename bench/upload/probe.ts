// Where the page's hashing time goes: the same bytes hashed from memory and from a file.
//   source scripts/node-env.sh; npx tsx bench/upload/probe.ts   (64 MiB, three rounds)
import { launchChromium } from "../../tests/lib/chromium.mjs";
import { serveStatic } from "../../tests/lib/dev-server.mjs";
import { benchFile, builtBenchPage } from "./common";

const file = benchFile(64);
const built = await builtBenchPage();
const page = await serveStatic(built.dir);
const chromium = await launchChromium({}, { prefix: "halvex-hash-probe-" });
try {
  const tab = await chromium.context.newPage();
  await tab.goto(page.origin);
  await tab.waitForFunction(() => "UploadBench" in globalThis);
  await tab.setInputFiles("input[type=file]", file);
  const result = await tab.evaluate(async () => {
    const bench = (globalThis as any).UploadBench;
    const out: Record<string, number> = {};
    for (let round = 0; round < 3; round += 1) {
      out[`memory ${round}`] = await bench.hashMemory(64);
      out[`file ${round}`] = (await bench.hashChosen()).seconds;
    }
    return out;
  });
  console.log(result);
} finally {
  await chromium.close();
  await page.close();
  built.remove();
}
