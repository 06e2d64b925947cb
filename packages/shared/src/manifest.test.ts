import { describe, expect, it } from "vitest";
import type { ArtifactRef, ItemKind, LibraryItem } from "./domain";
import { artifact, tags } from "./fixtures.test-util";
import {
  nominalRuntimeMs,
  pickPresentationArtifact,
  pickThumbnailArtifact,
  presentableArtifacts,
  projectManifestItem,
} from "./manifest";

const a = (id: string, role: ArtifactRef["role"], over: Partial<ArtifactRef> = {}) =>
  artifact({ id, role, ...over });

describe("pickThumbnailArtifact", () => {
  it("prefers a thumbnail even when a poster comes first", () => {
    expect(pickThumbnailArtifact([a("p", "poster"), a("t", "thumbnail")])?.id).toBe("t");
    expect(pickThumbnailArtifact([a("s", "source"), a("p", "poster")])?.id).toBe("p");
    expect(pickThumbnailArtifact([a("s", "source")])).toBeNull();
  });
});

describe("pickPresentationArtifact", () => {
  const all = [a("s", "source"), a("r", "rendition"), a("x", "proxy"), a("r2", "rendition")];
  it.each<[ItemKind, ArtifactRef[], string | null]>([
    ["video", all, "x"],
    ["video", [a("s", "source"), a("r", "rendition")], "r"],
    ["video", [a("s", "source")], "s"],
    ["deck", all, "r"],
    ["deck", [a("x", "proxy"), a("s", "source")], "s"],
    ["image", all, "s"],
    ["image", [a("r", "rendition")], "r"],
    ["image", [a("t", "thumbnail")], null],
  ])("%s → %s", (kind, artifacts, id) => {
    expect(pickPresentationArtifact(kind, artifacts)?.id ?? null).toBe(id);
  });

  it.each<[ItemKind, string[]]>([
    ["video", ["s", "r", "x", "r2"]],
    ["deck", ["s", "r", "r2"]],
    ["image", ["s", "r", "r2"]],
  ])("a %s can be given %j, never its covers", (kind, ids) => {
    const covers = [a("t", "thumbnail"), a("p", "poster")];
    expect(presentableArtifacts(kind, [...covers, ...all]).map((found) => found.id)).toEqual(ids);
    expect(presentableArtifacts(kind, covers)).toEqual([]);
  });
});

describe("nominalRuntimeMs", () => {
  it.each<[number | null, number]>([
    [25, 600_000],
    [10, 300_000],
    [null, 360_000],
    [0, 360_000],
  ])("a deck of %s pages runs %d ms", (pageCount, ms) => {
    const deck = a("r", "rendition", { pageCount });
    expect(nominalRuntimeMs("deck", deck, [deck])).toBe(ms);
  });

  it("a video uses the source's duration only when the proxy was never measured", () => {
    const source = a("s", "source", { durationMs: 90_000 });
    const measuredZero = a("x", "proxy", { durationMs: 0 });
    const unmeasured = a("x", "proxy", { durationMs: null });
    expect(nominalRuntimeMs("video", measuredZero, [source, measuredZero])).toBe(180_000);
    expect(nominalRuntimeMs("video", unmeasured, [source, unmeasured])).toBe(90_000);
    expect(nominalRuntimeMs("video", unmeasured, [unmeasured])).toBe(180_000);
    expect(nominalRuntimeMs("image", source, [source])).toBe(60_000);
  });
});

describe("projectManifestItem", () => {
  const base: LibraryItem = {
    id: "i1",
    title: "Tower",
    kind: "video",
    summary: null,
    clientName: "Acme",
    status: "published",
    tags: tags(),
    updatedAt: "2025-01-02T00:00:00.000Z",
    currentVersion: {
      id: "v3",
      versionNo: 3,
      changelog: "Recut",
      isCurrent: true,
      publishedAt: "2025-01-01T00:00:00.000Z",
      artifacts: [
        a("s", "source", { sizeBytes: 9000, durationMs: 61_000 }),
        a("x", "proxy", { sizeBytes: 3000, durationMs: 60_000 }),
      ],
    },
  };

  it("projects a published item with its presentation artifact, payload and runtime", () => {
    expect(projectManifestItem(base)).toMatchObject({
      itemId: "i1",
      currentVersionId: "v3",
      versionNo: 3,
      presentationArtifactId: "x",
      payloadBytes: 3000,
      runtimeMs: 60_000,
    });
  });

  it("leaves out unpublished items, items without a version and items with nothing to present", () => {
    expect(projectManifestItem({ ...base, status: "draft" })).toBeNull();
    expect(projectManifestItem({ ...base, currentVersion: null })).toBeNull();
    const onlyThumb = { ...base.currentVersion!, artifacts: [a("t", "thumbnail")] };
    expect(projectManifestItem({ ...base, currentVersion: onlyThumb })).toBeNull();
  });
});
