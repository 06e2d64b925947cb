// Shared by the upload benchmark and its probe.
import { execFileSync, spawnSync } from "node:child_process";
import {
  cpSync,
  existsSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const here = dirname(fileURLToPath(import.meta.url));

const TREE = join(here, "../..");
const ENTRY = "upload-bench-entry.js";

/**
 * Builds the bench's page functions (bench/upload/page.ts of this tree, or of the tree `root`) into
 * `outDir`: page.js, a module that sets them as `UploadBench`, the studio's hash worker beside it
 * when that tree has one, and an index.html that loads page.js. Served from one origin with those
 * files, as the app's own are: the desktop program takes workers only from its own origin.
 */
export async function buildBenchPage(into: string, root = TREE): Promise<void> {
  // Vite takes a relative folder from its root, which is not ours for an older tree.
  const outDir = resolve(into);
  const page = JSON.stringify(join(root, "bench/upload/page.ts"));
  await build({
    configFile: false,
    logLevel: "silent",
    root,
    base: "./",
    publicDir: false,
    define: { __API_BASE_URL__: JSON.stringify("") },
    plugins: [
      {
        name: "upload-bench-entry",
        resolveId: (id) => (id.endsWith(ENTRY) ? ENTRY : null),
        load: (id) =>
          id === ENTRY
            ? `import * as bench from ${page};\nglobalThis.UploadBench = bench;\n`
            : null,
      },
    ],
    build: {
      outDir,
      emptyOutDir: true,
      minify: true,
      lib: { entry: ENTRY, formats: ["es"], fileName: () => "page.js" },
    },
  });
  writeFileSync(
    join(outDir, "index.html"),
    '<!doctype html><title>bench</title><input type=file><script type=module src="./page.js"></script>\n',
  );
}

/**
 * The page of another tree (an older commit's), built from a copy of it so that nothing is written
 * into that tree.
 */
export async function buildBenchPageOf(tree: string, outDir: string): Promise<void> {
  const copy = mkdtempSync(join(tmpdir(), "halvex-upload-before-"));
  try {
    for (const part of ["package.json", "src", "packages", "bench"])
      cpSync(join(tree, part), join(copy, part), { recursive: true });
    symlinkSync(join(TREE, "node_modules"), join(copy, "node_modules"));
    await buildBenchPage(outDir, copy);
  } finally {
    rmSync(copy, { recursive: true, force: true });
  }
}

/** The bench page built into a temporary folder, which `remove` deletes. */
export async function builtBenchPage(): Promise<{ dir: string; remove: () => void }> {
  const dir = mkdtempSync(join(tmpdir(), "halvex-upload-bench-"));
  await buildBenchPage(dir);
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/**
 * A video of `mib` MiB, made once per size and kept for later runs: the short clip's header, then
 * random bytes as its bulk. The studio measures it from the header as it does a real master; a file
 * of random bytes alone would send it to a media element, which in WebKitGTK reads the file beside
 * the hash and slows it by half.
 */
export function benchFile(mib: number): string {
  const file = `/var/tmp/halvex-upload-bench-${mib}-video.mp4`;
  if (!existsSync(file)) {
    const clip = readFileSync(benchClip());
    const bulk = mib * 2 ** 20 - clip.length;
    const box = Buffer.alloc(8);
    box.writeUInt32BE(bulk, 0);
    box.write("mdat", 4, "latin1");
    writeFileSync(file, Buffer.concat([clip, box]));
    execFileSync("sh", ["-c", `head -c ${bulk - 8} /dev/urandom >> ${file}`]);
  }
  // Read once so every contender starts from the page cache.
  execFileSync("sh", ["-c", `cat ${file} > /dev/null`]);
  return file;
}

/** A short H.264 clip of about 66 KB, the size of a small upload, made once and kept. */
export function benchClip(): string {
  const file = "/var/tmp/halvex-upload-bench-clip.mp4";
  if (!existsSync(file)) {
    const args =
      "-loglevel error -y -f lavfi -i testsrc=duration=6:size=640x360:rate=25 -c:v libx264";
    execFileSync("ffmpeg", [...args.split(" "), ..."-pix_fmt yuv420p -b:v 160k".split(" "), file]);
  }
  return file;
}

export const median = (values: number[]) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

/** Calls one of the page's bench functions (page.ts) in whichever engine runs it. */
export type PageCall = (
  name: "readChosen" | "hashMemory" | "hashChosen" | "hashChosenOneAtATime",
  mib: number,
) => Promise<any>;

/**
 * Reading the chosen file alone, hashing the same bytes from memory alone, and the studio's hash
 * (both together), three rounds each unless told. The goal: the whole within 1.2x the slower of the two alone.
 */
export async function hashRounds(
  call: PageCall,
  mib: number,
  digest: string,
  { rounds = 3, oneAtATimeToo = true } = {},
) {
  const read: number[] = [];
  const memory: number[] = [];
  const whole: any[] = [];
  const oneAtATime: any[] = [];
  for (let i = 0; i < rounds; i += 1) {
    read.push(await call("readChosen", mib));
    memory.push(await call("hashMemory", mib));
    whole.push(await call("hashChosen", mib));
    if (oneAtATimeToo) oneAtATime.push(await call("hashChosenOneAtATime", mib));
  }
  if ([...whole, ...oneAtATime].some((h) => h.digest !== digest))
    throw new Error("the page's digest differs from sha256sum's");
  const figures = {
    readSeconds: median(read),
    memorySeconds: median(memory),
    hashSeconds: median(whole.map((h) => h.seconds)),
    oneSliceAtATimeSeconds: oneAtATimeToo ? median(oneAtATime.map((h) => h.seconds)) : null,
  };
  const goalSeconds = 1.2 * Math.max(figures.readSeconds, figures.memorySeconds);
  // Each round's seconds too: on a loaded machine the spread says how far a median can be trusted.
  const each = {
    read,
    memory,
    hash: whole.map((h) => h.seconds),
    oneAtATime: oneAtATime.map((h) => h.seconds),
  };
  return {
    ...figures,
    goalSeconds,
    within: figures.hashSeconds <= goalSeconds,
    each,
    rounds: whole,
  };
}

const ADMIN = { email: "omar@example.com", password: "Copper-Meadow-17!" };

export async function api(
  origin: string,
  method: string,
  path: string,
  token: string,
  body?: unknown,
) {
  const response = await fetch(`${origin}${path}`, {
    method,
    headers: {
      authorization: `Bearer ${token}`,
      ...(body ? { "content-type": "application/json" } : {}),
    },
    body: body ? JSON.stringify(body) : undefined,
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer)}`);
  return answer;
}

/** The development server's administrator's access token. */
export async function signInAdmin(origin: string): Promise<string> {
  const login = await fetch(`${origin}/api/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ ...ADMIN, deviceName: "bench", platform: "web" }),
  }).then((r) => r.json());
  return login.accessToken;
}

/** A new video item to upload into, and its current version. */
export async function newVideoItem(origin: string, token: string, title: string) {
  const item = await api(origin, "POST", "/api/items", token, { title, kind: "video" });
  const detail = await api(origin, "GET", `/api/items/${item.id}`, token);
  return { itemId: item.id as string, versionId: detail.currentVersion.id as string };
}

/**
 * Five uploads of the small clip, each after probing it alone as the upload does: the median
 * whole and where its time went. The probe runs beside the hash and the PUT, so it is timed apart.
 */
export async function clipRounds(upload: () => Promise<any>, measure: () => Promise<number>) {
  const rounds: any[] = [];
  const probes: number[] = [];
  for (let i = 0; i < 5; i += 1) {
    probes.push(await measure());
    rounds.push(await upload());
  }
  // A small body may finish before any upload progress event.
  for (const r of rounds) r.sendingFrom ??= r.hashedAt;
  const at = (pick: (r: any) => number) => median(rounds.map(pick));
  return {
    // The first of a session: it paid for starting the engine's media pipeline while every video
    // probe went through an element.
    firstProbeSeconds: probes[0]!,
    probeSeconds: median(probes),
    seconds: at((r) => r.seconds),
    toHash: at((r) => r.hashFrom),
    hashing: at((r) => r.hashedAt - r.hashFrom),
    announcing: at((r) => r.sendingFrom - r.hashedAt),
    sendingAndCommitting: at((r) => r.seconds - r.sendingFrom),
  };
}

export function describeClip(clip: Awaited<ReturnType<typeof clipRounds>>): string {
  const s = (n: number) => `${n.toFixed(3)} s`;
  return `${s(clip.seconds)}: to the hash ${s(clip.toHash)}, hashing ${s(clip.hashing)}, announcing ${s(clip.announcing)}, sending and committing ${s(clip.sendingAndCommitting)}; the probe alone ${s(clip.probeSeconds)} (the first ${s(clip.firstProbeSeconds)})`;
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
