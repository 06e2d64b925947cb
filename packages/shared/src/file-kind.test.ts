import { describe, expect, it } from "vitest";
import {
  extensionOf,
  kindForFile,
  kindForMime,
  servedMediaType,
  uploadMediaType,
} from "./file-kind";

describe("extensionOf", () => {
  it.each([
    [".mp4", ""],
    ["C:\\Media\\Reel.MP4", ".mp4"],
    ["a/b.c/noext", ""],
    ["archive.tar.gz", ".gz"],
    ["trailing.", "."],
    ["", ""],
  ])("%j → %j", (name, ext) => {
    expect(extensionOf(name)).toBe(ext);
  });
});

describe("kindForFile", () => {
  it.each([
    ["notes.txt", "video/mp4", "video"],
    ["deck.key", "", "deck"],
    ["clip.mkv", undefined, "video"],
    ["photo.JPEG", "application/pdf", "image"],
    ["blob", "application/octet-stream", null],
    ["blob", "IMAGE/PNG; charset=binary", "image"],
    ["slides", " Application/PDF ;x=1", "deck"],
    ["slides", "application/vnd.openxmlformats-officedocument.presentationml.presentation", "deck"],
    ["slides", "application/vnd.apple.keynote", "deck"],
    ["file.constructor", null, null],
  ])("%j with %j → %j", (name, mime, kind) => {
    expect(kindForFile(name, mime)).toBe(kind);
  });

  it("an absent or empty media type has no kind", () => {
    expect(kindForMime(undefined)).toBeNull();
    expect(kindForMime(null)).toBeNull();
    expect(kindForMime("")).toBeNull();
  });
});

describe("uploadMediaType", () => {
  it.each([
    ["reel.mp4", "video/mp4", "video/mp4"],
    ["still.png", "IMAGE/PNG; charset=binary", "image/png"],
    ["clip.webm", "application/octet-stream", "video/webm"],
    ["talk.KEY", "", "application/vnd.apple.keynote"],
    ["deck.pdf", "application/pdf", "application/pdf"],
    ["page.html", "text/html", null],
    ["logo.svg", "image/svg+xml", null],
    ["run.js", "application/javascript", null],
    ["notes.txt", "application/octet-stream", null],
    ["reel.mp4", "video/mp4\r\nX-Injected: 1", null],
    ["reel.mp4", "video/mp4\r\n", null],
  ])("%j announced as %j is kept as %j", (name, mime, kept) => {
    expect(uploadMediaType(name, mime)).toBe(kept);
  });

  it("serves only known types as themselves", () => {
    expect(servedMediaType("image/jpeg")).toBe("image/jpeg");
    expect(servedMediaType("text/html")).toBe("application/octet-stream");
    expect(servedMediaType("image/svg+xml")).toBe("application/octet-stream");
  });
});
