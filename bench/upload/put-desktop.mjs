// Where the desktop program's PUT time goes: the same file sent by the page in each way it can hand
// a body over (XMLHttpRequest with and without an upload listener, fetch, a Blob of the file's
// bytes in memory, the bytes themselves, a ReadableStream), by turns in the desktop program, in
// the smallest WebKitGTK window on the bench's own page (the engine's floor: what any page in
// WebKitGTK gets), and in Chromium on that page.
//   bench/upload/run-put-desktop.sh [MiB] [ways] [rounds]   (default 256 MiB, every way, 2 rounds)
//   CONTENDERS=program,minimal,chromium (the default) picks who sends.
// Writes results-put-<MiB>.json beside this file.
import { loadavg } from "node:os";
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { serveStatic, startDevServer } from "../../tests/lib/dev-server.mjs";
import { benchPage, benchPageAt } from "./desktop-page.mjs";
import { writeLauncher } from "../../tests/lib/webdriver.mjs";
import { chromiumSession, webkitSession } from "./sessions.mjs";
import { api, benchFile, median, newVideoItem, signInAdmin, timed } from "./common";

const MIB = Number(process.argv[2] ?? 256);
const ways = (process.argv[3] ?? "xhr-progress,xhr,fetch,xhr-memory,fetch-stream,xhr-bytes").split(
  ",",
);
const ROUNDS = Number(process.argv[4] ?? 2);
const CONTENDERS = (process.env.CONTENDERS ?? "program,minimal,chromium").split(",");
const BIN = process.env.HALVEX_PRESENTER_BIN;
const MINIMAL = process.env.HALVEX_MINIMAL_BIN;
const WORK = process.env.HALVEX_BENCH_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);
const file = benchFile(MIB);
const digest = timed("sha256sum", [file]).stdout.split(" ")[0];
const pages = await serveStatic(join(dirname(BIN), "dist/bench"));
const server = await startDevServer(PORT);
const token = await signInAdmin(server.origin);

const SESSIONS = {
  program: (work) =>
    webkitSession(
      WORK,
      () => writeLauncher(WORK, BIN),
      (d) => benchPage(d),
      work,
    ),
  minimal: (work) =>
    webkitSession(
      WORK,
      () => MINIMAL,
      (d) => benchPageAt(d, `${pages.origin}/upload/index.html`),
      work,
    ),
  chromium: (work) => chromiumSession(`${pages.origin}/upload/index.html`, work),
};

const runs = Object.fromEntries(
  CONTENDERS.map((c) => [c, Object.fromEntries(ways.map((w) => [w, []]))]),
);
try {
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const contender of CONTENDERS) {
      await SESSIONS[contender](async ({ call, choose }) => {
        await choose(file);
        for (const how of ways) {
          const item = await newVideoItem(server.origin, token, "PUT bench");
          const ticket = await api(server.origin, "POST", "/api/artifacts/upload", token, {
            itemId: item.itemId,
            versionId: item.versionId,
            role: "source",
            filename: "bench.mp4",
            mime: "video/mp4",
            sizeBytes: MIB * 2 ** 20,
            checksumSha256: digest,
          });
          const load = loadavg()[0];
          const sent = await call("putChosen", ticket.uploadUrl, how).catch((error) => ({
            refused: String(error.message ?? error).slice(0, 120),
          }));
          runs[contender][how].push({ ...sent, load });
          console.log(
            `${contender.padEnd(9)} ${how.padEnd(13)} ` +
              ("seconds" in sent
                ? `${sent.seconds.toFixed(2)} s, ${sent.events} progress events`
                : `refused: ${sent.refused}`) +
              `; load ${load.toFixed(1)}`,
          );
        }
      });
    }
  }
} finally {
  await server.stop();
  await pages.close();
}

const summary = Object.fromEntries(
  CONTENDERS.map((c) => [
    c,
    Object.fromEntries(
      ways.map((w) => {
        const sent = runs[c][w].filter((r) => "seconds" in r);
        return [w, sent.length === 0 ? null : median(sent.map((r) => r.seconds))];
      }),
    ),
  ]),
);
console.log(JSON.stringify(summary, null, 2));
const here = dirname(fileURLToPath(import.meta.url));
writeFileSync(
  join(here, `results-put-${MIB}.json`),
  `${JSON.stringify({ date: new Date().toISOString(), mib: MIB, rounds: ROUNDS, summary, runs }, null, 2)}\n`,
);
