// Hashing and uploading a large master in the page, against the command-line tools.
//   source scripts/node-env.sh; npx tsx bench/upload/run.ts [MiB]        (default 1024)
// 1. sha256sum of the file, against the studio's hash in headless Chromium (target: within 2x,
//    with the page's heap flat whatever the size).
// 2. The studio's whole upload (measure, hash, announce, PUT, commit) in Chromium, against
//    `curl -T` of the same file to an address announced the same way on the same server.
// The desktop program's figures come from bench/upload/desktop.mjs (see run-desktop.sh).
import { execFileSync, spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import {
  api,
  clipRounds,
  describeClip,
  benchClip,
  benchFile,
  builtBenchPage,
  hashRounds,
  median,
  newVideoItem,
  signInAdmin,
  timed,
  type PageCall,
} from "./common";
import { CHROMIUM_ARGS, launchChromium } from "../../tests/lib/chromium.mjs";
import { serveStatic, startDevServer } from "../../tests/lib/dev-server.mjs";
import { freePort } from "../../tests/lib/process.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const MIB = Number(process.argv[2] ?? 1024);

/** Sums the resident memory of every process whose command line names the marker. */
function rssSampler(marker: string) {
  let peakKiB = 0;
  const read = () => {
    const out = spawnSync("ps", ["-eo", "rss=,args="], { encoding: "utf8" }).stdout;
    let sum = 0;
    for (const line of out.split("\n"))
      if (line.includes(marker)) sum += Number(line.trim().split(/\s+/)[0]);
    return sum;
  };
  const startKiB = read();
  const timer = setInterval(() => (peakKiB = Math.max(peakKiB, read())), 250);
  return { startKiB, stop: () => (clearInterval(timer), Math.max(peakKiB, read())) };
}

async function main() {
  const log = (line: string) => console.error(`[bench] ${line}`);
  log(`making or reading the ${MIB} MiB file`);
  const file = benchFile(MIB);
  const bytes = MIB * 2 ** 20;
  const rounds = [];
  for (let i = 0; i < 3; i += 1) rounds.push(await timed("sha256sum", [file]));
  const digest = rounds[0]!.stdout.split(" ")[0]!;
  const sha256sum = {
    seconds: median(rounds.map((r) => r.seconds)),
    peakKiB: median(rounds.map((r) => r.peakKiB)),
  };

  log("starting the development server");
  // Its own process, so sampling memory here never stalls the server.
  const server = await startDevServer(await freePort());
  const serverUrl: string = server.origin;
  log("building the bench page");
  const built = await builtBenchPage();
  const page = await serveStatic(built.dir);
  const profileMarker = "halvex-upload-bench-profile-";
  const chromium = await launchChromium(
    { args: [...CHROMIUM_ARGS, "--enable-precise-memory-info"] },
    { prefix: profileMarker },
  );
  try {
    const token = await signInAdmin(serverUrl);
    const tab = await chromium.context.newPage();
    await tab.goto(page.origin);
    await tab.waitForFunction(() => "UploadBench" in globalThis);
    await tab.setInputFiles("input[type=file]", file);

    type Bench = {
      UploadBench: {
        uploadChosen: (...a: string[]) => Promise<any>;
      } & Record<string, (mib: number) => Promise<any>>;
    };
    log("reading, hashing from memory and hashing the file in the page");
    let hashRss = 0;
    const rssStart = rssSampler(profileMarker).stop();
    const call: PageCall = async (name, mib) => {
      const rss = rssSampler(profileMarker);
      const out = await tab.evaluate(
        ([n, m]) => (globalThis as unknown as Bench).UploadBench[n as string]!(m as number),
        [name, mib] as const,
      );
      hashRss = Math.max(hashRss, rss.stop());
      return out;
    };
    const hashing = await hashRounds(call, MIB, digest);
    const pageHash = {
      ...hashing,
      seconds: hashing.hashSeconds,
      heapPeakMiB: Math.max(...hashing.rounds.map((h) => h.heap.peakMiB)),
      heapStartMiB: hashing.rounds[0].heap.startMiB,
      chromiumRssStartMiB: rssStart / 1024,
      chromiumRssPeakMiB: hashRss / 1024,
      rounds: undefined,
    };
    // Said now as well: the upload after it can fail on a loaded machine.
    log(`load ${loadavg()[0]!.toFixed(1)}; hashing ${JSON.stringify(hashing.each)}`);

    log("uploading from the page, then with curl");
    const { itemId, versionId } = await newVideoItem(serverUrl, token, "Upload bench");
    const rss = rssSampler(profileMarker);
    const upload = await tab.evaluate(
      ([base, t, itemId, version]) =>
        (globalThis as unknown as Bench).UploadBench.uploadChosen(base!, t!, itemId!, version!),
      [serverUrl, token, itemId, versionId],
    );
    const uploadRssPeak = rss.stop();
    log(`page upload took ${upload.seconds.toFixed(2)} s`);

    const ticket = await api(serverUrl, "POST", "/api/artifacts/upload", token, {
      itemId,
      versionId,
      role: "source",
      filename: "bench.mp4",
      mime: "video/mp4",
      sizeBytes: bytes,
      checksumSha256: digest,
    });
    const curl = await timed("curl", [
      "-sS",
      "-f",
      "-o",
      "/dev/null",
      "-T",
      file,
      "-H",
      "content-type: video/mp4",
      ticket.uploadUrl,
    ]);
    await api(serverUrl, "POST", `/api/artifacts/${ticket.artifactId}/commit`, token, {
      durationMs: null,
      width: null,
      height: null,
      pageCount: null,
    });

    log("uploading a small clip from the page, five times");
    await tab.setInputFiles("input[type=file]", benchClip());
    const clip = await clipRounds(
      async () => {
        const target = await newVideoItem(serverUrl, token, "Clip bench");
        return tab.evaluate(
          ([base, t, i, v]) =>
            (globalThis as unknown as Bench).UploadBench.uploadChosen(base!, t!, i!, v!),
          [serverUrl, token, target.itemId, target.versionId],
        );
      },
      () => tab.evaluate(() => (globalThis as unknown as Bench).UploadBench.measureChosen!(0)),
    );

    const rate = (seconds: number) => `${(bytes / 2 ** 20 / seconds).toFixed(0)} MiB/s`;
    const lines = [
      `load average ${loadavg()[0]!.toFixed(1)}; file ${MIB} MiB`,
      `hash  sha256sum               ${sha256sum.seconds.toFixed(2)} s  ${rate(sha256sum.seconds)}  peak RSS ${(sha256sum.peakKiB / 1024).toFixed(1)} MiB`,
      `hash  Chromium page (median)  ${pageHash.seconds.toFixed(2)} s  ${rate(pageHash.seconds)}  ${(pageHash.seconds / sha256sum.seconds).toFixed(2)}x sha256sum`,
      `      reading alone ${pageHash.readSeconds.toFixed(2)} s, hashing from memory ${pageHash.memorySeconds.toFixed(2)} s, one slice at a time ${pageHash.oneSliceAtATimeSeconds!.toFixed(2)} s: ${pageHash.within ? "within" : "OVER"} the goal of ${pageHash.goalSeconds.toFixed(2)} s (1.2x the slower)`,
      `      page heap ${pageHash.heapStartMiB.toFixed(1)} → peak ${pageHash.heapPeakMiB.toFixed(1)} MiB; Chromium RSS ${pageHash.chromiumRssStartMiB.toFixed(0)} → peak ${pageHash.chromiumRssPeakMiB.toFixed(0)} MiB`,
      `upload Chromium whole road    ${upload.seconds.toFixed(2)} s (reading ${upload.sendingFrom?.toFixed(2)} s, then sending ${(upload.seconds - upload.sendingFrom).toFixed(2)} s)  peak page heap ${upload.heap.peakMiB.toFixed(1)} MiB, Chromium RSS peak ${(uploadRssPeak / 1024).toFixed(0)} MiB`,
      `upload curl -T                ${curl.seconds.toFixed(2)} s  peak RSS ${(curl.peakKiB / 1024).toFixed(1)} MiB`,
      `upload small clip (median of 5) ${describeClip(clip)}`,
      `      Chromium PUT alone vs curl -T: ${((upload.seconds - upload.sendingFrom) / curl.seconds).toFixed(2)}x`,
    ];
    const verdict = pageHash.seconds <= 2 * sha256sum.seconds ? "within" : "OVER";
    lines.push(`hashing ${verdict} the 2x target`);
    console.log(lines.join("\n"));
    writeFileSync(
      join(here, `results-${MIB}.json`),
      `${JSON.stringify({ date: new Date().toISOString(), load: loadavg()[0], mib: MIB, sha256sum, pageHash, upload, clip, uploadRssPeakKiB: uploadRssPeak, curl: { seconds: curl.seconds, peakKiB: curl.peakKiB } }, null, 2)}\n`,
    );
  } finally {
    await chromium.close();
    await page.close();
    built.remove();
    await server.stop();
  }
}

await main();
