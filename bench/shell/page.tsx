// The library shell in the page over a generated catalogue with covers, for the shell benchmark:
// opening the shell, a keystroke in the search field and a rail change, each timed to the next
// painted frame.
import { useState } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { LibraryShell } from "../../src/features/library/LibraryShell";
import { thumbnailKey } from "../../src/lib/thumbnails";
import type { Platform } from "../../src/platform/types";
import { PresenterEngine } from "../../src/state/engine";
import { PresenterProvider } from "../../src/state/store";
import { benchState } from "../queries/catalogue";
import "../../src/styles.css";

// A platform that never finishes starting, so the store holds exactly the state given to it.
function idlePlatform(): Platform {
  const capabilities = {
    multiWindow: true,
    globalShortcuts: false,
    resumableDownloads: false,
    nativeFileStorage: false,
    nativePlayback: true,
    openExternal: false,
  };
  return new Proxy({} as Platform, {
    get(_target, name) {
      if (name === "kind") return "web";
      if (name === "capabilities") return capabilities;
      if (name === "init") return () => new Promise<void>(() => undefined);
      if (name === "isStageWindow") return () => false;
      if (typeof name === "string" && name.startsWith("on")) return () => () => undefined;
      return () => Promise.resolve(null);
    },
  });
}

// A distinct cover per item, as the mirror gives every item its own. The desktop bench passes
// its own: object addresses of raster covers, as the program makes them.
function svgCover(i: number, title: string): string {
  const hue = (i * 47) % 360;
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="320" height="180">` +
    `<rect width="320" height="180" fill="hsl(${hue},55%,35%)"/>` +
    `<circle cx="${60 + (i % 200)}" cy="90" r="40" fill="hsl(${(hue + 120) % 360},60%,60%)"/>` +
    `<text x="16" y="30" font-size="18" fill="#fff">${title.replace(/[<&]/g, "")}</text></svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

const paint = (): Promise<number> =>
  new Promise((resolve) =>
    requestAnimationFrame(() => setTimeout(() => resolve(performance.now()))),
  );

let show: (on: boolean) => void = () => undefined;

function Root() {
  const [on, setOn] = useState(false);
  show = setOn;
  return on ? <LibraryShell /> : null;
}

export function setup(
  count: number,
  coverOf: (index: number, title: string) => string = svgCover,
): void {
  const engine = new PresenterEngine({ platform: idlePlatform(), windowTarget: undefined });
  const container = document.createElement("div");
  container.id = "root";
  document.body.appendChild(container);
  flushSync(() => {
    createRoot(container).render(
      <PresenterProvider engine={engine}>
        <Root />
      </PresenterProvider>,
    );
  });
  engine.stop();
  const state = benchState(count);
  const thumbnails: Record<string, string> = {};
  state.manifest!.items.forEach((item, i) => {
    thumbnails[thumbnailKey(item)] = coverOf(i, item.title);
  });
  flushSync(() => {
    engine.dispatch({
      type: "signed-in",
      user: {
        id: "u",
        name: "Bench Rep",
        email: "rep@example.com",
        role: "rep",
        mustChangePassword: false,
      },
      device: { id: "d", name: "Bench", platform: "windows" },
      manifest: state.manifest!,
      local: state.local,
      blobs: state.blobs,
      thumbnails,
    });
  });
}

/** Milliseconds from asking for the shell to the frame that shows it. */
export async function open(): Promise<number> {
  const start = performance.now();
  show(true);
  return (await paint()) - start;
}

export function close(): void {
  flushSync(() => show(false));
}

let pending: Promise<number> | null = null;

/**
 * Arms a measurement of the milliseconds from the next event of `type` (as the browser stamped
 * it) to the next painted frame after it; `measured` gives it once the event has come.
 */
export function arm(type: "keydown" | "click"): void {
  pending = new Promise((resolve) => {
    window.addEventListener(
      type,
      (event) => {
        const start = event.timeStamp;
        void paint().then((end) => resolve(end - start));
      },
      { capture: true, once: true },
    );
  });
}

export function measured(): Promise<number> {
  return pending ?? Promise.reject(new Error("nothing armed"));
}

export function cards(): number {
  return document.querySelectorAll(".media-card").length;
}
