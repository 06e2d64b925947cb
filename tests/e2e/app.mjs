// End to end in a browser: the built front end against the development library server, signed in
// through the real screens, mirroring the catalogue behind the launch gate and keeping it across a
// reload.
import { spawn } from "node:child_process";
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
const PENDING = {
  email: "priya@example.com",
  password: process.env.HALVEX_DEV_OPERATOR_PASSWORD || "Quartz-Harbor-58!",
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

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
};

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

async function launch() {
  const profile = await mkdtemp(path.join(os.tmpdir(), "halvex-e2e-chromium-"));
  cleanups.push(() => rm(profile, { recursive: true, force: true }));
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
  });
  cleanups.push(() => context.close());
  return context;
}

// Records, from the first paint of every page, each launch-gate percentage and each screen seen.
function watchScreens() {
  window.__seen = { gate: [], screens: [] };
  const note = () => {
    const bar = document.querySelector(".sync-gate [role=progressbar]");
    if (bar) window.__seen.gate.push(Number(bar.getAttribute("aria-valuenow")));
    const text = document.body?.textContent ?? "";
    for (const marker of [
      "Loading the portfolio…",
      "Getting this laptop ready",
      "Some of the portfolio is missing",
      "in the catalogue.",
      "Choose your password",
    ]) {
      if (text.includes(marker) && window.__seen.screens.at(-1) !== marker) {
        window.__seen.screens.push(marker);
      }
    }
  };
  new MutationObserver(note).observe(document, {
    subtree: true,
    childList: true,
    attributes: true,
    characterData: true,
  });
}

async function signIn(page, account) {
  await page.waitForSelector("input[type=email]");
  await page.fill("input[type=email]", account.email);
  await page.fill("#login-password", account.password);
  await page.click("button[type=submit]");
}

async function main() {
  const devPort = await freePort();
  const apiBase = `http://localhost:${devPort}`;
  const outDir = await mkdtemp(path.join(os.tmpdir(), "halvex-e2e-build-"));
  cleanups.push(() => rm(outDir, { recursive: true, force: true }));
  await Promise.all([
    startDevServer(devPort),
    run("npx", ["vite", "build", "--outDir", outDir, "--emptyOutDir"], {
      API_BASE_URL: `${apiBase}/`,
    }),
  ]);
  const origin = await serveStatic(outDir);
  const browser = await launch();
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.addInitScript(watchScreens);

  await check("a first launch shows the sign-in screen", async () => {
    await page.goto(`${origin}/`);
    await page.waitForSelector("text=Sign in");
    expect((await page.title()) === "Halvex Presenter", "the page title");
  });

  await check("a wrong password comes back as the server's sentence in the banner", async () => {
    await signIn(page, { email: REP.email, password: "not-the-password" });
    const banner = await page.waitForSelector(".banner--error");
    expect((await banner.textContent()).length > 0, "an empty banner");
    await banner.click();
    await page.waitForSelector(".banner--error", { state: "detached" });
  });

  await check(
    "signing in mirrors the catalogue behind the launch gate, then opens the library",
    async () => {
      await signIn(page, REP);
      await page.waitForSelector("text=in the catalogue.", { timeout: 120_000 });
      const seen = await page.evaluate(() => window.__seen);
      expect(seen.screens.includes("Getting this laptop ready"), `screens: ${seen.screens}`);
      expect(seen.gate.length > 0 && seen.gate.at(-1) >= seen.gate[0], `gate: ${seen.gate}`);
    },
  );

  await check("a reload keeps the session and the mirror: straight to the library", async () => {
    await page.reload();
    await page.waitForSelector("text=in the catalogue.", { timeout: 60_000 });
    const seen = await page.evaluate(() => window.__seen);
    expect(!seen.screens.includes("Getting this laptop ready"), `screens: ${seen.screens}`);
  });

  await check(
    "signing out returns to the sign-in screen and stays there after a reload",
    async () => {
      await page.click("button[title='Sign out']");
      await page.waitForSelector("input[type=email]");
      await page.reload();
      await page.waitForSelector("input[type=email]");
    },
  );

  await check(
    "an account on an administrator's password gets only the first-password screen",
    async () => {
      await signIn(page, PENDING);
      await page.waitForSelector("text=Choose your password");
      const seen = await page.evaluate(() => window.__seen);
      expect(!seen.screens.includes("Getting this laptop ready"), `screens: ${seen.screens}`);
      await page.click("text=Sign in as somebody else");
      await page.waitForSelector("input[type=email]");
    },
  );

  await check("the pages raised no script errors", async () => {
    expect(errors.length === 0, errors.join("; "));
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
console.log(`e2e-browser: ${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
