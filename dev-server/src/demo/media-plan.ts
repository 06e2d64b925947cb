// The demo media the generator makes and the catalogue refers to, by file name under the data
// directory. Everything is drawn from nothing: ffmpeg test sources and pdf-lib pages.

export type MediaSpec =
  | {
      kind: "video";
      file: string;
      /** H.264 with AAC in MP4 for playback proxies, as a library server's conversion makes them. */
      codec: "vp8" | "vp9" | "h264";
      width: number;
      height: number;
      seconds: number;
      /** ffmpeg lavfi source pattern. */
      source: "testsrc2" | "testsrc" | "smptebars" | "smptehdbars" | "rgbtestsrc";
      caption: string;
    }
  | {
      kind: "image";
      file: string;
      format: "png" | "jpeg";
      width: number;
      height: number;
      colour: string;
      caption: string;
    }
  | {
      kind: "deck";
      file: string;
      title: string;
      pages: number;
      accent: [number, number, number];
      /** Adds link annotations to a local clip and to an outside player. */
      links?: boolean;
    };

/** Files served without a grant, as a public media host would serve them (linked from decks). */
export const CLIPS_DIR = "clips";
export const ARTIFACTS_DIR = "artifacts";
export const MEDIA_INDEX = "media.json";

/**
 * Raised whenever what the generator makes changes, so an older set on disk is made again.
 */
export const MEDIA_VERSION = 6;

// The overview deck links one of each kind of address the deck viewer tells apart: a video file
// (this server's public clip), an outside player it embeds, and a web page it never frames. The
// clip is on the server's plain-HTTP origin, so it plays in a browser tab; the desktop program
// plays linked files only from HTTPS and shows its "did not play" panel for it instead. Point
// HALVEX_DEV_LINK_ORIGIN at an HTTPS origin in front of this server to see it play there too.
export const LINKED_CLIP = "harbour-walkthrough-clip.webm";
export const OUTSIDE_PLAYER_URL = "https://www.youtube.com/watch?v=aqz-KE-bpKQ&t=1m30s";
export const WEB_PAGE_URL = "https://www.example.com/case-studies/harbour-district";

export const MEDIA: readonly MediaSpec[] = [
  // Harbour District: two versions, the current one with a 1080p H.264 proxy and a thumbnail.
  video("harbour-v1-source.webm", "vp9", 480, 270, 3, "testsrc2", "Harbour District v1"),
  video("harbour-v2-source.webm", "vp9", 640, 360, 4, "testsrc2", "Harbour District v2 master"),
  video("harbour-v2-proxy.mp4", "h264", 1920, 1080, 4, "testsrc2", "Harbour District v2"),
  image("harbour-v2-thumb.jpg", "jpeg", 480, 270, "0x1d4e89", "Harbour District"),
  // Stadium Night: source only, with a poster and no thumbnail.
  video("stadium-source.webm", "vp8", 480, 270, 3, "smptebars", "Stadium Night"),
  image("stadium-poster.jpg", "jpeg", 480, 270, "0x6b1d89", "Stadium Night"),
  // Clinic simulation (draft), sizzle reel (superseded): never in the manifest.
  video("clinic-source.webm", "vp9", 320, 180, 2, "rgbtestsrc", "Clinic Simulation"),
  video("sizzle-source.webm", "vp8", 320, 180, 2, "testsrc", "Sizzle Reel"),
  // Images: one with a thumbnail, one without.
  image("tower-lobby.png", "png", 1280, 720, "0x2f6f4f", "Tower Lobby"),
  image("tower-lobby-thumb.jpg", "jpeg", 480, 270, "0x2f6f4f", "Tower Lobby"),
  image("museum-wing.jpg", "jpeg", 1280, 720, "0x8a5a2b", "Museum Wing"),
  image("expo-booth.jpg", "jpeg", 1024, 576, "0x5a5a5a", "Expo Booth 2023"),
  image("metaverse-trailer-thumb.jpg", "jpeg", 480, 270, "0x101050", "Metaverse Launch"),
  // Decks: the overview links out to a clip, an outside player and a web page.
  deck("overview-v1.pdf", "Immersive Portfolio Overview", 4, [0.11, 0.3, 0.54]),
  deck("overview-v2.pdf", "Immersive Portfolio Overview", 6, [0.11, 0.3, 0.54], true),
  deck("twin-case-study-source.pdf", "Digital Twin Case Study (master)", 8, [0.2, 0.45, 0.3]),
  deck("twin-case-study-rendition.pdf", "Digital Twin Case Study", 8, [0.2, 0.45, 0.3]),
  image("twin-case-study-poster.jpg", "jpeg", 480, 270, "0x1f4d33", "Digital Twin poster"),
  image("twin-case-study-thumb.jpg", "jpeg", 480, 270, "0x33734d", "Digital Twin"),
  deck("rollout-plan.pdf", "Venue Rollout Plan", 3, [0.55, 0.2, 0.2]),
  // Items of the earlier edition that the current one lists as destroyed.
  deck("retired-pitch.pdf", "Company Pitch 2025", 3, [0.35, 0.35, 0.4]),
  video("pilot-teaser.webm", "vp8", 320, 180, 2, "testsrc", "Pilot Teaser"),
  image("pilot-teaser-thumb.jpg", "jpeg", 320, 180, "0x4a2f6b", "Pilot Teaser"),
  // Public clip linked from the overview deck.
  video(`${CLIPS_DIR}/${LINKED_CLIP}`, "vp8", 480, 270, 3, "smptehdbars", "Walkthrough clip"),
];

function video(
  file: string,
  codec: "vp8" | "vp9" | "h264",
  width: number,
  height: number,
  seconds: number,
  source: "testsrc2" | "testsrc" | "smptebars" | "smptehdbars" | "rgbtestsrc",
  caption: string,
): MediaSpec {
  const inDir = file.includes("/") ? file : `${ARTIFACTS_DIR}/${file}`;
  return { kind: "video", file: inDir, codec, width, height, seconds, source, caption };
}

function image(
  file: string,
  format: "png" | "jpeg",
  width: number,
  height: number,
  colour: string,
  caption: string,
): MediaSpec {
  return {
    kind: "image",
    file: `${ARTIFACTS_DIR}/${file}`,
    format,
    width,
    height,
    colour,
    caption,
  };
}

function deck(
  file: string,
  title: string,
  pages: number,
  accent: [number, number, number],
  links = false,
): MediaSpec {
  return { kind: "deck", file: `${ARTIFACTS_DIR}/${file}`, title, pages, accent, links };
}

/** What the generator measured of one file; the checksum is computed again when the server loads. */
export interface MediaEntry {
  file: string;
  mime: string;
  durationMs: number | null;
  width: number | null;
  height: number | null;
  pageCount: number | null;
}

export interface MediaIndex {
  /** `MEDIA_VERSION` of the generator that made the set. */
  version: number;
  /** The address the deck links were written against. */
  linkOrigin: string;
  files: MediaEntry[];
}

export function mimeOf(spec: MediaSpec): string {
  switch (spec.kind) {
    case "video":
      return spec.codec === "h264" ? "video/mp4" : "video/webm";
    case "image":
      return spec.format === "png" ? "image/png" : "image/jpeg";
    case "deck":
      return "application/pdf";
  }
}
