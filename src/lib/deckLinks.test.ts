import { describe, expect, it } from "vitest";
import { classifyLink, linkTargets, startSeconds, type ViewportLike } from "./deckLinks";

const YT = "https://www.youtube.com/embed/";
const YT_Q = "?autoplay=1&rel=0&modestbranding=1";

describe("classifyLink", () => {
  it.each([
    // YouTube
    [
      "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1m30s",
      "embed",
      `${YT}dQw4w9WgXcQ${YT_Q}&start=90`,
      "YouTube",
    ],
    ["https://youtube.com/watch?v=abc_-1&t=90", "embed", `${YT}abc_-1${YT_Q}&start=90`, "YouTube"],
    ["https://youtube.com/watch?v=abc&t=2m", "embed", `${YT}abc${YT_Q}`, "YouTube"],
    ["https://youtube.com/watch?v=abc&t=0", "embed", `${YT}abc${YT_Q}`, "YouTube"],
    [
      "https://youtube.com/watch?v=abc&start=1h2m3s",
      "embed",
      `${YT}abc${YT_Q}&start=3723`,
      "YouTube",
    ],
    ["https://m.youtube.com/watch?v=abc", "embed", `${YT}abc${YT_Q}`, "YouTube"],
    ["https://music.youtube.com/watch?v=abc", "embed", `${YT}abc${YT_Q}`, "YouTube"],
    ["https://www.youtube-nocookie.com/embed/abc?x=1", "embed", `${YT}abc${YT_Q}`, "YouTube"],
    ["https://www.youtube.com/shorts/abc/", "embed", `${YT}abc${YT_Q}`, "YouTube"],
    ["https://youtu.be/abc?t=15s", "embed", `${YT}abc${YT_Q}&start=15`, "YouTube"],
    ["  https://youtu.be/abc  ", "embed", `${YT}abc${YT_Q}`, "YouTube"],
    [
      "https://www.youtube.com/watch?list=x",
      "external",
      "https://www.youtube.com/watch?list=x",
      "youtube.com",
    ],
    ["https://youtu.be/", "external", "https://youtu.be/", "youtu.be"],
    [
      "https://www.youtube.com/channel/abc",
      "external",
      "https://www.youtube.com/channel/abc",
      "youtube.com",
    ],
    // Identifiers that would change what the embed address asks for are never embedded.
    [
      'https://www.youtube.com/watch?v=a"onload="x',
      "external",
      "https://www.youtube.com/watch?v=a%22onload=%22x",
      "youtube.com",
    ],
    [
      "https://www.youtube.com/watch?v=abc%26autoplay%3D0%23x",
      "external",
      "https://www.youtube.com/watch?v=abc%26autoplay%3D0%23x",
      "youtube.com",
    ],
    [
      "https://www.youtube.com/watch?v=../../evil",
      "external",
      "https://www.youtube.com/watch?v=../../evil",
      "youtube.com",
    ],
    ["https://youtu.be/abc%3Fx%3D1", "external", "https://youtu.be/abc%3Fx%3D1", "youtu.be"],
    [
      "https://www.youtube.com/embed/%2e%2e%2fchannel",
      "external",
      "https://www.youtube.com/embed/%2e%2e%2fchannel",
      "youtube.com",
    ],
    [
      "https://drive.google.com/file/d/a%2Fb/view",
      "external",
      "https://drive.google.com/file/d/a%2Fb/view",
      "drive.google.com",
    ],
    // Vimeo
    [
      "https://player.vimeo.com/video/123?h=x",
      "embed",
      "https://player.vimeo.com/video/123?autoplay=1",
      "Vimeo",
    ],
    [
      "https://vimeo.com/channels/staff/456",
      "embed",
      "https://player.vimeo.com/video/456?autoplay=1",
      "Vimeo",
    ],
    ["https://vimeo.com/halvex", "external", "https://vimeo.com/halvex", "vimeo.com"],
    // Google Drive
    [
      "https://drive.google.com/file/d/1AbC_d-E/view?usp=sharing",
      "embed",
      "https://drive.google.com/file/d/1AbC_d-E/preview",
      "Google Drive",
    ],
    [
      "https://drive.google.com/drive/folders/xyz",
      "external",
      "https://drive.google.com/drive/folders/xyz",
      "drive.google.com",
    ],
    // Files and everything else
    [
      "https://cdn.example.com/clips/demo.MOV?sig=1",
      "file",
      "https://cdn.example.com/clips/demo.MOV?sig=1",
      "cdn.example.com",
    ],
    [
      "https://www.example.com/play?file=demo.mp4",
      "external",
      "https://www.example.com/play?file=demo.mp4",
      "example.com",
    ],
    ["https://x.com/halvex/status/1", "external", "https://x.com/halvex/status/1", "X"],
    ["https://twitter.com/halvex", "external", "https://twitter.com/halvex", "X"],
    ["mailto:sales@example.com", "external", "mailto:sales@example.com", "Link"],
    ["javascript:alert(1)", "external", "javascript:alert(1)", "Link"],
    ["see the appendix", "external", "see the appendix", "Link"],
  ])("%s", (address, kind, target, label) => {
    const link = classifyLink(address);
    expect(link.kind).toBe(kind);
    expect(link.kind === "external" ? link.url : link.src).toBe(target);
    expect(link.label).toBe(label);
  });
});

describe("startSeconds", () => {
  it.each([
    [null, null],
    ["", null],
    ["90", 90],
    [" 90s ", 90],
    ["1m30s", 90],
    ["1h2m3s", 3723],
    ["2m", null],
    ["0", null],
    ["1m-3s", null],
    ["90x", null],
  ])("%s gives %s", (text, seconds) => {
    expect(startSeconds(text)).toBe(seconds);
  });
});

describe("linkTargets", () => {
  // A 200 × 100 page at scale 1: PDF space has its origin at the bottom left.
  const viewport: ViewportLike = {
    width: 200,
    height: 100,
    convertToViewportRectangle: ([x1, y1, x2, y2]) => [x1!, 100 - y1!, x2!, 100 - y2!],
  };

  it("keeps links as fractions of the page and drops what cannot be a link", () => {
    const links = linkTargets(
      [
        { subtype: "Link", url: "https://youtu.be/a", rect: [20, 90, 60, 70] },
        { url: "https://b.example", rect: [0, 50, 100, 0] },
        { subtype: "Widget", url: "https://w.example", rect: [0, 0, 10, 10] },
        { subtype: "Link", url: null, rect: [0, 0, 10, 10] },
        { subtype: "Link", url: "https://c.example", rect: [0, 0, 10] },
        { subtype: "Link", url: "https://d.example", rect: [0, 40, 10, 40] },
        { subtype: "Link", url: "https://e.example", rect: [0, 0, Number.NaN, 10] },
        { subtype: "Link", url: "https://f.example", rect: [-20, 120, 40, 80] },
      ],
      viewport,
    );
    expect(links).toEqual([
      { url: "https://youtu.be/a", left: 0.1, top: 0.1, width: 0.2, height: 0.2 },
      { url: "https://b.example", left: 0, top: 0.5, width: 0.5, height: 0.5 },
      // Starts above and left of the page: each fraction is clamped on its own.
      { url: "https://f.example", left: 0, top: 0, width: 0.3, height: 0.4 },
    ]);
  });

  it("costs one link, never the page, when a rectangle will not convert", () => {
    const throwing: ViewportLike = {
      ...viewport,
      convertToViewportRectangle: (rect) => {
        if (rect[0] === 1) throw new Error("bad");
        return viewport.convertToViewportRectangle(rect);
      },
    };
    const links = linkTargets(
      [
        { url: "https://bad.example", rect: [1, 0, 10, 10] },
        { url: "https://good.example", rect: [0, 100, 20, 90] },
      ],
      throwing,
    );
    expect(links.map((l) => l.url)).toEqual(["https://good.example"]);
  });
});
