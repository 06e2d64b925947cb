import { describe, expect, it } from "vitest";
import { item, manifest } from "@halvex/shared/fixtures.test-util";
import { thumbnailKey } from "../lib/thumbnails";
import { FakePlatform, FakeServer, makeEngine, settle, until } from "./engine.test-util";

describe("cover object addresses", () => {
  it("are released when a cover is replaced or forgotten, and only the store's own", async () => {
    let made = 0;
    const revoked: string[] = [];
    const a = item("a");
    const b = item("b");
    const h = makeEngine(new FakePlatform(), new FakeServer(), {
      createObjectUrl: () => `blob:cover-${(made += 1)}`,
      revokeObjectUrl: (url) => revoked.push(url),
    });
    h.platform.signedIn();
    h.server.manifest = manifest([a, b]);
    h.engine.start();
    await until(() => Object.keys(h.engine.getState().thumbnails).length >= 2);
    await settle();
    const covers = h.engine.getState().thumbnails;
    const coverA = covers[thumbnailKey(a)]!;
    const coverB = covers[thumbnailKey(b)]!;
    expect([coverA, coverB].sort()).toEqual(["blob:cover-1", "blob:cover-2"]);
    expect(revoked).toEqual([]);

    // Replaced: a newer address for the same key releases the old one.
    h.engine.dispatch({ type: "thumbnail", key: thumbnailKey(b), url: "blob:drawn" });
    expect(revoked).toEqual([coverB]);
    // An address the platform handed out is never released here.
    h.engine.dispatch({ type: "thumbnail", key: thumbnailKey(b), url: "asset://b.jpg" });
    expect(revoked).toEqual([coverB]);

    // Forgotten: the studio destroyed the item.
    await h.engine.applyManifest(
      manifest([b], { revision: 9, removed: [{ itemId: "a", title: "A", purgedAt: "" }] }),
      h.engine.getState().local,
    );
    expect(h.engine.getState().thumbnails[thumbnailKey(a)]).toBeUndefined();
    expect(revoked).toEqual([coverB, coverA]);
  });
});

describe("covers of a large catalogue", () => {
  it("are set in batches: the map of covers is not copied once per cover", async () => {
    const items = Array.from({ length: 100 }, (_, i) => item(`i${i}`));
    const h = makeEngine();
    h.platform.signedIn();
    h.server.manifest = manifest(items);
    let copied = 0;
    let last = h.engine.getState().thumbnails;
    h.engine.subscribe(() => {
      const covers = h.engine.getState().thumbnails;
      if (covers !== last) copied += Object.keys(covers).length;
      last = covers;
    });
    h.engine.start();
    await until(() => Object.keys(h.engine.getState().thumbnails).length >= items.length, 5000);
    // One by one, that is 100 + 99 + … + 1 = 5,050 entries copied.
    expect(copied).toBeLessThan(3 * items.length);
  });
});
