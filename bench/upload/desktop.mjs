// The upload benchmark in the desktop program (WebKitGTK): reading, hashing from memory and the
// studio's hash of a large file, then the whole upload of it and of a small clip. Run by
// bench/upload/run-desktop.sh inside Xvfb; figures in results-desktop-{MiB}.json.
import { writeFileSync } from "node:fs";
import { mkdirSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startDevServer } from "../../tests/lib/dev-server.mjs";
import { waitFor } from "../../tests/lib/process.mjs";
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

const here = dirname(fileURLToPath(import.meta.url));
const MIB = Number(process.argv[2] ?? 1024);
const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_BENCH_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);
const log = (line) => console.error(`[bench] ${line}`);

/** Puts `path` into the page's bench file input, as a person choosing it would. */
async function choose(driver, path) {
  const found = await driver.call("POST", `/session/${driver.session}/element`, {
    using: "css selector",
    value: "#upload-bench-file",
  });
  // The element's reference is the answer's one member, whatever its key.
  const element = `/session/${driver.session}/element/${Object.values(found)[0]}`;
  await driver.call("POST", `${element}/clear`, {});
  await driver.call("POST", `${element}/value`, {
    text: path,
  });
}

log(`making or reading the ${MIB} MiB file`);
const file = benchFile(MIB);
const digest = timed("sha256sum", [file]).stdout.split(" ")[0];
const server = await startDevServer(PORT);
mkdirSync(join(WORK, "home"), { recursive: true });
const driver = await Driver.start(programEnv(WORK));
try {
  await driver.newSession(writeLauncher(WORK, BIN), ["--automation"]);
  await waitFor("the sign-in screen", () =>
    driver.exec(`return !!document.querySelector("input[type=email]");`),
  );
  // The bench's functions on the program's own page, from its own origin (run-desktop.sh built
  // them into the program), with a file input of its own.
  await driver.exec(
    `const script = document.createElement("script");
     script.type = "module";
     script.src = "/bench/upload/page.js";
     document.head.append(script);
     const input = document.createElement("input");
     input.type = "file";
     input.id = "upload-bench-file";
     document.body.prepend(input);`,
  );
  await waitFor("the bench's page script", () => driver.exec(`return "UploadBench" in window;`));
  await choose(driver, file);
  const pageCall = (name, ...args) =>
    driver.exec(`return window.UploadBench[arg.name](...arg.args);`, { name, args }, 600_000);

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
  await choose(driver, benchClip());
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
