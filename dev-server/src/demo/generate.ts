import { execFile } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, rmSync } from "node:fs";
import fs from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { PDFDocument, PDFName, PDFString, StandardFonts, rgb } from "pdf-lib";
import {
  LINKED_CLIP,
  CLIPS_DIR,
  MEDIA,
  MEDIA_INDEX,
  MEDIA_VERSION,
  OUTSIDE_PLAYER_URL,
  WEB_PAGE_URL,
  mimeOf,
  type MediaEntry,
  type MediaIndex,
  type MediaSpec,
} from "./media-plan";
import { acquireLock } from "./mediaLock";

const run = promisify(execFile);

// A fixed date keeps the generated PDFs byte-identical from one run to the next.
const FIXED_DATE = new Date("2026-01-05T09:00:00.000Z");
const PARALLEL = 4;

/**
 * The origin written into the deck links to the public clip: the development server's default
 * address, whatever port a particular run uses, so the files are the same for every run.
 */
export const DEFAULT_LINK_ORIGIN = process.env.HALVEX_DEV_LINK_ORIGIN || "http://localhost:3000";

export interface EnsureMediaOptions {
  linkOrigin?: string;
  log?: (line: string) => void;
}

/** True when the data directory holds the index and every file it should, linked as asked. */
export async function mediaComplete(
  dataDir: string,
  linkOrigin = DEFAULT_LINK_ORIGIN,
): Promise<boolean> {
  try {
    const index = JSON.parse(
      await fs.readFile(path.join(dataDir, MEDIA_INDEX), "utf8"),
    ) as MediaIndex;
    if (index.version !== MEDIA_VERSION || index.linkOrigin !== linkOrigin) return false;
    if (!Array.isArray(index.files)) return false;
    for (const spec of MEDIA) {
      if (!existsSync(path.join(dataDir, spec.file))) return false;
    }
    return true;
  } catch {
    return false;
  }
}

/**
 * Generates the demo media into `dataDir` unless it is already complete. The files are built in a
 * scratch directory and moved into place at the end, so a crash or a concurrent run never leaves a
 * half-made set behind.
 */
export async function ensureMedia(
  dataDir: string,
  options: EnsureMediaOptions = {},
): Promise<"present" | "generated"> {
  const linkOrigin = options.linkOrigin ?? DEFAULT_LINK_ORIGIN;
  if (await mediaComplete(dataDir, linkOrigin)) return "present";
  // One generator at a time: a second caller waits for the first instead of doing the work twice.
  await fs.mkdir(path.dirname(dataDir), { recursive: true });
  const log = options.log ?? (() => {});
  const lock = await acquireLock(`${dataDir}.lock`, {
    done: () => mediaComplete(dataDir, linkOrigin),
    onWait: (holder) =>
      log(`waiting for process ${holder.pid}, which is making the demo media in ${dataDir}`),
  });
  if (lock === null) return "present";
  try {
    return await generateLocked(dataDir, linkOrigin, log);
  } finally {
    await lock.release();
  }
}

async function generateLocked(
  dataDir: string,
  linkOrigin: string,
  log: (line: string) => void,
): Promise<"present" | "generated"> {
  if (await mediaComplete(dataDir, linkOrigin)) return "present";
  const scratch = `${dataDir}.tmp-${process.pid}-${randomBytes(4).toString("hex")}`;
  await fs.mkdir(scratch, { recursive: true });
  // Nor half-made files, when the process exits on a signal.
  const onExit = () => rmSync(scratch, { recursive: true, force: true });
  process.on("exit", onExit);
  try {
    const started = Date.now();
    const entries = await generateAll(scratch, linkOrigin, log);
    const index: MediaIndex = { version: MEDIA_VERSION, linkOrigin, files: entries };
    await fs.writeFile(path.join(scratch, MEDIA_INDEX), `${JSON.stringify(index, null, 2)}\n`);
    // Whatever is there is incomplete (an interrupted run of an older build): replace it.
    await fs.rm(dataDir, { recursive: true, force: true });
    await fs.rename(scratch, dataDir);
    log(`demo media generated in ${Date.now() - started} ms at ${dataDir}`);
    return "generated";
  } finally {
    process.off("exit", onExit);
    await fs.rm(scratch, { recursive: true, force: true });
  }
}

async function generateAll(
  dir: string,
  linkOrigin: string,
  log: (line: string) => void,
): Promise<MediaEntry[]> {
  const queue = [...MEDIA];
  const results = new Map<string, MediaEntry>();
  const worker = async () => {
    for (let spec = queue.shift(); spec; spec = queue.shift()) {
      const target = path.join(dir, spec.file);
      await fs.mkdir(path.dirname(target), { recursive: true });
      const began = Date.now();
      results.set(spec.file, await generateOne(spec, target, linkOrigin));
      log(`  ${spec.file} (${Date.now() - began} ms)`);
    }
  };
  await Promise.all(Array.from({ length: PARALLEL }, worker));
  return MEDIA.map((spec) => results.get(spec.file)!);
}

export async function generateOne(
  spec: MediaSpec,
  target: string,
  linkOrigin: string,
): Promise<MediaEntry> {
  const base = { file: spec.file, mime: mimeOf(spec) };
  switch (spec.kind) {
    case "video":
      await makeVideo(spec, target);
      return {
        ...base,
        durationMs: spec.seconds * 1000,
        width: spec.width,
        height: spec.height,
        pageCount: null,
      };
    case "image":
      await makeImage(spec, target);
      return { ...base, durationMs: null, width: spec.width, height: spec.height, pageCount: null };
    case "deck":
      await fs.writeFile(target, await makeDeck(spec, linkOrigin));
      return { ...base, durationMs: null, width: null, height: null, pageCount: spec.pages };
  }
}

const BITEXACT = ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-map_metadata", "-1"];

function caption(text: string, size: number): string {
  // Captions are our own constants; quotes and colons are kept out of them.
  return `drawtext=text='${text}':fontcolor=white:fontsize=${size}:box=1:boxcolor=black@0.55:boxborderw=8:x=24:y=24`;
}

async function ffmpeg(args: string[]): Promise<void> {
  try {
    await run("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
  } catch (error) {
    const stderr = (error as { stderr?: string }).stderr ?? "";
    throw new Error(`ffmpeg failed: ${stderr.trim() || String(error)}`);
  }
}

async function makeVideo(spec: Extract<MediaSpec, { kind: "video" }>, target: string) {
  const size = `${spec.width}x${spec.height}`;
  const source =
    spec.source === "testsrc2"
      ? `testsrc2=size=${size}:rate=15`
      : `${spec.source}=size=${size}:rate=15`;
  // One encoder thread, and VP8 in its "good" mode (its realtime mode adapts to the time each
  // frame takes): the same bytes every run keep a regenerated set's checksums unchanged. The
  // files themselves are made in parallel. H.264 proxies carry AAC sound and their index up front,
  // so playback can start before the whole file is read.
  const codec =
    spec.codec === "h264"
      ? [
          ...["-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-b:v", "300k"],
          ...["-c:a", "aac", "-b:a", "48k", "-flags:a", "+bitexact", "-movflags", "+faststart"],
        ]
      : spec.codec === "vp9"
        ? ["-c:v", "libvpx-vp9", "-row-mt", "0", "-deadline", "realtime", "-cpu-used", "8"]
        : ["-c:v", "libvpx", "-auto-alt-ref", "0", "-deadline", "good", "-cpu-used", "5"];
  const sound = spec.codec === "h264" ? [] : ["-b:v", "300k", "-c:a", "libopus", "-b:a", "32k"];
  await ffmpeg([
    ...[
      "-f",
      "lavfi",
      "-i",
      `${source},format=yuv420p,${caption(spec.caption, Math.max(28, Math.round(spec.height / 20)))}`,
    ],
    ...["-f", "lavfi", "-i", `sine=frequency=330:sample_rate=48000`],
    ...["-t", String(spec.seconds)],
    ...codec,
    ...["-threads", "1"],
    ...sound,
    ...BITEXACT,
    target,
  ]);
}

async function makeImage(spec: Extract<MediaSpec, { kind: "image" }>, target: string) {
  const size = `${spec.width}x${spec.height}`;
  const filter = `color=c=${spec.colour}:s=${size},drawbox=x=iw/10:y=ih/3:w=iw*8/10:h=ih/3:color=white@0.18:t=fill,${caption(spec.caption, Math.round(spec.height / 12))}`;
  await ffmpeg([
    ...["-f", "lavfi", "-i", filter],
    ...["-frames:v", "1"],
    ...(spec.format === "jpeg" ? ["-q:v", "4", "-pix_fmt", "yuvj420p"] : []),
    ...BITEXACT,
    target,
  ]);
}

const PAGE_W = 960;
const PAGE_H = 540;

async function makeDeck(
  spec: Extract<MediaSpec, { kind: "deck" }>,
  linkOrigin: string,
): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  doc.setTitle(spec.title);
  doc.setProducer("Halvex development server");
  doc.setCreator("Halvex development server");
  doc.setCreationDate(FIXED_DATE);
  doc.setModificationDate(FIXED_DATE);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  const regular = await doc.embedFont(StandardFonts.Helvetica);
  const [r, g, b] = spec.accent;
  for (let n = 1; n <= spec.pages; n += 1) {
    const page = doc.addPage([PAGE_W, PAGE_H]);
    page.drawRectangle({ x: 0, y: 0, width: PAGE_W, height: PAGE_H, color: rgb(0.97, 0.97, 0.96) });
    page.drawRectangle({ x: 0, y: PAGE_H - 90, width: PAGE_W, height: 90, color: rgb(r, g, b) });
    page.drawText(spec.title, { x: 40, y: PAGE_H - 58, size: 28, font: bold, color: rgb(1, 1, 1) });
    page.drawText(n === 1 ? "Overview" : `Section ${n - 1}`, {
      x: 40,
      y: PAGE_H - 150,
      size: 36,
      font: bold,
      color: rgb(0.12, 0.12, 0.14),
    });
    for (let line = 0; line < 3; line += 1) {
      page.drawRectangle({
        x: 40,
        y: PAGE_H - 210 - line * 34,
        width: 520 - line * 90,
        height: 14,
        color: rgb(0.8, 0.8, 0.82),
      });
    }
    page.drawText(`Page ${n} of ${spec.pages}`, {
      x: PAGE_W - 140,
      y: 24,
      size: 12,
      font: regular,
      color: rgb(0.4, 0.4, 0.45),
    });
    if (spec.links && n === 2) {
      addLinkButton(doc, page, bold, {
        label: "Play the walkthrough",
        url: `${linkOrigin}/media/${CLIPS_DIR}/${LINKED_CLIP}`,
        x: 600,
        y: 200,
      });
    }
    if (spec.links && n === 3) {
      addLinkButton(doc, page, bold, {
        label: "Watch the launch film",
        url: OUTSIDE_PLAYER_URL,
        x: 600,
        y: 200,
      });
      addLinkButton(doc, page, bold, {
        label: "Play the walkthrough",
        url: `${linkOrigin}/media/${CLIPS_DIR}/${LINKED_CLIP}`,
        x: 600,
        y: 120,
      });
    }
    if (spec.links && n === 4) {
      addLinkButton(doc, page, bold, {
        label: "Read the case study",
        url: WEB_PAGE_URL,
        x: 600,
        y: 200,
      });
    }
  }
  return doc.save({ useObjectStreams: false });
}

function addLinkButton(
  doc: PDFDocument,
  page: ReturnType<PDFDocument["addPage"]>,
  font: Awaited<ReturnType<PDFDocument["embedFont"]>>,
  link: { label: string; url: string; x: number; y: number },
) {
  const width = 300;
  const height = 56;
  page.drawRectangle({ x: link.x, y: link.y, width, height, color: rgb(0.1, 0.1, 0.12) });
  page.drawText(link.label, {
    x: link.x + 20,
    y: link.y + 21,
    size: 18,
    font,
    color: rgb(1, 1, 1),
  });
  const annotation = doc.context.register(
    doc.context.obj({
      Type: "Annot",
      Subtype: "Link",
      Rect: [link.x, link.y, link.x + width, link.y + height],
      Border: [0, 0, 0],
      A: { Type: "Action", S: "URI", URI: PDFString.of(link.url) },
    }),
  );
  const existing = page.node.lookup(PDFName.of("Annots"));
  if (existing && "push" in existing) {
    (existing as unknown as { push(ref: unknown): void }).push(annotation);
  } else {
    page.node.set(PDFName.of("Annots"), doc.context.obj([annotation]));
  }
}
