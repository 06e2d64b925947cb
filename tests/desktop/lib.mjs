// Helpers for the desktop tests: X11 tools, a WebKitWebDriver client over plain HTTP, waiting.
import { execFile, spawn } from "node:child_process";
import { createServer } from "node:net";
import { readFileSync, existsSync } from "node:fs";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function run(cmd, args, { timeout = 10000 } = {}) {
  return new Promise((resolve) => {
    execFile(cmd, args, { timeout }, (error, stdout, stderr) => {
      resolve({
        code: error ? (error.code ?? 1) : 0,
        stdout: String(stdout),
        stderr: String(stderr),
      });
    });
  });
}

export async function waitFor(what, probe, { timeout = 10000, interval = 150 } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    last = await probe();
    if (last) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Visible top-level windows whose title is exactly `title`.
export async function windowsNamed(title) {
  const escaped = title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", `^${escaped}$`]);
  return stdout.split("\n").filter(Boolean);
}

export async function windowGeometry(id) {
  const { stdout } = await run("xwininfo", ["-id", id]);
  const width = Number(/Width: (\d+)/.exec(stdout)?.[1]);
  const height = Number(/Height: (\d+)/.exec(stdout)?.[1]);
  return { width, height };
}

export async function xprop(id, ...props) {
  const { stdout } = await run("xprop", ["-id", id, ...props]);
  return stdout;
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// One WebKitWebDriver with at most one session, which starts the program.
export class Driver {
  static async start(env) {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: "ignore" });
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    await waitFor("WebKitWebDriver", async () => {
      try {
        return (await fetch(`${driver.base}/status`)).ok;
      } catch {
        return false;
      }
    });
    return driver;
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
    this.session = null;
  }

  async call(method, path, body, timeout = 20000) {
    const res = await fetch(this.base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeout),
    });
    const json = await res.json();
    if (!res.ok) {
      throw new Error(`${json.value.error}: ${json.value.message}`);
    }
    return json.value;
  }

  async newSession(binary, args) {
    const value = await this.call("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
    });
    this.session = value.sessionId;
    return value;
  }

  // Runs an async function body in the main page; `arguments[0]` is `arg`.
  async exec(body, arg = null, timeout = 20000) {
    const script = `const done = arguments[arguments.length - 1];
      (async (arg) => { ${body} })(arguments[0]).then(
        (value) => done({ ok: true, value }),
        (error) => done({ ok: false, error: typeof error === "string" ? error : String(error) }));`;
    const out = await this.call(
      "POST",
      `/session/${this.session}/execute/async`,
      { script, args: [arg] },
      timeout,
    );
    if (!out.ok) throw new Error(`page script failed: ${out.error}`);
    return out.value;
  }

  // Invokes a host command from the page: {ok, value} or {ok:false, error, type}.
  invoke(command, args) {
    return this.exec(
      `try { return { ok: true, value: await window.__HALVEX_IPC__.invoke(arg.command, arg.args) }; }
       catch (e) { return { ok: false, error: e, type: typeof e }; }`,
      { command, args },
    );
  }

  async stop() {
    if (this.session) {
      try {
        await this.call("DELETE", `/session/${this.session}`, undefined, 5000);
      } catch {
        // the program may already be gone
      }
    }
    this.child.kill("SIGTERM");
  }
}

export function readMaybe(path) {
  return existsSync(path) ? readFileSync(path, "utf8").trim() : null;
}
