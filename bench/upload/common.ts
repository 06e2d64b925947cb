// Shared by the upload benchmark and its probe.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const here = dirname(fileURLToPath(import.meta.url));

export async function buildPageScript(): Promise<string> {
  const out = mkdtempSync(join(tmpdir(), "halvex-upload-bench-"));
  try {
    await build({
      configFile: false,
      logLevel: "silent",
      root: join(here, "../.."),
      define: { __API_BASE_URL__: JSON.stringify("") },
      build: {
        outDir: out,
        emptyOutDir: true,
        minify: true,
        lib: {
          entry: join(here, "page.ts"),
          name: "UploadBench",
          formats: ["iife"],
          fileName: () => "page.js",
        },
      },
    });
    return readFileSync(join(out, "page.js"), "utf8");
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

/** A file of random bytes, made once per size and kept for later runs. */
export function benchFile(mib: number): string {
  const file = `/var/tmp/halvex-upload-bench-${mib}.bin`;
  if (!existsSync(file)) {
    execFileSync("sh", ["-c", `head -c ${mib * 2 ** 20} /dev/urandom > ${file}`]);
  }
  // Read once so every contender starts from the page cache.
  execFileSync("sh", ["-c", `cat ${file} > /dev/null`]);
  return file;
}

/** Wall seconds and peak resident KiB of a command, from /usr/bin/time -v. */
export function timed(
  command: string,
  args: string[],
): { seconds: number; peakKiB: number; stdout: string } {
  const result = spawnSync("/usr/bin/time", ["-v", command, ...args], { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`${command} failed: ${result.stderr}`);
  const wall = /Elapsed \(wall clock\) time.*: (.+)/
    .exec(result.stderr)![1]!
    .split(":")
    .map(Number);
  const seconds = wall.reduce((sum, part) => sum * 60 + part, 0);
  const peakKiB = Number(/Maximum resident set size \(kbytes\): (\d+)/.exec(result.stderr)![1]);
  return { seconds, peakKiB, stdout: result.stdout };
}
