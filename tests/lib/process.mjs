// Process and timing helpers shared by the suites.
import { execFile, spawn } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { createServer } from "node:net";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A port nothing listens on right now (the system picks it).
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Runs a command to its end and hands back its exit code and output; never throws.
export function run(cmd, args, { timeout = 30_000 } = {}) {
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

// Runs a command to its end; fails with its output unless it exits with 0.
export function runOrThrow(command, args, { cwd, env } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { cwd, env: { ...process.env, ...env } });
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    child.on("error", reject);
    child.on("exit", (code) =>
      code === 0 ? resolve(output) : reject(new Error(`${command} ${args.join(" ")}:\n${output}`)),
    );
  });
}

// Waits for a condition up to a deadline a machine busy compiling meets.
export async function waitFor(what, probe, { timeout = 30_000, interval = 150 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const last = await probe();
    if (last) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The web processes (one per page) of the program with this pid, by pid.
export async function webProcessesOf(pid) {
  return descendants(pid)
    .filter((p) => p.name === "WebKitWebProces")
    .map((p) => p.pid);
}

export function readMaybe(path) {
  return existsSync(path) ? readFileSync(path, "utf8").trim() : null;
}

// Every process below `root`, by pid, with the name the kernel shows (at most 15 characters):
// WebKit starts its web processes through bubblewrap, so they are not the program's children.
export function descendants(root) {
  const parent = new Map();
  const name = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      name.set(entry, stat.slice(stat.indexOf("(") + 1, close));
      parent.set(entry, stat.slice(close + 2).split(" ")[1]);
    } catch {
      // gone meanwhile
    }
  }
  const below = (pid) => {
    for (let p = parent.get(pid); p && p !== "0"; p = parent.get(p))
      if (p === String(root)) return true;
    return false;
  };
  return [...parent.keys()].filter(below).map((pid) => ({ pid, name: name.get(pid) }));
}

// Starts a command in its own process group, so stopping it also stops what it started. The
// group is stopped on the way out even if nobody calls stop(), and even if its leader has
// already exited (what it started may still run).
export function spawnGroup(command, args, options) {
  const child = spawn(command, args, { ...options, detached: true });
  let exited = false;
  let stopped = false;
  const atExit = () => stop();
  // Once the group was told to stop and its leader is gone, a suite that starts many in turn need
  // not keep a listener for it.
  const release = () => {
    if (exited && stopped) process.off("exit", atExit);
  };
  const stop = (signal = "SIGTERM") => {
    stopped = true;
    try {
      process.kill(-child.pid, signal);
    } catch {
      // already gone
    }
    release();
  };
  process.once("exit", atExit);
  child.on("exit", () => {
    exited = true;
    release();
  });
  return { child, stop, exited: () => exited };
}
