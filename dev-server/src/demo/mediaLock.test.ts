import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { afterAll, expect, it } from "vitest";
import { acquireLock, type LockHolder } from "./mediaLock";

const scratch = await fs.mkdtemp(path.join(os.tmpdir(), "halvex-media-lock-"));
afterAll(() => fs.rm(scratch, { recursive: true, force: true }));
const dev = path.resolve(import.meta.dirname, "../..");

function exited(child: ChildProcess): Promise<number | null> {
  return new Promise((resolve) => child.once("exit", (code) => resolve(code)));
}

/** The id of a process that has ended. */
async function deadPid(): Promise<number> {
  const child = spawn("true");
  await exited(child);
  return child.pid!;
}

async function until(condition: () => boolean | Promise<boolean>, what: string): Promise<void> {
  for (let waited = 0; !(await condition()); waited += 50) {
    if (waited > 60_000) throw new Error(`never happened: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const notDone = async () => false;

it("takes over at once a lock whose holder is gone, a folder an older build left included", async () => {
  for (const [name, leave] of [
    ["dead", async (lock: string) => fs.writeFile(lock, `${await deadPid()}\n`)],
    ["folder", (lock: string) => fs.mkdir(lock)],
  ] as const) {
    const lock = path.join(scratch, `${name}.lock`);
    await leave(lock);
    const waits: LockHolder[] = [];
    const held = await acquireLock(lock, { done: notDone, onWait: (h) => waits.push(h) });
    expect(held, name).not.toBeNull();
    expect(waits, name).toEqual([]);
    expect((await fs.readFile(lock, "utf8")).trim()).toBe(String(process.pid));
    await held!.release();
    expect(existsSync(lock)).toBe(false);
  }
});

it("waits for a live holder and says so once, then takes the lock when the holder is gone", async () => {
  const lock = path.join(scratch, "live.lock");
  const holder = spawn("sleep", ["600"]);
  await fs.writeFile(lock, `${holder.pid}\n`);
  const waits: LockHolder[] = [];
  let held = false;
  const acquiring = acquireLock(lock, { done: notDone, onWait: (h) => waits.push(h) }).then(
    (lockHeld) => {
      held = true;
      return lockHeld;
    },
  );
  await until(() => waits.length > 0, "the wait was told");
  expect(waits[0]!.pid).toBe(holder.pid);
  expect(held).toBe(false);
  holder.kill();
  const lockHeld = await acquiring;
  expect(waits).toHaveLength(1);
  await lockHeld!.release();
});

it("hands no lock to a waiter whose work was done meanwhile", async () => {
  const lock = path.join(scratch, "done.lock");
  await fs.writeFile(lock, `${process.pid}\n`);
  let finished = false;
  const acquiring = acquireLock(lock, { done: async () => finished });
  finished = true;
  expect(await acquiring).toBeNull();
  expect((await fs.readFile(lock, "utf8")).trim()).toBe(String(process.pid));
  await fs.rm(lock);
});

/** The development server, started as the run command starts it: a process group of its own. */
function startServer(dataDir: string): ChildProcess {
  return spawn(path.join(dev, "../node_modules/.bin/tsx"), ["src/main.ts"], {
    cwd: dev,
    detached: true,
    env: { ...process.env, HALVEX_DEV_DATA_DIR: dataDir, HALVEX_DEV_PORT: "0" },
    stdio: "ignore",
  });
}

function groupGone(leader: number): boolean {
  try {
    process.kill(-leader, 0);
    return false;
  } catch {
    return true;
  }
}

function groupOf(pid: string): number | null {
  let stat: string;
  try {
    stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  } catch {
    return null;
  }
  // The fields after the command's name, which ends with the last ")": state, parent, group.
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[2]);
}

/** Whether a process of the group led by `leader` is making the media: its half-made set is there. */
async function making(dataDir: string, leader: number): Promise<boolean> {
  const scratchName = new RegExp(`^${path.basename(dataDir)}\\.tmp-(\\d+)-`);
  const names = await fs.readdir(path.dirname(dataDir));
  return names.some((name) => groupOf(scratchName.exec(name)?.[1] ?? "") === leader);
}

it("a server stopped while it makes the demo media is no hindrance to the next one", async () => {
  const dataDir = path.join(scratch, "media");
  const first = startServer(dataDir);
  await until(() => making(dataDir, first.pid!), "the first server made media");
  process.kill(-first.pid!, "SIGTERM");
  await until(() => groupGone(first.pid!), "the first server stopped");
  // The next one takes the lock at once, and does not wait minutes for a holder that is gone.
  const second = startServer(dataDir);
  try {
    await until(() => making(dataDir, second.pid!), "the next server made media");
  } finally {
    process.kill(-second.pid!, "SIGTERM");
    await until(() => groupGone(second.pid!), "the next server stopped");
  }
}, 150_000);
