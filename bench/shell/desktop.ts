// Keystroke to pixels in WebKitGTK, run by desktop.sh inside Xvfb: the library shell over 10,000
// items with covers, and a bare search field, each in the same minimal WebKitGTK window
// (bench/startup/minimal.c). For each key, pressed with XTEST by bench/lib/screen-probe.c: the
// time to the first change of the screen (the typed character), to the last before it holds still
// (the new results, covers included), the number of changes between, and in the page the time from
// the key event to the next painted frame and how it divides (the page's code, waiting for the
// frame, style and layout, painting). The covers are raster JPEGs of a library's cover size given
// object addresses, as the program's grid covers are. With a build from before a change, its shell
// is measured too, in alternating rounds in the same window of time. The floor pages change part
// of the same screenful on every key without the shell, to show what the engine itself takes.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { run, sleep, waitFor } from "../../tests/lib/process.mjs";
import { bundleShellPage } from "./bundle";
import {
  barePage,
  floorPage,
  shellPage,
  type FloorChange,
  type FloorCovers,
  type FrameReport,
  type PageReport,
} from "./desktop-pages";

const here = dirname(fileURLToPath(import.meta.url));
const ITEMS = 10_000;
const ROUNDS = Number(process.env.ROUNDS ?? 5);
// Distinct cover pictures, 480 × 270 as a library's covers are, each shared by every so many items
// (each item still has its own address, so each is decoded apart).
const COVERS = 120;
const KEYS = ["l", "a", "u", "n", "c", "h", ...Array<string>(6).fill("BackSpace")];
// The shell is within goal when its key to last change is at most this many times the bare field's.
const GOAL_RATIO = 1.25;
const { HALVEX_BENCH_MINIMAL: MINIMAL, HALVEX_BENCH_PROBE: PROBE } = process.env;
const BEFORE = process.env.HALVEX_BENCH_BEFORE ?? "";
const [WIDTH, HEIGHT] = [1400, 900];
// A folder to keep every picture the screen showed for each key in (as NN-MS.ppm, the one before
// the key first), to look at what was drawn.
const SHOTS = process.env.SHOTS;

type Key = {
  first: number;
  last: number;
  changes: number;
  frame: number;
  /** Processor time from just before the key until the screen held still. */
  cpuWindow: number;
  cpuWeb: number;
} & Omit<FrameReport, "kind" | "ms">;
interface Series {
  load: number[];
  keys: Key[];
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const m = sorted.length >> 1;
  return sorted.length % 2 ? sorted[m]! : (sorted[m - 1]! + sorted[m]!) / 2;
}

// Serves the pages and takes what they report.
const pages = new Map<string, string>();
const covers: Buffer[] = [];
let reports: PageReport[] = [];
const server = createServer((req, res) => {
  if (req.method === "POST") {
    let body = "";
    req.on("data", (chunk: Buffer) => (body += chunk));
    req.on("end", () => {
      reports.push(JSON.parse(body) as PageReport);
      res.writeHead(204).end();
    });
    return;
  }
  const cover = /^\/covers\/(\d+)\.jpg$/.exec(req.url ?? "");
  if (cover && covers[Number(cover[1])]) {
    const headers = { "content-type": "image/jpeg", "cache-control": "no-store" };
    return void res.writeHead(200, headers).end(covers[Number(cover[1])]);
  }
  const page = pages.get(req.url ?? "");
  if (page === undefined) return void res.writeHead(404).end();
  res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(page);
});

// The processor time, in ms, that the window's process and its children (the web and network
// processes) have had, from the scheduler's count of every thread: figures that the machine's load
// moves far less than the times on the clock.
function cpuMs(pid: number): { window: number; web: number } {
  const own = (id: number): { ms: number; children: number[] } => {
    let ms = 0;
    const children: number[] = [];
    try {
      for (const task of readdirSync(`/proc/${id}/task`)) {
        const path = `/proc/${id}/task/${task}`;
        ms += Number(readFileSync(`${path}/schedstat`, "utf8").split(" ")[0]) / 1e6;
        const kids = readFileSync(`${path}/children`, "utf8").trim();
        if (kids !== "") children.push(...kids.split(" ").map(Number));
      }
    } catch {
      // A thread or process that ended meanwhile.
    }
    return { ms, children };
  };
  const top = own(pid);
  return { window: top.ms, web: top.children.reduce((sum, child) => sum + own(child).ms, 0) };
}

/** Presses one key with the probe and reads the screen's changes from that instant. */
async function press(
  key: string,
  frames?: string,
): Promise<Pick<Key, "first" | "last" | "changes">> {
  const args = ["--key", key, "--steady", "150", "--interval", "2"];
  const area = ["0", "0", String(WIDTH), String(HEIGHT), "400", "4000"];
  if (frames !== undefined) mkdirSync(frames, { recursive: true });
  const probe = await run(PROBE!, [...args, "0", ...area, ...(frames ? [frames] : [])], {
    timeout: 15_000,
  });
  if (probe.code !== 0) throw new Error(`screen-probe ended with ${probe.code}: ${probe.stderr}`);
  const times = probe.stdout
    .split("\n")
    .filter((line) => line !== "" && !line.startsWith("#"))
    .map((line) => Number(line.split(" ")[0]))
    .filter((ms) => ms > 0);
  if (times.length === 0) throw new Error(`the screen did not change after ${key}`);
  return { first: times[0]!, last: times.at(-1)!, changes: times.length };
}

async function measurePage(name: string, port: number, round: number): Promise<Key[]> {
  reports = [];
  const window = spawn(MINIMAL!, [`http://127.0.0.1:${port}/${name}.html`], { stdio: "ignore" });
  const exited = new Promise((resolve) => window.on("exit", resolve));
  try {
    await waitFor(`the ${name} page`, () => reports.some((r) => r.kind !== "frame"), {
      timeout: 120_000,
      interval: 100,
    });
    for (const r of reports) if (r.kind === "error") throw new Error(`${name}: ${r.message}`);
    // The keys go to this window whatever the pointer is over; the pointer rests on the empty
    // middle of the app bar, where no hover changes what is drawn.
    const [id] = (
      await run("xdotool", ["search", "--sync", "--onlyvisible", "--pid", String(window.pid)])
    ).stdout
      .split("\n")
      .filter(Boolean);
    await run("xdotool", ["windowfocus", "--sync", id!, "mousemove", "300", "30"]);
    // The page's code is warmed first, as in a program that has been running a while.
    await run("xdotool", ["type", "--delay", "60", "launch"]);
    await run("xdotool", ["key", "--delay", "60", ...Array<string>(6).fill("BackSpace")]);
    // Under load the covers of the warm-up's last results arrive for up to two seconds after it;
    // the first key measured comes after them.
    await sleep(3000);
    const keys: Key[] = [];
    for (const [k, key] of KEYS.entries()) {
      reports = [];
      const cpu = cpuMs(window.pid!);
      const screen = await press(key, SHOTS && join(SHOTS, `${name}-${round}-${k}`));
      const frame = () => reports.find((r) => r.kind === "frame");
      await waitFor("the page's figure", () => frame() !== undefined);
      const { kind: _, ms, ...rest } = frame() as FrameReport;
      const spent = cpuMs(window.pid!);
      const [cpuWindow, cpuWeb] = [spent.window - cpu.window, spent.web - cpu.web];
      keys.push({ ...screen, frame: ms, cpuWindow, cpuWeb, ...rest });
    }
    return keys;
  } finally {
    window.kill();
    await exited;
  }
}

await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
const { port } = server.address() as { port: number };
const out = mkdtempSync(join(tmpdir(), "halvex-shell-desktop-"));
try {
  const made = await run(
    "ffmpeg",
    [
      ...["-loglevel", "error", "-f", "lavfi", "-i"],
      "mandelbrot=s=480x270:rate=5:start_scale=2:end_scale=0.0005,hue=H=t*1.7:s=1.3",
      ...["-frames:v", String(COVERS), "-q:v", "5", "-start_number", "0", join(out, "%d.jpg")],
    ],
    { timeout: 60_000 },
  );
  if (made.code !== 0) throw new Error(`ffmpeg could not make the covers: ${made.stderr}`);
  for (let i = 0; i < COVERS; i += 1) covers.push(readFileSync(join(out, `${i}.jpg`)));
  pages.set("/bare.html", barePage());
  const floors: [string, FloorCovers, FloorChange, boolean?][] = [
    ["floor-fill", "fill", "cards"],
    ["floor-1x", "1x", "cards"],
    ["floor-scaled", "scaled", "cards"],
    ["floor-row", "fill", "row"],
    ["floor-below", "fill", "below"],
    ["floor-below-root", "fill", "below", true],
    ["floor-end", "fill", "end"],
    ["floor-count", "fill", "count"],
  ];
  for (const [name, kind, change, root] of floors) {
    pages.set(`/${name}.html`, floorPage(kind, change, COVERS, root));
  }
  const after = await bundleShellPage(join(here, "../.."), join(out, "after"));
  pages.set("/after.html", shellPage(after, ITEMS, COVERS));
  // The shell with every cover made beforehand at the size of its box (360 × 202.5 here, so
  // 360 × 203), so that a cover is barely scaled as it is drawn.
  pages.set("/after-1x.html", shellPage(after, ITEMS, COVERS, [360, 203]));
  if (BEFORE) {
    pages.set(
      "/before.html",
      shellPage(await bundleShellPage(BEFORE, join(out, "before")), ITEMS, COVERS),
    );
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}

const names = process.env.PAGES?.split(",") ?? ["bare", ...(BEFORE ? ["before"] : []), "after"];
const results: Record<string, Series> = Object.fromEntries(
  names.map((n) => [n, { load: [], keys: [] }]),
);
for (let round = 0; round < ROUNDS; round += 1) {
  for (const name of round % 2 === 0 ? names : [...names].reverse()) {
    const keys = await measurePage(name, port, round);
    results[name]!.keys.push(...keys);
    results[name]!.load.push(loadavg()[0]!);
  }
}
server.close();

function summarise(keys: Key[]) {
  return {
    keys: keys.length,
    first: median(keys.map((k) => k.first)),
    last: median(keys.map((k) => k.last)),
    frame: median(keys.map((k) => k.frame)),
    handled: median(keys.map((k) => k.handled)),
    script: median(keys.map((k) => k.script)),
    wait: median(keys.map((k) => k.wait)),
    layout: median(keys.map((k) => k.layout)),
    paint: median(keys.map((k) => k.paint)),
    changes: median(keys.map((k) => k.changes)),
    cpuWindow: median(keys.map((k) => k.cpuWindow)),
    cpuWeb: median(keys.map((k) => k.cpuWeb)),
    undecoded: median(keys.map((k) => k.undecoded)),
    oneChange: keys.filter((k) => k.changes === 1).length / keys.length,
  };
}
const GROUPS = [
  ["every key", () => true],
  ["new cards", (k) => k.cards > 0],
  ["cards gone", (k) => k.cards === 0 && k.gone > 0],
  ["counts only", (k) => k.cards === 0 && k.gone === 0 && k.texts > 0],
  ["field only", (k) => k.cards === 0 && k.gone === 0 && k.texts === 0],
] as const satisfies readonly (readonly [string, (k: Key) => boolean])[];
const summary = Object.fromEntries(
  names.map((name) => {
    const { keys, load } = results[name]!;
    const groups = GROUPS.map(([group, test]) => [group, keys.filter(test)] as const).filter(
      ([, picked]) => picked.length > 0,
    );
    return [
      name,
      {
        ...Object.fromEntries(groups.map(([group, picked]) => [group, summarise(picked)])),
        load: [Math.min(...load), Math.max(...load)],
      },
    ];
  }),
) as Record<string, Record<string, ReturnType<typeof summarise>> & { load: number[] }>;
const lines = [`${ITEMS} items, ${ROUNDS} rounds of ${KEYS.length} keys, medians in ms`];
lines.push(
  "page    keys              key to first change   to last   one change   " +
    "in page to next frame (stamp / handler) = script + wait + layout + paint   undecoded   cpu: window + web",
);
for (const name of names) {
  const { load, ...groups } = summary[name]!;
  lines.push(`${name} (load ${load[0]!.toFixed(1)}–${load[1]!.toFixed(1)})`);
  for (const [group, s] of Object.entries(groups)) {
    lines.push(
      `        ${`${group} (${s.keys})`.padEnd(17)} ${s.first.toFixed(1).padStart(19)} ` +
        `${s.last.toFixed(1).padStart(9)} ${`${Math.round(s.oneChange * 100)}%`.padStart(12)} ` +
        `${s.frame.toFixed(1).padStart(34)} / ${s.handled.toFixed(1).padStart(7)}   ` +
        [s.script, s.wait, s.layout, s.paint].map((v) => v.toFixed(1).padStart(6)).join(" + ") +
        `${String(s.undecoded).padStart(12)} ${s.cpuWindow.toFixed(1).padStart(7)} + ${s.cpuWeb.toFixed(1)}`,
    );
  }
}
const bare = summary.bare?.["every key"]?.last;
for (const name of bare === undefined ? [] : names.filter((n) => n !== "bare")) {
  const ratio = summary[name]!["every key"]!.last / bare!;
  lines.push(
    `${name}: key to last change ${ratio.toFixed(2)}× the bare field's (goal ${GOAL_RATIO}×)`,
  );
}
console.log(lines.join("\n"));
writeFileSync(
  join(here, "desktop-results.json"),
  `${JSON.stringify({ date: new Date().toISOString(), items: ITEMS, goalRatio: GOAL_RATIO, summary, results }, null, 2)}\n`,
);
