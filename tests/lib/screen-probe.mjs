// The screen probe (bench/lib/screen-probe.c) driven from Node: it presses a key with XTEST into the
// focused window and reports every picture a screen area shows from that instant.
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

/**
 * Presses `key` once the area has held still for `steady` ms and watches it until it has held
 * still for `settle` ms after a change (or `limit` ms went by). Resolves to the key's instant
 * (nanoseconds) and the pictures seen, the one before the key first: each with its time from the
 * key, its mean colour, a hash of its pixels and the shares (per mille) of its black and its white
 * pixels. With `frames`, each picture is also written there.
 */
export async function pressAndWatch(
  probe,
  key,
  { x, y, width, height },
  { steady = 250, interval = 2, settle = 300, limit = 3000, frames } = {},
) {
  const args = ["--key", key, "--steady", String(steady), "--interval", String(interval), "0"];
  args.push(...[x, y, width, height, settle, limit].map(String));
  if (frames) args.push(frames);
  const { code, stdout, stderr } = await run(probe, args, { timeout: limit + 12_000 });
  if (code !== 0) throw new Error(`the screen probe failed (${code}): ${stderr}`);
  const pictures = stdout
    .split("\n")
    .filter((line) => line && !line.startsWith("#"))
    .map((line) => {
      const [ms, r, g, b, hash, black, white] = line.split(" ");
      return {
        ms: Number(ms),
        mean: [Number(r), Number(g), Number(b)],
        hash,
        black: Number(black),
        white: Number(white),
      };
    });
  return { keyNs: BigInt(/^# key (\d+)/m.exec(stdout)[1]), pictures };
}

// A 60 Hz screen's frame, for telling durations in frames.
export const FRAME_MS = 1000 / 60;

/**
 * What one press showed, read from the pictures `pressAndWatch` saw: each picture after the key is
 * black (the loading line on black included), white, the old item (its hash among `old`; by default
 * the picture before the key), or new. Gives the time from the key to the new item (the first new
 * picture after the last black, white or old one: a picture read while the screen was being drawn
 * can look new for a moment), and how long black, white and the old item were shown after the key
 * (a picture lasts until the next; the last one, still standing, counts until `end`). The old item
 * before the key changes nothing, so it is listed again only when it came back, or when `old`
 * names another picture (the item a covered Stage showed before it was raised).
 */
export function readPress(pictures, { old = [pictures[0].hash], end = pictures.at(-1).ms } = {}) {
  const kindOf = (p) =>
    p.black >= 970 ? "black" : p.white >= 900 ? "white" : old.includes(p.hash) ? "old" : "new";
  const after = pictures.slice(1);
  const kinds = after.map(kindOf);
  const shown = { black: 0, white: 0, old: 0 };
  kinds.forEach((kind, i) => {
    if (kind !== "new") shown[kind] += (i + 1 < after.length ? after[i + 1].ms : end) - after[i].ms;
  });
  const lastOther = kinds.findLastIndex((kind) => kind !== "new");
  const first = kinds.indexOf("new", lastOther + 1);
  const round = (ms) => Math.round(ms * 10) / 10;
  return {
    newMs: first === -1 ? null : after[first].ms,
    blackMs: round(shown.black),
    whiteMs: round(shown.white),
    oldMs: round(shown.old),
    kinds: after.map((p, i) => `${Math.round(p.ms)}:${kinds[i]}`),
  };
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
  const watching = run(probe, args, { timeout: limit + 12_000 });
  // The probe's first picture is timed from its start: `during` begins once it has had time to
  // take one, and its instant is reported so a late probe shows.
  await new Promise((resolve) => setTimeout(resolve, 300));
  const duringMs = Date.now() - Number(startNs / 1_000_000n);
  await during();
  const { code, stdout, stderr } = await watching;
  if (code !== 0) throw new Error(`the screen probe failed (${code}): ${stderr}`);
  const pictures = stdout
    .split("\n")
    .filter((line) => line && !line.startsWith("#"))
    .map((line) => {
      const [ms, r, g, b, hash, black, white] = line.split(" ");
      const mean = [Number(r), Number(g), Number(b)];
      return { ms: Number(ms), mean, hash, black: Number(black), white: Number(white) };
    });
  return { duringMs, pictures };
}
