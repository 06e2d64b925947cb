// Driving the desktop program through WebKitWebDriver over plain HTTP: one driver with at most one
// session, which starts the program through a launcher script.
import { spawn } from "node:child_process";
import { chmodSync, existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { freePort, run, waitFor } from "./process.mjs";

// The program's environment with its home and data folders under `dir`.
export function programEnv(dir) {
  return {
    ...process.env,
    HOME: join(dir, "home"),
    XDG_DATA_HOME: join(dir, "data"),
    NO_AT_BRIDGE: "1",
  };
}

// Writes `dir`/launch.sh, which starts `bin` with the arguments WebDriver passes. With `record`,
// the program runs as a child whose pid and exit code land in `dir`/pid and `dir`/exit (WebDriver
// is the launcher's parent, so it would not tell them).
export function writeLauncher(dir, bin, { record = false } = {}) {
  const path = join(dir, "launch.sh");
  const body = record
    ? `#!/bin/sh
"${bin}" "$@" &
child=$!
echo $child > "${dir}/pid"
trap 'kill -TERM $child 2>/dev/null' TERM INT
wait $child
code=$?
echo $code > "${dir}/exit"
`
    : `#!/bin/sh\nexec "${bin}" "$@"\n`;
  writeFileSync(path, body);
  chmodSync(path, 0o755);
  return path;
}

// Waits until no program runs with its data under `dir` (its instance lock is free): a program
// whose session ended may take a while to let go on a busy machine, and a launch meanwhile would
// only bring its window forward.
export async function programGone(dir) {
  const lock = join(dir, "data", "com.halvexstudios.presenter", "instance.lock");
  await waitFor(
    "the program to end",
    async () => !existsSync(lock) || (await run("flock", ["-n", lock, "true"])).code === 0,
    { timeout: 60_000, interval: 100 },
  );
}

// Ends the session and waits until the program has let go of its data. A failure before that (a
// session never made, a check's body) is the one thrown, with the wait's own failure added: a
// program that outlived a failed launch must not hide why it failed.
export async function endProgram(driver, dir, failure) {
  await driver.stop();
  try {
    await programGone(dir);
  } catch (gone) {
    if (failure === undefined) throw gone;
    if (failure instanceof Error) failure.message += `; then ${gone.message}`;
  }
  if (failure !== undefined) throw failure;
}

export class Driver {
  // Starts WebKitWebDriver on a free port; a driver that never answers is stopped before the error.
  static async start(env) {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: "ignore" });
    // Not left behind however this process ends.
    const atExit = () => child.kill("SIGKILL");
    process.once("exit", atExit);
    child.once("exit", () => process.off("exit", atExit));
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    try {
      await waitFor("WebKitWebDriver", async () => {
        try {
          return (await fetch(`${driver.base}/status`)).ok;
        } catch {
          return false;
        }
      });
    } catch (error) {
      child.kill("SIGKILL");
      throw error;
    }
    return driver;
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
    this.session = null;
  }

  // A minute by default: starting the program (a new session) on a busy machine takes a while.
  async call(method, path, body, timeout = 60_000) {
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
    // Each call bounds its own wait (`exec`'s timeout); the driver's 30 s default would cut the
    // longer ones short.
    await this.call("POST", `/session/${this.session}/timeouts`, { script: 600_000 });
    return value;
  }

  // Runs an async function body in the main page; `arguments[0]` is `arg`.
  async exec(body, arg = null, timeout = 60_000) {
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

  // Fills the sign-in form as typing would (React reads the input event) and submits it.
  signIn(account) {
    return this.exec(
      `const set = (el, value) => {
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
       el.dispatchEvent(new Event("input", { bubbles: true }));
     };
     set(document.querySelector("input[type=email]"), arg.email);
     set(document.getElementById("login-password"), arg.password);
     document.querySelector("form").requestSubmit();`,
      account,
    );
  }

  // Ends the session (which ends the program) and the driver; waits for the driver to go.
  async stop() {
    if (this.session) {
      try {
        await this.call("DELETE", `/session/${this.session}`, undefined, 5000);
      } catch {
        // the program may already be gone
      }
      this.session = null;
    }
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const gone = new Promise((resolve) => this.child.once("exit", resolve));
    this.child.kill("SIGTERM");
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await gone;
    clearTimeout(timer);
  }
}
