// X11 look-ups for the desktop tests.
import { run } from "../lib/process.mjs";
import { readFileSync } from "node:fs";

// Visible top-level windows whose title is exactly `title`.
export async function windowsNamed(title) {
  const escaped = title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", `^${escaped}$`]);
  return stdout.split("\n").filter(Boolean);
}

export async function windowGeometry(id) {
  const { stdout } = await run("xwininfo", ["-id", id]);
  const width = Number(/Width: (\d+)/.exec(stdout)?.[1]);
  const height = Number(/Height: (\d+)/.exec(stdout)?.[1]);
  return { width, height };
}

export async function xprop(id, ...props) {
  const { stdout } = await run("xprop", ["-id", id, ...props]);
  return stdout;
}

// How many grey levels the window's content shows: one or two for a blank window, many for a
// drawn page. Captured from the screen with ffmpeg into `file`.
export async function greyLevels(id, file) {
  const { stdout } = await run("xwininfo", ["-id", id]);
  const x = Number(/Absolute upper-left X: +(-?\d+)/.exec(stdout)?.[1]);
  const y = Number(/Absolute upper-left Y: +(-?\d+)/.exec(stdout)?.[1]);
  const { width, height } = await windowGeometry(id);
  const grab = await run("ffmpeg", [
    ...["-loglevel", "error", "-y", "-f", "x11grab", "-video_size", `${width}x${height}`],
    ...["-i", `${process.env.DISPLAY}+${Math.max(0, x)},${Math.max(0, y)}`, "-frames:v", "1"],
    ...["-f", "rawvideo", "-pix_fmt", "gray", file],
  ]);
  if (grab.code !== 0) throw new Error(`ffmpeg could not capture the window: ${grab.stderr}`);
  return new Set(readFileSync(file)).size;
}
