// Deck links: which areas of a drawn page are links, and whether a link's address can be played on
// the Stage in place. Pure rules: no fetching and no page access.

/** The parts of a PDF.js annotation that are used. */
export interface LinkAnnotation {
  subtype?: string;
  url?: string | null;
  rect?: readonly number[] | null;
}

/** The parts of a PDF.js page viewport that are used. */
export interface ViewportLike {
  width: number;
  height: number;
  convertToViewportRectangle(rect: readonly number[]): number[];
}

/** One clickable area, in fractions of the page, so it fits at every drawing size. */
export interface DeckLink {
  url: string;
  left: number;
  top: number;
  width: number;
  height: number;
}

export type PlayableLink =
  | { kind: "embed"; src: string; label: string }
  | { kind: "file"; src: string; label: string }
  | { kind: "external"; url: string; label: string };

export const MIN_SIDE_PX = 1;
export const FILE_PATTERN = /\.(mp4|m4v|webm|ogv|ogg|mov)$/i;

// An identifier goes into an embed address only when it is plainly one: anything else could change
// what the address asks for.
const SAFE_ID = /^[A-Za-z0-9_-]+$/;

const YOUTUBE_EMBED_HOST = "https://www.youtube.com";
const VIMEO_PLAYER_HOST = "https://player.vimeo.com";
const DRIVE_HOST = "drive.google.com";

function clamp01(value: number): number {
  return Math.min(1, Math.max(0, value));
}

export function linkTargets(
  annotations: readonly LinkAnnotation[],
  viewport: ViewportLike,
): DeckLink[] {
  const links: DeckLink[] = [];
  for (const annotation of annotations) {
    if (annotation.subtype !== undefined && annotation.subtype !== "Link") continue;
    const url = annotation.url;
    const rect = annotation.rect;
    if (typeof url !== "string" || url === "" || !Array.isArray(rect) || rect.length !== 4) {
      continue;
    }
    let corners: number[];
    try {
      corners = viewport.convertToViewportRectangle(rect);
    } catch {
      continue;
    }
    if (!Array.isArray(corners) || corners.length < 4) continue;
    const [x1, y1, x2, y2] = corners as [number, number, number, number];
    if (![x1, y1, x2, y2].every(Number.isFinite)) continue;
    const left = Math.min(x1, x2);
    const top = Math.min(y1, y2);
    const width = Math.abs(x2 - x1);
    const height = Math.abs(y2 - y1);
    if (width < MIN_SIDE_PX || height < MIN_SIDE_PX) continue;
    if (viewport.width <= 0 || viewport.height <= 0) continue;
    links.push({
      url,
      left: clamp01(left / viewport.width),
      top: clamp01(top / viewport.height),
      width: clamp01(width / viewport.width),
      height: clamp01(height / viewport.height),
    });
  }
  return links;
}

/** Seconds from a start-time text such as 90, 90s, 1m30s or 1h2m3s; null for none or 0. */
export function startSeconds(text: string | null | undefined): number | null {
  if (text === null || text === undefined) return null;
  const match = /^(?:(\d+)h)?(?:(\d+)m)?(\d+)s?$/.exec(text.trim());
  if (match === null) return null;
  const total = Number(match[1] ?? 0) * 3600 + Number(match[2] ?? 0) * 60 + Number(match[3] ?? 0);
  return total > 0 ? total : null;
}

function hostLabel(host: string): string {
  const bare = host.replace(/^www\./, "");
  if (bare === "") return "Link";
  if (bare === "x.com" || bare === "twitter.com") return "X";
  return bare;
}

function youtubeId(url: URL): string | null {
  const host = url.hostname.replace(/^(www|m|music)\./, "");
  let id: string | null = null;
  if (host === "youtu.be") {
    id = url.pathname.split("/")[1] ?? null;
  } else if (host === "youtube.com" || host === "youtube-nocookie.com") {
    if (url.pathname === "/watch") id = url.searchParams.get("v");
    else id = /^\/(?:embed|shorts|live|v)\/([^/?#]+)/.exec(url.pathname)?.[1] ?? null;
  }
  return id !== null && SAFE_ID.test(id) ? id : null;
}

export function classifyLink(address: string): PlayableLink {
  let url: URL;
  try {
    url = new URL(address.trim());
  } catch {
    return { kind: "external", url: address, label: "Link" };
  }
  const label = hostLabel(url.hostname);
  if (url.protocol !== "http:" && url.protocol !== "https:") {
    return { kind: "external", url: address, label };
  }

  const youtube = youtubeId(url);
  if (youtube !== null) {
    const t = url.searchParams.get("t");
    const start = startSeconds(t ?? url.searchParams.get("start"));
    const query = `autoplay=1&rel=0&modestbranding=1${start === null ? "" : `&start=${start}`}`;
    return {
      kind: "embed",
      src: `${YOUTUBE_EMBED_HOST}/embed/${encodeURIComponent(youtube)}?${query}`,
      label: "YouTube",
    };
  }

  const host = url.hostname;
  if (host === "vimeo.com" || host.endsWith(".vimeo.com")) {
    const id = /\d+/.exec(url.pathname)?.[0];
    if (id !== undefined) {
      return { kind: "embed", src: `${VIMEO_PLAYER_HOST}/video/${id}?autoplay=1`, label: "Vimeo" };
    }
  }

  if (host === DRIVE_HOST || host.endsWith(`.${DRIVE_HOST}`)) {
    const id = /^\/file\/d\/([^/]+)/.exec(url.pathname)?.[1];
    if (id !== undefined && SAFE_ID.test(id)) {
      return {
        kind: "embed",
        src: `https://${DRIVE_HOST}/file/d/${encodeURIComponent(id)}/preview`,
        label: "Google Drive",
      };
    }
  }

  if (FILE_PATTERN.test(url.pathname)) return { kind: "file", src: url.href, label };
  return { kind: "external", url: url.href, label };
}
