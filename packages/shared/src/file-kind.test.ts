import { describe, expect, it } from "vitest";
import { extensionOf, kindForFile, kindForMime } from "./file-kind";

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
