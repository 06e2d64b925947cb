// A fresh window of each kind the upload benches compare, with the bench's page functions on it:
// `work` gets { call, choose } and the window closes when it settles.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import { launchChromium } from "../../tests/lib/chromium.mjs";
import { Driver, programEnv } from "../../tests/lib/webdriver.mjs";

/**
 * A WebKitGTK program (`launcher`, started for WebDriver) in a home folder of its own under `root`,
 * on the page that `open(driver)` sets up.
 */
export async function webkitSession(root, launcher, open, work) {
  const dir = mkdtempSync(join(root, "session-"));
  mkdirSync(join(dir, "home"));
  const driver = await Driver.start(programEnv(dir));
  try {
    await driver.newSession(launcher(dir), ["--automation"]);
    return await work(await open(driver));
  } finally {
    await driver.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

/** A fresh headless Chromium on the bench's page at `url`. */
export async function chromiumSession(url, work) {
  const chromium = await launchChromium({}, { prefix: "halvex-upload-bench-" });
  try {
    const tab = await chromium.context.newPage();
    await tab.goto(url);
    await tab.waitForFunction(() => "UploadBench" in globalThis);
    return await work({
      call: (name, ...args) =>
        tab.evaluate(([n, a]) => globalThis.UploadBench[n](...a), [name, args]),
      choose: (path) => tab.setInputFiles("input[type=file]", path),
    });
  } finally {
    await chromium.close();
  }
}
