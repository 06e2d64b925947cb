// The screen probe (bench/lib/screen-probe.c) driven from Node: it presses a key with XTEST into the
// focused window and reports every picture a screen area shows from that instant.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { ROOT } from "./dev-server.mjs";
import { run } from "./process.mjs";

/** Builds the probe into `dir`; resolves to its path. */
export async function buildScreenProbe(dir) {
  const bin = join(dir, "screen-probe");
  const source = join(ROOT, "bench/lib/screen-probe.c");
  const args = ["-O2", "-o", bin, source, "-lX11", "-lXext", "-lXtst"];
  const { code, stderr } = await run("gcc", args, { timeout: 60_000 });
  if (code !== 0) throw new Error(`the screen probe did not build: ${stderr}`);
  return bin;
}

/** The pictures the probe printed, one a line: time, mean colour, hash, black and white shares. */
function picturesOf(stdout) {
  return stdout
    .split("\n")
    .filter((line) => line && !line.startsWith("#"))
    .map((line) => {
      const [ms, r, g, b, hash, black, white] = line.split(" ");
      const mean = [Number(r), Number(g), Number(b)];
      return { ms: Number(ms), mean, hash, black: Number(black), white: Number(white) };
    });
}

/**
 * Presses `key` once the area has held still for `steady` ms and watches it until it has held
 * still for `settle` ms after a change (with `drawn`, until a picture that is neither the one
 * before the key, black nor white has: a slow item is waited for however long black stands), or
 * until `limit` ms went by. Resolves to the key's instant (nanoseconds) and the pictures seen, the
 * one before the key first: each with its time from the key, its mean colour, a hash of its pixels
 * and the shares (per mille) of its black and its white pixels. With `frames`, each picture is
 * also written there.
 */
export async function pressAndWatch(
  probe,
  key,
  { x, y, width, height },
  { steady = 250, interval = 2, settle = 300, limit = 3000, drawn = false, frames } = {},
) {
  const args = ["--key", key, "--steady", String(steady), "--interval", String(interval)];
  if (drawn) args.push("--drawn");
  args.push("0");
  args.push(...[x, y, width, height, settle, limit].map(String));
  if (frames) args.push(frames);
  const { code, stdout, stderr } = await run(probe, args, { timeout: limit + 12_000 });
  if (code !== 0) throw new Error(`the screen probe failed (${code}): ${stderr}`);
  const pictures = picturesOf(stdout);
  return { keyNs: BigInt(/^# key (\d+)/m.exec(stdout)[1]), pictures };
}

// A 60 Hz screen's frame, for telling durations in frames.
export const FRAME_MS = 1000 / 60;

// A picture is black (or white) when this share of its pixels, per mille, is: as the probe's
// --drawn reads them.
const BLACK_PICTURE = 970;
const WHITE_PICTURE = 900;

/**
 * What one press showed, read from the pictures `pressAndWatch` saw: each picture after the key is
 * black (the loading line on black included), white, the old item (its hash among `old`; by default
 * the picture before the key), or new. Gives the time from the key to the new item (the first new
 * picture after the last black, white or old one: a picture read while the screen was being drawn
 * can look new for a moment), when black first showed after the key, and how long black, white
 * and the old item were shown after the key (a picture lasts until the next; the last one, still
 * standing, counts until `end`). The old item before the key changes nothing, so it is listed
 * again only when it came back, or when `old` names another picture (the item a covered Stage
 * showed before it was raised). Pictures that `covered` tells apart (another window over the
 * Stage) are neither the item nor a fault: the new item is the first new picture after them.
 */
export function readPress(
  pictures,
  { old = [pictures[0].hash], end = pictures.at(-1).ms, covered = () => false } = {},
) {
  const kindOf = (p) =>
    covered(p)
      ? "covered"
      : p.black >= BLACK_PICTURE
        ? "black"
        : p.white >= WHITE_PICTURE
          ? "white"
          : old.includes(p.hash)
            ? "old"
            : "new";
  const after = pictures.slice(1);
  const kinds = after.map(kindOf);
  const shown = { black: 0, white: 0, old: 0, covered: 0 };
  kinds.forEach((kind, i) => {
    if (kind !== "new") shown[kind] += (i + 1 < after.length ? after[i + 1].ms : end) - after[i].ms;
  });
  const lastOther = kinds.findLastIndex((kind) => kind !== "new");
  const first = kinds.indexOf("new", lastOther + 1);
  const round = (ms) => Math.round(ms * 10) / 10;
  const black = kinds.indexOf("black");
  return {
    newMs: first === -1 ? null : after[first].ms,
    blackFromMs: black === -1 ? null : after[black].ms,
    blackMs: round(shown.black),
    whiteMs: round(shown.white),
    oldMs: round(shown.old),
    kinds: after.map((p, i) => `${Math.round(p.ms)}:${kinds[i]}`),
  };
}

/**
 * What went wrong in one move, read by `readPress`, to an item the Stage waits up to `waitMs` for
 * beneath the old one: no new item, white, the old item back, or black before that wait ran out
 * (black then is black before an item that was ready in time). Empty when nothing did.
 */
export function moveFaults(seen, waitMs) {
  const faults = [];
  if (seen.newMs === null) faults.push("the new item never came");
  if (seen.whiteMs > 0) faults.push(`white for ${seen.whiteMs} ms`);
  if (seen.oldMs > 0) faults.push(`the old item came back for ${seen.oldMs} ms`);
  if (seen.blackFromMs !== null && seen.blackFromMs < waitMs) {
    faults.push(`black from ${seen.blackFromMs} ms, before the Stage's ${waitMs} ms wait ran out`);
  }
  return faults;
}

/**
 * Watches an area from now, without a key, while `during` runs, until it has held still for
 * `settle` ms after a change (or `limit` ms went by). Resolves to the pictures seen (as
 * `pressAndWatch` gives them, each timed from the start) and the time `during` began, in the same
 * reckoning, so a caller can tell the probe was watching before it.
 */
export async function watchArea(
  probe,
  { x, y, width, height },
  during,
  { interval = 2, settle = 1000, limit = 10_000 } = {},
) {
  const startNs = BigInt(Date.now()) * 1_000_000n;
  const args = ["--interval", String(interval), String(startNs)];
  args.push(...[x, y, width, height, settle, limit].map(String));
  const child = spawn(probe, args, { stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  let firstPicture;
  const pictured = new Promise((resolve) => (firstPicture = resolve));
  child.stdout.on("data", (chunk) => {
    stdout += chunk;
    if (stdout.includes("\n")) firstPicture();
  });
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const ended = new Promise((resolve) => {
    child.on("error", () => resolve(-1));
    child.on("close", (code) => resolve(code ?? -1));
  });
  const stuck = setTimeout(() => child.kill("SIGKILL"), limit + 12_000);
  // The probe prints its first picture as soon as it has it: `during` begins after that, however
  // slow the probe was to start, and its instant is reported.
  await Promise.race([pictured, ended]);
  const duringMs = Date.now() - Number(startNs / 1_000_000n);
  await during();
  const code = await ended;
  clearTimeout(stuck);
  if (code !== 0) throw new Error(`the screen probe failed (${code}): ${stderr}`);
  return { duringMs, pictures: picturesOf(stdout) };
}
