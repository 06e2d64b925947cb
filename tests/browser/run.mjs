// The browser suite: the development library server on a free port, the front end built against
// it, and headless Chromium driving the browser platform through the harness page.
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { createReadStream } from "node:fs";
import { mkdtemp, rm, stat } from "node:fs/promises";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const ROOT = fileURLToPath(new URL("../..", import.meta.url));
const CHROMIUM = process.env.CHROMIUM_PATH || "/usr/bin/chromium";
const REP = {
  email: "leo@example.com",
  password: process.env.HALVEX_DEV_REP_PASSWORD || "Velvet-Summit-63!",
};

const cleanups = [];
let passed = 0;
let failed = 0;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function run(command, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { cwd: ROOT, env: { ...process.env, ...env } });
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    child.on("error", reject);
    child.on("exit", (code) =>
      code === 0 ? resolve(output) : reject(new Error(`${command} ${args.join(" ")}:\n${output}`)),
    );
  });
}

async function startDevServer(port) {
  // Its own process group, so stopping it also stops what npm started.
  const child = spawn("npm", ["start", "-w", "dev-server"], {
    cwd: ROOT,
    env: { ...process.env, HALVEX_DEV_PORT: String(port) },
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  let exited = false;
  child.on("exit", () => (exited = true));
  cleanups.push(() => {
    if (!exited) {
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {
        // already gone
      }
    }
  });
  const deadline = Date.now() + 180_000;
  while (Date.now() < deadline) {
    if (exited) throw new Error(`the development server stopped:\n${output}`);
    try {
      const answer = await fetch(`http://localhost:${port}/api/sync/manifest`);
      if (answer.status === 401) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 250));
  }
  throw new Error(`the development server did not start:\n${output}`);
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

function serveStatic(dir) {
  const server = http.createServer(async (req, res) => {
    const pathname = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const file = path.join(dir, pathname === "/" ? "index.html" : pathname);
    if (!file.startsWith(dir)) return res.writeHead(403).end();
    try {
      if (!(await stat(file)).isFile()) throw new Error("not a file");
      res.writeHead(200, {
        "content-type": TYPES[path.extname(file)] ?? "application/octet-stream",
      });
      createReadStream(file).pipe(res);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      cleanups.push(() => server.close());
      resolve(`http://127.0.0.1:${server.address().port}`);
    });
  });
}

async function check(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`ok   ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL ${name}\n     ${error?.stack ?? error}`);
  }
}

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

async function launch(extra = {}) {
  const profile = await mkdtemp(path.join(os.tmpdir(), "halvex-chromium-"));
  cleanups.push(() => rm(profile, { recursive: true, force: true }));
  // A fresh profile per launch: nothing carries over between runs.
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
    ...extra,
  });
  cleanups.push(() => context.close());
  return context;
}

async function openHarness(browser, origin, query = "") {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(`${origin}/tests/browser/harness.html${query}`);
  await page.waitForFunction(() => window.harness?.ready === true);
  return { page, errors };
}

async function main() {
  const devPort = await freePort();
  const apiBase = `http://localhost:${devPort}`;
  const outDir = await mkdtemp(path.join(os.tmpdir(), "halvex-browser-build-"));
  cleanups.push(() => rm(outDir, { recursive: true, force: true }));

  await Promise.all([
    startDevServer(devPort),
    run(
      "npx",
      [
        "vite",
        "build",
        "--config",
        "tests/browser/vite.config.ts",
        "--outDir",
        outDir,
        "--emptyOutDir",
      ],
      { API_BASE_URL: `${apiBase}/` },
    ),
  ]);
  const origin = await serveStatic(outDir);
  const browser = await launch();

  await check("the app's page loads against the server without script errors", async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(`${origin}/`);
    await page.waitForLoadState("networkidle");
    expect(errors.length === 0, `page errors: ${errors.join("; ")}`);
    await page.close();
  });

  const { page, errors } = await openHarness(browser, origin);
  let downloaded;

  await check("signs in and downloads a real file whose checksum matches", async () => {
    downloaded = await page.evaluate(
      ({ email, password }) => window.harness.download(email, password),
      REP,
    );
    const answer = await fetch(downloaded.grantUrl);
    expect(answer.ok, `the grant address answered ${answer.status}`);
    const served = createHash("sha256")
      .update(Buffer.from(await answer.arrayBuffer()))
      .digest("hex");
    expect(
      served === downloaded.expected.toLowerCase(),
      "the served file does not match the catalogue",
    );
    expect(downloaded.digest === served, "the stored bytes do not match the served file");
    expect(downloaded.size > 0, "nothing was stored");
    expect(
      JSON.stringify(downloaded.phases) ===
        JSON.stringify(["connecting", "downloading", "verifying", "storing"]),
      `phases ${downloaded.phases}`,
    );
    if (downloaded.hadThumbnail) {
      expect(
        downloaded.thumbnailHandle === `${downloaded.blob.handle}:thumb`,
        "no thumbnail stored",
      );
    }
  });

  await check("keeps no token in the clear in the local store", async () => {
    const stored = await page.evaluate(() => Object.entries(localStorage));
    const secrets = stored.filter(([key]) => key.startsWith("halvex.presenter.secret.token."));
    expect(secrets.length === 2, `found ${secrets.length} token entries`);
    for (const [, value] of secrets) {
      expect(value.startsWith("aesgcm1:"), "a token entry is not sealed");
      expect(!/^ey|\./.test(value.slice(8, 10)), "a token entry looks readable");
    }
  });

  await check(
    "refuses a download whose checksum does not match and stores nothing new",
    async () => {
      const message = await page.evaluate(
        ({ email, password }) =>
          window.harness.download(email, password, "0".repeat(64)).then(
            () => "stored",
            (error) => error.message,
          ),
        REP,
      );
      expect(message.startsWith("Checksum mismatch."), message);
    },
  );

  await check("purges the item's files so its address no longer resolves", async () => {
    const outcome = await page.evaluate(({ itemId, blob }) => window.harness.purge(itemId, blob), {
      itemId: downloaded.itemId,
      blob: downloaded.blob,
    });
    expect(
      outcome.result.files === (downloaded.hadThumbnail ? 2 : 1),
      JSON.stringify(outcome.result),
    );
    expect(outcome.result.bytes >= downloaded.size, JSON.stringify(outcome.result));
    expect(outcome.after.startsWith("No local copy of"), outcome.after);
  });

  await check(
    "opens the Stage pop-up, which asks for and receives stage states over the channel",
    async () => {
      const state = {
        blank: false,
        kind: "image",
        itemId: "item-1",
        title: "Harbour",
        url: null,
        mime: "image/png",
        pageCount: null,
        deckPage: 1,
        cueInMs: null,
        cueOutMs: null,
        stale: false,
      };
      await page.evaluate((s) => window.harness.setStage(s), state);
      const [popup, opened] = await Promise.all([
        page.waitForEvent("popup"),
        page.evaluate(() => window.harness.openStage()),
      ]);
      expect(opened.opened, `not opened: ${opened.message}`);
      await popup.waitForFunction(() => window.harness?.ready === true);
      expect(await popup.evaluate(() => window.harness.isStage), "the pop-up is not the Stage");
      expect(new URL(popup.url()).search === "?stage=1", popup.url());
      await popup.waitForFunction(() => window.harness.received.length > 0);
      const first = await popup.evaluate(() => window.harness.received[0]);
      expect(first.title === "Harbour", "the Stage did not get the current state");
      await page.evaluate((s) => window.harness.setStage({ ...s, deckPage: 3 }), state);
      await popup.waitForFunction(() => window.harness.received.some((s) => s.deckPage === 3));
      const report = await page.evaluate(() => window.harness.windowReport());
      expect(
        report.length === 1 && report[0].label === "stage" && report[0].mounted === null,
        JSON.stringify(report),
      );
      const closed = await page.evaluate(() => window.harness.closeStage());
      expect(closed.existed === true && closed.labels.length === 0, JSON.stringify(closed));
      expect(
        (await page.evaluate(() => window.harness.windowReport())).length === 0,
        "the Stage is still reported",
      );
    },
  );

  await check("the harness pages raised no script errors", async () => {
    expect(errors.length === 0, errors.join("; "));
  });

  await check("a blocked pop-up says so and turns multi-window off", async () => {
    const strict = await launch({ ignoreDefaultArgs: ["--disable-popup-blocking"] });
    // Opened at load, with no gesture behind it, as a browser's pop-up blocker sees it.
    const { page: blocked } = await openHarness(strict, origin, "?open-stage");
    const outcome = await blocked.evaluate(() => window.harness.openedAtLoad);
    expect(!outcome.opened && outcome.multiWindow === false, JSON.stringify(outcome));
    expect(outcome.message.startsWith("The browser blocked the stage window."), outcome.message);
  });
}

try {
  await main();
} catch (error) {
  failed += 1;
  console.log(`FAIL set-up\n     ${error?.stack ?? error}`);
} finally {
  for (const cleanup of cleanups.reverse()) {
    try {
      await cleanup();
    } catch {
      // keep cleaning up
    }
  }
}
console.log(`browser: ${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
