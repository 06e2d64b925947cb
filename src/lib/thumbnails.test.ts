import { describe, expect, it, vi } from "vitest";
import { artifact, item } from "../state/catalogue.fixture";
import {
  loadThumbnails,
  thumbnailKey,
  thumbnailKeyBelongsTo,
  thumbnailKeyFor,
  thumbnailTargets,
  type ThumbnailDeps,
} from "./thumbnails";

describe("cover keys", () => {
  it("picks the thumbnail, else the poster, else nothing", () => {
    const both = item({ id: "both", coverBytes: null });
    both.artifacts.push(artifact("p", "poster", 5), artifact("t", "thumbnail", 5));
    const poster = item({ id: "poster", coverBytes: null });
    poster.artifacts.push(artifact("p2", "poster", 5));
    const bare = item({ id: "bare", kind: "deck", coverBytes: null });
    expect(thumbnailTargets([both, poster, bare])).toEqual([
      { key: "both:both-v1:both-main:thumb", artifactId: "t" },
      { key: "poster:poster-v1:poster-main:thumb", artifactId: "p2" },
    ]);
  });

  it("changes with the version, and matches the key made from identifiers", () => {
    const v1 = item({ id: "x", version: "v1" });
    const v2 = item({ id: "x", version: "v2" });
    expect(thumbnailKey(v1)).not.toBe(thumbnailKey(v2));
    expect(thumbnailKey(v2)).toBe(thumbnailKeyFor("x", "v2", "x-main"));
  });

  it.each<[string, string, string, string[], boolean]>([
    ["its cover key", "abc:ver:art:thumb", "abc", [], true],
    ["an escaped file of a non-ASCII id", "/blobs/caf~c3~a9-v-a.thumb.jpg", "café", [], true],
    ["a desktop path", "/home/u/.local/share/p/blobs/abc-ver-art.thumb.jpg", "abc", [], true],
    [
      "a Windows path",
      "C:\\Users\\u\\AppData\\Local\\p\\blobs\\abc-ver-art.thumb.jpg",
      "abc",
      [],
      true,
    ],
    ["a browser handle", "abc:ver:art:thumb", "abc", [], true],
    ["another item's cover key", thumbnailKeyFor("abcd", "ver", "art"), "abc", [], false],
    ["another item's file", "/blobs/abcd-ver-art.thumb.jpg", "abc", [], false],
    [
      "a key of an item whose id extends it with a colon",
      thumbnailKeyFor("a:b", "v", "art"),
      "a",
      [],
      false,
    ],
    ["that item's own key", thumbnailKeyFor("a:b", "v", "art"), "a:b", [], true],
    ["a browser handle of item a:b", "a%3Ab:v:art:thumb", "a", [], false],
    ["a version holding a colon", thumbnailKeyFor("a", "v:1", "art"), "a", [], true],
    ["the host's file of item a-b", "/blobs/a~2db-v1-art.thumb.jpg", "a", [], false],
    ["that file for a-b", "/blobs/a~2db-v1-art.thumb.jpg", "a-b", [], true],
    ["a plain file of dashed identifiers", "/blobs/x-1-v-2-r-3.thumb.jpg", "x-1", [], true],
    ["that file for x", "/blobs/x-1-v-2-r-3.thumb.jpg", "x", [], false],
    ["a's own file", "/blobs/a-v1-art.thumb.jpg", "a", ["a-b"], true],
    [
      "a foreign name claimed by the longer known item",
      "/blobs/a-b-v1-art.thumb.jpg",
      "a",
      ["a-b"],
      false,
    ],
    ["that name for a-b", "/blobs/a-b-v1-art.thumb.jpg", "a-b", ["a"], true],
    ["a stored artifact, not a cover", "/blobs/abc-ver-art.bin", "abc", [], false],
  ])("%s", (_name, key, itemId, others, expected) => {
    expect(thumbnailKeyBelongsTo(key, itemId, others)).toBe(expected);
  });
});

function deferred<T>(): { promise: Promise<T>; resolve: (value: T) => void } {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("loadThumbnails", () => {
  const targets = Array.from({ length: 6 }, (_, i) => ({ key: `k${i}`, artifactId: `art${i}` }));

  it("runs four at a time by default and counts what arrived", async () => {
    let open = 0;
    let peak = 0;
    const gates = targets.map(() => deferred<Blob>());
    const onLoaded = vi.fn();
    const deps: ThumbnailDeps = {
      grant: async (artifactId) => ({ url: `https://x/${artifactId}` }),
      fetchBlob: async (url) => {
        open += 1;
        peak = Math.max(peak, open);
        const index = Number(url.slice(-1));
        if (index === 5) throw new Error("Thumbnail request failed: 404");
        const bytes = await gates[index]!.promise;
        open -= 1;
        return bytes;
      },
      createUrl: (bytes) => `blob:${bytes.size}`,
      onLoaded,
    };
    const done = loadThumbnails(targets, deps);
    for (let i = 0; i < 5; i += 1) {
      await new Promise((r) => setTimeout(r, 0));
      gates[i]!.resolve(new Blob(["x".repeat(i)]));
    }
    expect(await done).toBe(5);
    expect(peak).toBe(4);
    expect(onLoaded).toHaveBeenCalledWith("k3", "blob:3");
    expect(onLoaded).not.toHaveBeenCalledWith("k5", expect.anything());
  });

  it("asks nothing for covers already held and answers 0 when every grant is refused", async () => {
    const grant = vi.fn(async () => {
      throw new Error("403");
    });
    const deps: ThumbnailDeps = {
      grant,
      fetchBlob: vi.fn(),
      createUrl: vi.fn(),
      onLoaded: vi.fn(),
    };
    expect(await loadThumbnails(targets, deps, { isLoaded: () => true })).toBe(0);
    expect(grant).not.toHaveBeenCalled();
    expect(await loadThumbnails(targets, deps, { concurrency: 2 })).toBe(0);
    expect(grant).toHaveBeenCalledTimes(6);
    expect(deps.onLoaded).not.toHaveBeenCalled();
  });
});
