// The studio's probe in the desktop program: each given video read from its header and by a video
// element side by side (they must agree wherever the header is read), then the bench clip's probe
// four times, the first being the first of a session in a new home folder.
//   bench/upload/run-probe-desktop.sh [video…]
import { mkdirSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { benchPage } from "./desktop-page.mjs";
import { Driver, programEnv, writeLauncher } from "../../tests/lib/webdriver.mjs";
import { benchClip } from "./common";

const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_BENCH_WORK;
mkdirSync(join(WORK, "home"), { recursive: true });
const driver = await Driver.start(programEnv(WORK));
try {
  await driver.newSession(writeLauncher(WORK, BIN), ["--automation"]);
  const { choose } = await benchPage(driver);
  await choose(benchClip());
  for (let i = 0; i < 4; i += 1) {
    const seconds = await driver.exec(`return window.UploadBench.measureChosen();`, null, 60_000);
    console.log(`probe ${i + 1}: ${seconds.toFixed(3)} s; load ${loadavg()[0].toFixed(1)}`);
  }
  for (const path of process.argv.slice(2)) {
    await choose(path);
    const { header, element } = await driver.exec(
      `return window.UploadBench.readingsOfChosen();`,
      null,
      60_000,
    );
    const show = (m) => (m ? `${m.durationMs} ms, ${m.width}×${m.height}` : "not read");
    const verdict =
      header === null
        ? ""
        : JSON.stringify(header) === JSON.stringify(element)
          ? "agree"
          : "DIFFER";
    console.log(`${path}: header ${show(header)}; element ${show(element)} ${verdict}`);
  }
} finally {
  await driver.stop();
}
