// X11 look-ups for the desktop tests.
import { run } from "../lib/process.mjs";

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
