// One maker of the demo media at a time, across processes. The lock is a file that holds its
// holder's process id, made whole in one step (a hard link), so no reader meets it half written.
// A lock whose holder is gone (a run stopped hard, a crash) is taken over at once; a live holder
// is waited for, and the wait is told.
import { randomBytes } from "node:crypto";
import { readFileSync, rmSync } from "node:fs";
import fs from "node:fs/promises";

const POLL_MS = 200;
// A holder still at work after this long is taken for a process id used again by another program.
const STALE_LOCK_MS = 180_000;

export interface LockHolder {
  /** Null for a lock that names no process (one an older build left: a folder). */
  pid: number | null;
  ageMs: number;
}

export interface AcquireOptions {
  /** Asked while waiting: true ends the wait without the lock (the work was done meanwhile). */
  done: () => Promise<boolean>;
  /** Told once, when a live holder is first met. */
  onWait?: (holder: LockHolder) => void;
}

export interface HeldLock {
  release(): Promise<void>;
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    // Somebody else's process is alive too.
    return (error as NodeJS.ErrnoException).code === "EPERM";
  }
}

/** Whether nobody works under a lock held so. */
export function abandoned(holder: LockHolder): boolean {
  return holder.pid === null || !alive(holder.pid) || holder.ageMs > STALE_LOCK_MS;
}

async function holderOf(file: string): Promise<LockHolder | null> {
  let stat;
  try {
    stat = await fs.lstat(file);
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "ENOENT") return null;
    throw error;
  }
  const ageMs = Date.now() - stat.mtimeMs;
  if (!stat.isFile()) return { pid: null, ageMs };
  const text = await fs.readFile(file, "utf8").catch(() => "");
  const pid = Number(text.trim());
  return { pid: Number.isInteger(pid) && pid > 0 ? pid : null, ageMs };
}

/** Makes `file` holding this process's id, whole, unless it exists: false then. */
async function claim(file: string): Promise<boolean> {
  const draft = `${file}.${process.pid}-${randomBytes(4).toString("hex")}`;
  await fs.writeFile(draft, `${process.pid}\n`);
  try {
    await fs.link(draft, file);
    return true;
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "EEXIST") return false;
    throw error;
  } finally {
    await fs.rm(draft, { force: true });
  }
}

/** Removes `file` only while it still names this process. */
function releaseSync(file: string): void {
  try {
    const pid = Number(readFileSync(file, "utf8").trim());
    if (pid === process.pid) rmSync(file, { force: true });
  } catch {
    // Gone already.
  }
}

/**
 * Removes an abandoned lock. Waiters that found the same dead holder take turns through a second
 * lock, and each looks again under it, so none removes a lock somebody has just taken.
 */
async function takeOver(lock: string): Promise<void> {
  const turn = `${lock}.takeover`;
  if (!(await claim(turn))) {
    const other = await holderOf(turn);
    if (other !== null && abandoned(other)) await fs.rm(turn, { recursive: true, force: true });
    return;
  }
  try {
    const holder = await holderOf(lock);
    if (holder !== null && abandoned(holder)) await fs.rm(lock, { recursive: true, force: true });
  } finally {
    releaseSync(turn);
  }
}

/** Takes the lock, or answers null when `done` says the work was finished while waiting. */
export async function acquireLock(lock: string, options: AcquireOptions): Promise<HeldLock | null> {
  let told = false;
  for (;;) {
    if (await claim(lock)) break;
    if (await options.done()) return null;
    const holder = await holderOf(lock);
    if (holder === null) continue;
    if (abandoned(holder)) {
      await takeOver(lock);
      continue;
    }
    if (!told) options.onWait?.(holder);
    told = true;
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
  // A process that exits (a signal turned into an exit, an uncaught error) leaves no lock.
  const onExit = () => releaseSync(lock);
  process.on("exit", onExit);
  return {
    async release() {
      process.off("exit", onExit);
      releaseSync(lock);
    },
  };
}
