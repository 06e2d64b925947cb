// The stage's sentences for media that will not play, and the small rules behind them.

const REFUSALS: Readonly<Record<string, string>> = {
  NotAllowedError:
    "The browser will not start a video with sound until this window is clicked. Click the screen to play it.",
  NotSupportedError:
    "This machine cannot play this file. It may use a codec the browser does not have.",
  AbortError: "Playback was interrupted. Click the screen to start it again.",
};

const REFUSED_START = "This video did not start. Click the screen to try again.";

/** The sentence for a refused start, by the refusal's error name. */
export function playbackRefusal(cause: unknown): string {
  const name =
    typeof cause === "object" && cause !== null && "name" in cause
      ? (cause as { name: unknown }).name
      : null;
  return typeof name === "string" ? (REFUSALS[name] ?? REFUSED_START) : REFUSED_START;
}

export function fullscreenRefusal(): string {
  return "This window will not go full screen here. Fill the window instead, or maximise it by hand.";
}

export function remoteFileRefusal(): string {
  return "This file did not play. The host may be refusing to serve it, or this machine may not have its format. Open it in a tab, or bring it into the catalogue so it plays from here.";
}

export const EXTERNAL_LINK_NOTE =
  "This link opens on the web, not here. It is not loaded onto this shared screen — a site this app cannot vouch for does not belong on a window a client is watching.";

/** Said where nothing can hand the link to a browser: the address itself is what the person has. */
export const EXTERNAL_LINK_DESKTOP_HINT =
  "This program does not open web pages itself. Select the address above, copy it, and open it in a browser on this laptop, away from the shared window.";

/** True when the element is muted or its volume is exactly 0; a device or site mute is not guessed at. */
export function isSilent(video: { muted: boolean; volume: number }): boolean {
  return video.muted || video.volume === 0;
}

/**
 * Lets a media element go of its decoder, buffers and file at once. A detached element keeps them
 * until it is collected, which in a long presentation is the difference between flat memory and
 * a web process that grows with every video shown.
 */
export function releaseMedia(media: HTMLMediaElement): void {
  media.pause();
  media.removeAttribute("src");
  media.load();
}

/** The latest a media element taken off the stage waits for its release, where no frame comes. */
export const RELEASE_LATEST_MS = 1000;

/**
 * Lets go of a media element once the frame that took it off the screen has been painted: the
 * release runs on the page's thread for tens of milliseconds or more, and before that frame it
 * would keep the item before on screen that long. A page that draws no frames (hidden) still
 * releases it, later.
 */
export function releaseAfterPaint(media: HTMLMediaElement): void {
  media.pause();
  let released = false;
  const release = () => {
    if (released) return;
    released = true;
    releaseMedia(media);
  };
  // A task queued from a frame's callback runs once that frame is painted; this one goes behind the
  // tasks that frame's other callbacks queue, such as the report that the next item is on screen,
  // which a covered Stage's raise waits for.
  requestAnimationFrame(() => setTimeout(() => setTimeout(release, 0), 0));
  setTimeout(release, RELEASE_LATEST_MS);
}

/** A ref for a media element that releases it when React takes it out of the page. */
export function releaseOnDetach(media: HTMLMediaElement | null): (() => void) | undefined {
  return media ? () => releaseMedia(media) : undefined;
}
