import { execFile } from "node:child_process";
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { afterAll, expect, it } from "vitest";
import { generateOne } from "./generate";
import { MEDIA } from "./media-plan";

const scratch = await fs.mkdtemp(path.join(os.tmpdir(), "halvex-media-test-"));
afterAll(() => fs.rm(scratch, { recursive: true, force: true }));

it("makes the 1080p H.264 proxy with AAC sound, byte for byte the same every run", async () => {
  const spec = MEDIA.find((m) => m.kind === "video" && m.codec === "h264")!;
  const first = path.join(scratch, "first.mp4");
  const second = path.join(scratch, "second.mp4");
  const entry = await generateOne(spec, first, "http://localhost:3000");
  await generateOne(spec, second, "http://localhost:3000");
  expect(entry).toMatchObject({ mime: "video/mp4", width: 1920, height: 1080 });
  expect(Buffer.compare(await fs.readFile(first), await fs.readFile(second))).toBe(0);
  const { stdout } = await promisify(execFile)("ffprobe", [
    ...["-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0"],
    first,
  ]);
  expect(stdout.trim().split("\n")).toEqual(["h264,1920,1080", "aac"]);
}, 120_000);
