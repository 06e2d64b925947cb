// The development library server on a free port, the front end built against it into a temporary
// folder, and a static server for that build.
import { createReadStream } from "node:fs";
import { mkdtemp, rm, stat } from "node:fs/promises";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { freePort, runOrThrow, sleep, spawnGroup, waitFor } from "./process.mjs";

export const ROOT = fileURLToPath(new URL("../..", import.meta.url));

// The development server's demo accounts.
export const REP = {
  email: "leo@example.com",
  password: process.env.HALVEX_DEV_REP_PASSWORD || "Velvet-Summit-63!",
};
export const PENDING = {
  email: "priya@example.com",
  password: process.env.HALVEX_DEV_OPERATOR_PASSWORD || "Quartz-Harbor-58!",
};

// Starts the development server on `port` (a free one if not given) with `env` added to its
// environment, and waits until it answers. Resolves to { port, origin, output, stop }: output()
// is what it has printed so far, stop() resolves once it has exited. A server that does not come
// up is stopped before the error.
export async function startDevServer(port, { timeout = 180_000, env = {} } = {}) {
  port ??= await freePort();
  const {
    child,
    stop: signal,
    exited,
  } = spawnGroup("npm", ["start", "-w", "dev-server"], {
    cwd: ROOT,
    env: { ...process.env, ...env, HALVEX_DEV_PORT: String(port) },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const gone = new Promise((resolve) => child.once("exit", resolve));
  // The whole group goes, so the port is free again when this resolves.
  const stop = async () => {
    signal();
    const timer = setTimeout(() => signal("SIGKILL"), 5000);
    await gone;
    clearTimeout(timer);
    await waitFor("the development server's port to close", async () => !(await answers()), {
      timeout: 10_000,
    }).catch(() => signal("SIGKILL"));
  };
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const origin = `http://localhost:${port}`;
  const answers = async () => {
    try {
      return (await fetch(`${origin}/api/sync/manifest`)).status === 401;
    } catch {
      return false;
    }
  };
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if (exited()) {
      await stop();
      throw new Error(`the development server stopped:\n${output}`);
    }
    if (await answers()) return { port, origin, output: () => output, stop };
    await sleep(250);
  }
  await stop();
  throw new Error(`the development server did not start:\n${output}`);
}

// Builds the front end against the library server at `apiBase` into a fresh temporary folder.
// Resolves to { dir, remove }.
export async function buildFrontEnd(apiBase, { config, prefix = "halvex-build-" } = {}) {
  const dir = await mkdtemp(path.join(os.tmpdir(), prefix));
  const remove = () => rm(dir, { recursive: true, force: true });
  try {
    // Suites build side by side, each into a folder of its own: Vite's one-build-per-project
    // lock would refuse all but the first.
    await runOrThrow(
      "npx",
      [
        "vite",
        "build",
        "--bypass-lock",
        ...(config ? ["--config", config] : []),
        "--outDir",
        dir,
        "--emptyOutDir",
      ],
      { cwd: ROOT, env: { API_BASE_URL: `${apiBase}/` } },
    );
  } catch (error) {
    await remove();
    throw error;
  }
  return { dir, remove };
}

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".pdf": "application/pdf",
  ".webm": "video/webm",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
};

// Serves a folder on a free port of 127.0.0.1. Resolves to { origin, close }.
export function serveStatic(dir) {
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
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      resolve({
        origin: `http://127.0.0.1:${server.address().port}`,
        close: () =>
          new Promise((done) => {
            server.close(() => done());
            server.closeAllConnections();
          }),
      });
    });
  });
}
