import { describe, expect, it } from "vitest";
import {
  ARTIFACT_ROLES,
  ITEM_KINDS,
  ITEM_STATUSES,
  emptyLocalState,
  type ArtifactRef,
  type ArtifactRole,
  type ItemKind,
  type LibraryItem,
} from "@halvex/shared/domain";
import { item, manifest, tags } from "@halvex/shared/fixtures.test-util";
import { applyCatalogSync } from "@halvex/shared/gates";
import {
  DECK_MAX_NOMINAL_MS,
  pickThumbnailArtifact,
  projectManifestItem,
} from "@halvex/shared/manifest";
import { forAll, type Random } from "@halvex/shared/random.test-util";
import { planSync } from "@halvex/shared/sync";
import { emptyFilters, selectMirrorProgress, selectRows } from "../state/queries";
import { initialState } from "../state/state";
import { manifestItemSchema, manifestSchema } from "./answers";

const PLAYABLE: Record<ItemKind, readonly ArtifactRole[]> = {
  video: ["proxy", "rendition", "source"],
  deck: ["rendition", "source"],
  image: ["source", "rendition"],
};

function randomArtifact(random: Random, id: string): ArtifactRef {
  const measure = () => random.pick([null, 0, -5, 1, 90_000, 2.5]);
  return {
    id,
    role: random.pick(ARTIFACT_ROLES),
    filename: random.text(8),
    mime: random.pick(["video/mp4", "application/pdf", "image/jpeg", ""]),
    sizeBytes: random.pick([0, 1, 1000, 2 ** 40]),
    checksumSha256: "ab".repeat(32),
    durationMs: measure(),
    width: measure(),
    height: measure(),
    pageCount: measure(),
  };
}

function randomLibraryItem(random: Random, n: number): LibraryItem {
  // Artifact identifiers are unique within a version, as the server issues them.
  const artifacts = Array.from({ length: random.int(0, 5) }, (_, i) =>
    randomArtifact(random, `a${n}-${i}`),
  );
  return {
    id: `i${n}`,
    title: random.text(),
    kind: random.pick(ITEM_KINDS),
    summary: random.chance(0.5) ? null : random.text(),
    clientName: null,
    status: random.pick(ITEM_STATUSES),
    tags: tags(),
    currentVersion: random.chance(0.1)
      ? null
      : {
          id: `v${n}`,
          versionNo: random.int(1, 9),
          changelog: random.text(),
          isCurrent: true,
          publishedAt: null,
          artifacts,
        },
    updatedAt: "2026-01-01T00:00:00.000Z",
  };
}

describe("the manifest projection, for any catalogue item", () => {
  it("leaves an item out, or projects one the client accepts whole and can present", () => {
    let projected = 0;
    forAll("manifest projection", (random, run) => {
      const source = randomLibraryItem(random, run);
      const entry = projectManifestItem(source);
      if (entry === null) {
        // Left out only when unpublished, without a version, or with nothing to present.
        const version = source.currentVersion;
        if (source.status === "published" && version !== null) {
          const playable = PLAYABLE[source.kind];
          expect(version.artifacts.some((a) => playable.includes(a.role))).toBe(false);
        }
        return;
      }
      projected += 1;
      const checked = manifestItemSchema.parse(JSON.parse(JSON.stringify(entry)));
      expect(checked.ok ? "accepted" : JSON.stringify(checked.details)).toBe("accepted");
      const presentation = entry.artifacts.find((a) => a.id === entry.presentationArtifactId);
      expect(presentation).toBeDefined();
      expect(entry.payloadBytes).toBe(
        presentation!.sizeBytes + (pickThumbnailArtifact(entry.artifacts)?.sizeBytes ?? 0),
      );
      expect(entry.runtimeMs).toBeGreaterThan(0);
      if (entry.kind === "deck") expect(entry.runtimeMs).toBeLessThanOrEqual(DECK_MAX_NOMINAL_MS);
    });
    expect(projected).toBeGreaterThan(0);
  }, 60_000);
});

describe("a damaged catalogue answer, read where it enters", () => {
  it("never throws, keeps every item it did not damage, and what it keeps never breaks a screen", () => {
    forAll("manifest reader", (random) => {
      const items = Array.from({ length: random.int(1, 6) }, (_, i) =>
        item(`i${i}`, { size: random.int(0, 5000), thumb: random.chance(0.5) }),
      );
      const damagedItem = random.int(0, items.length - 1);
      const answer = random.chance(0.7)
        ? {
            ...manifest(items),
            items: items.map((entry, i) => (i === damagedItem ? random.mutate(entry) : entry)),
          }
        : random.mutate(manifest(items));
      const read = manifestSchema.parse(answer);
      if (!read.ok) return;
      const kept = read.value.items.map((entry) => entry.itemId);
      if (Array.isArray((answer as { items?: unknown }).items)) {
        for (const [i, entry] of items.entries()) {
          const sent = (answer as { items: unknown[] }).items[i];
          if (JSON.stringify(sent) === JSON.stringify(entry)) expect(kept).toContain(entry.itemId);
        }
      }
      const state = { ...initialState(), status: "ready" as const, manifest: read.value };
      selectRows(state, emptyFilters());
      selectMirrorProgress(state);
      const local = applyCatalogSync(emptyLocalState(), read.value, "2026-01-01T00:00:00.000Z");
      planSync(read.value, local);
    });
  }, 60_000);
});
