import type { StageWindowInfo } from "../platform/types";

/** One line saying whether a window ever reached the page it was sent to. */
export function describeWindow(window: StageWindowInfo): string {
  return `${window.label} — ${window.url || "no address"}, ${window.visible ? "visible" : "hidden"}`;
}
