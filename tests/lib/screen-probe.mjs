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
 * key, its mean colour and a hash of its pixels. With `frames`, each picture is also written there.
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
      const [ms, r, g, b, hash] = line.split(" ");
      return { ms: Number(ms), mean: [Number(r), Number(g), Number(b)], hash };
    });
  return { keyNs: BigInt(/^# key (\d+)/m.exec(stdout)[1]), pictures };
}
