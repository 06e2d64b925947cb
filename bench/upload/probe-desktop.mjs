import { mkdirSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { loadavg } from "node:os";
import { join } from "node:path";
import { waitFor } from "../../tests/lib/process.mjs";
import { Driver, programEnv, writeLauncher } from "../../tests/lib/webdriver.mjs";
import { benchClip, buildPageScript } from "./common";

const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_BENCH_WORK;
const script = await buildPageScript();
mkdirSync(join(WORK, "home"), { recursive: true });
if (process.env.WARM) {
  const t = Date.now();
  execFileSync("/tmp/gstinit", { env: { ...programEnv(WORK) } });
  console.log(`warming the registry took ${(Date.now() - t) / 1000} s`);
}
const driver = await Driver.start(programEnv(WORK));
try {
  await driver.newSession(writeLauncher(WORK, BIN), ["--automation"]);
  await waitFor("sign-in", () =>
    driver.exec(`return !!document.querySelector("input[type=email]");`),
  );
  await driver.exec(`${script}
     window.UploadBench = UploadBench;
     const input = document.createElement("input");
     input.type = "file"; input.id = "upload-bench-file"; document.body.prepend(input);`);
  const found = await driver.call("POST", `/session/${driver.session}/element`, {
    using: "css selector",
    value: "#upload-bench-file",
  });
  const el = `/session/${driver.session}/element/${Object.values(found)[0]}`;
  await driver.call("POST", `${el}/value`, { text: benchClip() });
  for (const f of (process.env.FILES ?? "").split(" ").filter(Boolean)) {
    await driver.call("POST", `${el}/clear`, {});
    await driver.call("POST", `${el}/value`, { text: f });
    const r = await driver.exec(`return window.UploadBench.readingsOfChosen();`, null, 60_000);
    console.log(`readings ${f} ${JSON.stringify(r)}`);
  }
  for (let i = 0; i < 4; i += 1) {
    const s = await driver.exec(`return window.UploadBench.measureChosen();`, null, 60_000);
    console.log(`probe ${i} ${s.toFixed(3)} s load ${loadavg()[0].toFixed(1)}`);
  }
} finally {
  await driver.stop();
}
