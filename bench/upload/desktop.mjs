// The upload benchmark in the desktop program (WebKitGTK): reading, hashing from memory and the
// studio's hash of a large file, then the whole upload of it and of a small clip. Run by
// bench/upload/run-desktop.sh inside Xvfb; figures in results-desktop-{MiB}.json.
import { mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startDevServer } from "../../tests/lib/dev-server.mjs";
import { Driver, programEnv, writeLauncher } from "../../tests/lib/webdriver.mjs";
import {
  benchClip,
  benchFile,
  clipRounds,
  describeClip,
  hashRounds,
  newVideoItem,
  signInAdmin,
  timed,
} from "./common";
import { benchPage } from "./desktop-page.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const MIB = Number(process.argv[2] ?? 1024);
const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_BENCH_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);
const log = (line) => console.error(`[bench] ${line}`);

log(`making or reading the ${MIB} MiB file`);
const file = benchFile(MIB);
const digest = timed("sha256sum", [file]).stdout.split(" ")[0];
const server = await startDevServer(PORT);
mkdirSync(join(WORK, "home"), { recursive: true });
const driver = await Driver.start(programEnv(WORK));
try {
  await driver.newSession(writeLauncher(WORK, BIN), ["--automation"]);
  const { call: pageCall, choose } = await benchPage(driver);
  await choose(file);

  log("reading, hashing from memory and hashing the file in the page");
  const hashing = await hashRounds((name, mib) => pageCall(name, mib), MIB, digest);
  delete hashing.rounds;
  // Said now as well: the upload after it can fail on a loaded machine.
  log(`load ${loadavg()[0].toFixed(1)}; hashing ${JSON.stringify(hashing)}`);

  log("uploading the file from the page");
  const token = await signInAdmin(server.origin);
  const big = await newVideoItem(server.origin, token, "Upload bench");
  const upload = await pageCall("uploadChosen", server.origin, token, big.itemId, big.versionId);

  log("uploading a small clip from the page, five times");
  await choose(benchClip());
  const clip = await clipRounds(
    async () => {
      const target = await newVideoItem(server.origin, token, "Clip bench");
      return pageCall("uploadChosen", server.origin, token, target.itemId, target.versionId);
    },
    () => pageCall("measureChosen"),
  );

  const lines = [
    `load average ${loadavg()[0].toFixed(1)}; file ${MIB} MiB; desktop program (WebKitGTK)`,
    `hash  page (median)  ${hashing.hashSeconds.toFixed(2)} s; reading alone ${hashing.readSeconds.toFixed(2)} s, hashing from memory ${hashing.memorySeconds.toFixed(2)} s; one slice at a time ${hashing.oneSliceAtATimeSeconds.toFixed(2)} s`,
    `      ${hashing.within ? "within" : "OVER"} the goal of ${hashing.goalSeconds.toFixed(2)} s (1.2x the slower)`,
    `upload whole road    ${upload.seconds.toFixed(2)} s (sending from ${upload.sendingFrom?.toFixed(2)} s)`,
    `upload small clip (median of 5) ${describeClip(clip)}`,
  ];
  console.log(lines.join("\n"));
  writeFileSync(
    join(here, `results-desktop-${MIB}.json`),
    `${JSON.stringify({ date: new Date().toISOString(), load: loadavg()[0], mib: MIB, hashing, upload, clip }, null, 2)}\n`,
  );
} finally {
  await driver.stop();
  await server.stop();
}
