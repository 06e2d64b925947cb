import { describe, expect, it } from "vitest";
import { DOWNLOAD_STATE_VALUES, type LocalVersionState } from "@halvex/shared/domain";
import { item, manifest } from "@halvex/shared/fixtures.test-util";
import { applyCatalogSync } from "@halvex/shared/gates";
import { forAll, type Random } from "@halvex/shared/random.test-util";
import { presentationEventSchema } from "@halvex/shared/schemas";
import { planSync } from "@halvex/shared/sync";
import { TelemetryQueue } from "../lib/telemetry";
import type { StoredBlob } from "../platform/types";
import { emptyFilters, selectMirrorProgress, selectRows } from "./queries";
import { parseSavedState, STORAGE_VERSION, type PersistedState } from "./saved-state";
import { initialState } from "./state";

const CATALOGUE = manifest(Array.from({ length: 6 }, (_, i) => item(`i${i}`)));

function randomDocument(random: Random): PersistedState {
  const versions: Record<string, LocalVersionState> = {};
  const blobs: Record<string, StoredBlob> = {};
  for (let i = 0; i < 6; i += 1) {
    if (random.chance(0.3)) continue;
    const versionId = `i${i}-v${random.int(1, 2)}`;
    versions[`i${i}`] = { versionId, state: random.pick(DOWNLOAD_STATE_VALUES) };
    if (random.chance(0.5)) {
      blobs[`i${i}`] = {
        itemId: `i${i}`,
        versionId,
        artifactId: `i${i}-p`,
        handle: `/blobs/i${i}.mp4`,
        sizeBytes: 100,
        checksumSha256: "ab".repeat(32),
        mime: "video/mp4",
        filename: "f.mp4",
        verifiedAt: "1767225600",
      };
    }
  }
  return {
    version: STORAGE_VERSION,
    local: {
      catalogContentHash: random.chance(0.5) ? null : "hash-7",
      catalogRevision: random.int(0, 9),
      versions,
      pinned: random.chance(0.5) ? [] : ["i1"],
      lastSyncAt: null,
    },
    blobs,
    planned: Array.from({ length: random.int(0, 4) }, () => `i${random.int(0, 7)}`),
    telemetry: {
      pending: Array.from({ length: random.int(0, 3) }, (_, n) => ({
        deviceId: "",
        itemId: `i${n}`,
        versionId: null,
        runOfShowId: null,
        startedAt: "2026-01-01T10:00:00.000Z",
        endedAt: "2026-01-01T10:00:05.000Z",
        dwellMs: 5000,
        repRating: random.pick([null, 1, -1] as const),
        accountId: random.chance(0.5) ? "u1" : null,
      })),
      droppedCount: random.int(0, 3),
    },
  };
}

describe("the saved-document reader, for any document", () => {
  it("gives back a sound document whole", () => {
    forAll("saved document round trip", (random) => {
      const doc = randomDocument(random);
      const read = parseSavedState(JSON.stringify(doc));
      expect(read.local).toEqual(doc.local);
      expect(read.blobs).toEqual(doc.blobs);
      expect(read.planned).toEqual(doc.planned);
      const queue = new TelemetryQueue({ recordEvents: async () => true }, () => "u1");
      queue.restore(read.telemetry!);
      expect(queue.snapshot()).toEqual(doc.telemetry);
    });
  }, 60_000);

  it("never throws on a damaged one, and what it keeps never breaks a screen or a batch", () => {
    forAll("damaged saved document", (random) => {
      const text = random.chance(0.05)
        ? JSON.stringify(random.json(3))
        : JSON.stringify(random.mutate(randomDocument(random), random.int(1, 6)));
      const read = parseSavedState(text);
      for (const [itemId, entry] of Object.entries(read.local.versions)) {
        expect(typeof itemId).toBe("string");
        expect(typeof entry.versionId).toBe("string");
        expect(DOWNLOAD_STATE_VALUES).toContain(entry.state);
      }
      for (const [itemId, blob] of Object.entries(read.blobs)) {
        expect(blob.itemId).toBe(itemId);
        expect(typeof blob.handle).toBe("string");
      }
      expect(read.planned.every((id) => typeof id === "string")).toBe(true);
      expect(read.local.pinned.every((id) => typeof id === "string")).toBe(true);

      const state = {
        ...initialState(),
        status: "ready" as const,
        manifest: CATALOGUE,
        local: read.local,
        blobs: read.blobs,
        planned: read.planned,
      };
      selectRows(state, emptyFilters());
      selectMirrorProgress(state);
      planSync(CATALOGUE, applyCatalogSync(read.local, CATALOGUE, "2026-01-01T00:00:00.000Z"));

      if (read.telemetry !== null) {
        const queue = new TelemetryQueue({ recordEvents: async () => true }, () => "u1");
        queue.restore(read.telemetry);
        for (const event of queue.snapshot().pending) {
          expect(presentationEventSchema.parse(event).ok).toBe(true);
        }
      }
    });
  }, 60_000);
});
