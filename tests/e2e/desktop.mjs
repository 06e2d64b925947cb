// The desktop program's first real job, end to end: sign in, mirror every published item behind
// the launch gate with checksums verified by the host, and keep it all across a restart.
import { mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { REP, startDevServer } from "../lib/dev-server.mjs";
import { sleep } from "../lib/process.mjs";
import { check, defer, expect, runSuite } from "../lib/runner.mjs";
import { Driver, programEnv, writeLauncher } from "../lib/webdriver.mjs";

const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_E2E_WORK;
const PORT = Number(process.env.HALVEX_DEV_PORT);

const env = programEnv(WORK);
const blobsDir = join(WORK, "data", "com.halvexstudios.presenter", "blobs");

// Records every screen the page shows from now on.
const WATCH = `
  window.__seen = [];
  const markers = ["Loading the portfolio…", "Getting this laptop ready",
    "Some of the portfolio is missing", "in the catalogue.", "Sign in"];
  const note = () => {
    const text = document.body.textContent;
    for (const m of markers) if (text.includes(m) && window.__seen.at(-1) !== m) window.__seen.push(m);
  };
  note();
  new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`;

async function waitForText(driver, text, timeoutMs) {
  const found = await driver.exec(
    `const end = Date.now() + arg.timeoutMs;
     while (Date.now() < end) {
       if (document.body.textContent.includes(arg.text)) return true;
       await new Promise((r) => setTimeout(r, 100));
     }
     return document.body.textContent.slice(0, 300);`,
    { text, timeoutMs },
    timeoutMs + 10_000,
  );
  expect(found === true, `never showed "${text}"; the page read: ${found}`);
}

async function withProgram(body) {
  const driver = await Driver.start(env);
  defer(() => driver.stop());
  try {
    await driver.newSession(writeLauncher(WORK, BIN), ["--automation"]);
    await body(driver);
  } finally {
    await driver.stop();
    await sleep(500);
  }
}

async function main() {
  mkdirSync(join(WORK, "home"), { recursive: true });
  const server = await startDevServer(PORT);
  defer(server.stop);
  await withProgram(async (driver) => {
    await check("a first launch shows the sign-in screen", async () => {
      await waitForText(driver, "Sign in", 20_000);
    });
    await check(
      "signing in mirrors the catalogue behind the launch gate, then opens the library",
      async () => {
        await driver.exec(WATCH);
        await driver.exec(
          `const set = (el, value) => {
           Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
           el.dispatchEvent(new Event("input", { bubbles: true }));
         };
         set(document.querySelector("input[type=email]"), arg.email);
         set(document.getElementById("login-password"), arg.password);
         document.querySelector("form").requestSubmit();`,
          REP,
        );
        await waitForText(driver, "in the catalogue.", 150_000);
        const seen = await driver.exec("return window.__seen;");
        expect(seen.includes("Getting this laptop ready"), `screens: ${seen}`);
        const files = readdirSync(blobsDir);
        expect(
          files.some((f) => f.endsWith(".bin")),
          `files: ${files}`,
        );
        expect(!files.some((f) => f.endsWith(".part")), `partial files left: ${files}`);
      },
    );
    await check("the host's blob index holds what the saved state records", async () => {
      const { value: blobs } = await driver.invoke("blob_list", {});
      const { value: text } = await driver.invoke("state_read", {});
      const doc = JSON.parse(text);
      const ready = Object.values(doc.local.versions).filter((v) => v.state === "ready");
      expect(
        blobs.length >= ready.length && ready.length > 0,
        `${blobs.length} blobs, ${ready.length} ready`,
      );
      expect(Object.keys(doc)[0] === "version" && doc.version === 1, "document version");
    });
  });

  await withProgram(async (driver) => {
    await check("a restart keeps the session and the mirror: straight to the library", async () => {
      await driver.exec(WATCH);
      await waitForText(driver, "in the catalogue.", 60_000);
      const seen = await driver.exec("return window.__seen;");
      expect(
        !seen.includes("Getting this laptop ready") && !seen.includes("Sign in"),
        `screens: ${seen}`,
      );
    });
    await check("signing out forgets the session; the next launch asks to sign in", async () => {
      await driver.exec(`document.querySelector("button[title='Sign out']").click();`);
      await waitForText(driver, "Sign in", 20_000);
    });
  });

  await withProgram(async (driver) => {
    await check("after sign-out a restart shows the sign-in screen", async () => {
      await waitForText(driver, "Sign in", 20_000);
      const { value: secret } = await driver.invoke("secret_get", { key: "token.refreshToken" });
      expect(secret === null, `a refresh token is still stored: ${secret}`);
    });
  });
}

await runSuite("e2e-desktop", main, { stackLines: 4 });
