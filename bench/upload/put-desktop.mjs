// Where the desktop program's PUT time goes: the same file sent by the page in each way it can hand
// a body to WebKitGTK (XMLHttpRequest with and without an upload listener, fetch, a Blob of the
// file's bytes in memory, a ReadableStream), two rounds each, in the desktop program.
//   bench/upload/run-put-desktop.sh [MiB] [ways]   (default 256 MiB, every way)
import { loadavg } from "node:os";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { startDevServer } from "../../tests/lib/dev-server.mjs";
import { benchPage } from "./desktop-page.mjs";
import { Driver, programEnv, writeLauncher } from "../../tests/lib/webdriver.mjs";
import { api, benchFile, newVideoItem, signInAdmin, timed } from "./common";

const MIB = Number(process.argv[2] ?? 256);
const ways = (process.argv[3] ?? "xhr-progress,xhr,fetch,xhr-memory,fetch-stream").split(",");
const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_BENCH_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);
const file = benchFile(MIB);
const digest = timed("sha256sum", [file]).stdout.split(" ")[0];
const server = await startDevServer(PORT);
mkdirSync(join(WORK, "home"), { recursive: true });
const driver = await Driver.start(programEnv(WORK));
try {
  await driver.newSession(writeLauncher(WORK, BIN), ["--automation"]);
  const { choose } = await benchPage(driver);
  await choose(file);
  const token = await signInAdmin(server.origin);
  for (let round = 0; round < 2; round += 1) {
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
      const sent = await driver
        .exec(
          `return window.UploadBench.putChosen(arg.url, arg.how);`,
          { url: ticket.uploadUrl, how },
          600_000,
        )
        .then((r) => `${r.seconds.toFixed(2)} s, ${r.events} progress events`)
        .catch((error) => `refused: ${error.message}`);
      console.log(`${how.padEnd(12)} ${sent}; load ${loadavg()[0].toFixed(1)}`);
    }
  }
} finally {
  await driver.stop();
  await server.stop();
}
