import { describe, expect, it, vi } from "vitest";
import { emptyLocalState, type LocalLibraryState } from "@halvex/shared/domain";
import { blob, item, manifest } from "../state/catalogue.fixture";
import {
  COVER_TRIES_PER_KEY,
  COVERS_AT_ONCE,
  DeckCoverPainter,
  deckCoverTargets,
  type DeckCoverTarget,
} from "./deckCovers";
import * as thumbnails from "./thumbnails";
import { thumbnailKey } from "./thumbnails";
import type { StoredBlob } from "../platform/types";

function localWith(entries: Record<string, { versionId: string; state: string }>) {
  return { ...emptyLocalState(), versions: entries } as LocalLibraryState;
}

describe("deckCoverTargets", () => {
  const deck = item({ id: "deck", kind: "deck", version: "deck-v2" });
  const video = item({ id: "film", kind: "video" });
  const catalogue = manifest([deck, video]);

  it("takes a deck whose current version is ready here, under that version's key", () => {
    const targets = deckCoverTargets(
      catalogue,
      localWith({ deck: { versionId: "deck-v2", state: "ready" } }),
      { deck: blob("deck", "deck-v2") },
      {},
    );
    expect(targets).toEqual([{ key: thumbnailKey(deck), blob: blob("deck", "deck-v2") }]);
  });

  it.each([
    ["an older copy", { versionId: "deck-v1", state: "ready" }, blob("deck", "deck-v1")],
    [
      "a ready state over an older blob",
      { versionId: "deck-v2", state: "ready" },
      blob("deck", "deck-v1"),
    ],
    [
      "a copy still downloading",
      { versionId: "deck-v2", state: "downloading" },
      blob("deck", "deck-v2"),
    ],
    ["no blob", { versionId: "deck-v2", state: "ready" }, undefined],
    [
      "another artifact of the version",
      { versionId: "deck-v2", state: "ready" },
      { ...blob("deck", "deck-v2"), artifactId: "deck-thumb" },
    ],
  ])("skips %s", (_, version, stored) => {
    const blobs: Record<string, StoredBlob> = stored ? { deck: stored } : {};
    expect(deckCoverTargets(catalogue, localWith({ deck: version }), blobs, {})).toEqual([]);
  });

  it("skips a key that already has a cover, and items that are not decks", () => {
    const local = localWith({
      deck: { versionId: "deck-v2", state: "ready" },
      film: { versionId: "film-v1", state: "ready" },
    });
    const blobs = { deck: blob("deck", "deck-v2"), film: blob("film", "film-v1") };
    expect(deckCoverTargets(catalogue, local, blobs, { [thumbnailKey(deck)]: "blob:c" })).toEqual(
      [],
    );
    expect(deckCoverTargets(null, local, blobs, {})).toEqual([]);
  });

  it("makes each deck's key once, however often the targets are looked for", () => {
    const decks = ["a", "b", "c"].map((id) => item({ id, kind: "deck", version: `${id}-v1` }));
    const held = manifest(decks);
    const local = localWith(
      Object.fromEntries(
        decks.map((d) => [d.itemId, { versionId: d.currentVersionId, state: "ready" }]),
      ),
    );
    const blobs = Object.fromEntries(
      decks.map((d) => [d.itemId, blob(d.itemId, d.currentVersionId)]),
    );
    const made = vi.spyOn(thumbnails, "thumbnailKey");
    try {
      for (let pass = 0; pass < 3; pass += 1) {
        expect(deckCoverTargets(held, local, blobs, {})).toHaveLength(3);
      }
      expect(made).toHaveBeenCalledTimes(3);
    } finally {
      made.mockRestore();
    }
  });
});

describe("DeckCoverPainter", () => {
  const target = { key: "deck:v2:a:thumb", blob: blob("deck", "v2") };
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("tries a key at most twice in its life and never twice at once", async () => {
    const render = vi.fn(() => Promise.reject(new Error("bad file")));
    const onRendered = vi.fn();
    const painter = new DeckCoverPainter({
      resolveUrl: async (b) => `asset://${b.handle}`,
      render,
      onRendered,
    });
    painter.start([target]);
    painter.start([target]); // the first try is still drawing
    await settle();
    expect(render).toHaveBeenCalledTimes(1);
    for (let i = 0; i < 4; i += 1) {
      painter.start([target]);
      await settle();
    }
    expect(render).toHaveBeenCalledTimes(COVER_TRIES_PER_KEY);
    expect(onRendered).not.toHaveBeenCalled();
  });

  it("records a drawn cover under its key, from the local address", async () => {
    const onRendered = vi.fn();
    const render = vi.fn(async (url: string) => `blob:cover-of-${url}`);
    const painter = new DeckCoverPainter({
      resolveUrl: async (b) => `asset://${b.handle}`,
      render,
      onRendered,
    });
    painter.start([target]);
    await settle();
    expect(onRendered).toHaveBeenCalledWith(
      target.key,
      `blob:cover-of-asset://${target.blob.handle}`,
    );
  });

  it("draws a few at a time, the rest in turn, and skips what left the list or got a cover", async () => {
    const targets: DeckCoverTarget[] = Array.from({ length: 8 }, (_, i) => ({
      key: `d${i}:v:a:thumb`,
      blob: blob(`d${i}`, "v"),
    }));
    const drawing = new Map<string, () => void>();
    let most = 0;
    const covered = new Set<string>();
    const painter = new DeckCoverPainter({
      resolveUrl: async (b) => `asset://${b.itemId}`,
      render: (url) =>
        new Promise<string>((resolve) => {
          drawing.set(url, () => {
            drawing.delete(url);
            resolve(`blob:${url}`);
          });
          most = Math.max(most, drawing.size);
        }),
      onRendered: vi.fn(),
      covered: (key) => covered.has(key),
    });
    painter.start(targets);
    // A deck evicted meanwhile leaves the list; another got its cover from the catalogue.
    painter.start(targets.filter((t) => t.key !== "d5:v:a:thumb"));
    covered.add("d6:v:a:thumb");
    const drawn: string[] = [];
    for (let round = 0; round < 10; round += 1) {
      await settle();
      for (const [url, finish] of [...drawing]) {
        drawn.push(url);
        finish();
      }
    }
    expect(most).toBe(COVERS_AT_ONCE);
    expect(drawn).toEqual([
      "asset://d0",
      "asset://d1",
      "asset://d2",
      "asset://d3",
      "asset://d4",
      "asset://d7",
    ]);
  });
});
