import type { ArtifactRole, ItemKind } from "@halvex/shared/domain";
import { projectManifestItem } from "@halvex/shared/manifest";
import type { StoredItem } from "./catalog";
import type { ReceivedEvent } from "./telemetry";
import type { Upload } from "./uploads";

// What a conversion worker makes from a master of each kind.
const KIND_TARGETS: Partial<Record<ItemKind, ArtifactRole[]>> = {
  video: ["proxy", "thumbnail"],
  image: ["thumbnail"],
  deck: ["rendition"],
};
const MOST_SHOWN = 10;

function hasScore(stored: StoredItem): boolean {
  const { crowdPleaser, dealCloser, wowFactor, technicalDepth } = stored.item.tags.signals;
  return [crowdPleaser, dealCloser, wowFactor, technicalDepth].some((score) => score !== null);
}

/** The board of what needs attention, from the catalogue, the uploads and what reps showed. */
export function buildBoard(input: {
  revision: number;
  items: readonly StoredItem[];
  uploads: readonly Upload[];
  events: readonly ReceivedEvent[];
}) {
  const { items, uploads, events } = input;
  const byId = new Map(items.map((stored) => [stored.item.id, stored.item]));
  const count = (status: string) => items.filter((s) => s.item.status === status).length;
  const published = items.filter((s) => s.item.status === "published");
  // An upload of an item that is gone has nothing left to open.
  const ofItems = uploads.filter((u) => byId.has(u.itemId));
  const unfinished = ofItems.filter((u) => u.status === "pending" || u.status === "uploaded");

  // Unplayable is what reps never get: a published item the manifest leaves out.
  const unplayable = published
    .filter((s) => projectManifestItem(s.item) === null)
    .map((s) => {
      const started = unfinished.find((u) => u.versionId === s.item.currentVersion?.id);
      return {
        id: s.item.id,
        title: s.item.title,
        kind: s.item.kind,
        reason: started ? "unfinished-upload" : "no-upload",
        filename: started?.filename ?? null,
      };
    });

  const derivationsInFlight = items
    .filter((s) => s.item.status !== "archived")
    .flatMap((s) => {
      const artifacts = s.item.currentVersion?.artifacts ?? [];
      const master = artifacts.find((a) => a.role === "source");
      if (!master) return [];
      const have = new Set(artifacts.map((a) => a.role));
      const missing = (KIND_TARGETS[s.item.kind] ?? []).filter((role) => !have.has(role));
      if (missing.length === 0) return [];
      return [
        {
          itemId: s.item.id,
          title: s.item.title,
          kind: s.item.kind,
          sourceFilename: master.filename,
          missing,
        },
      ];
    });

  const shown = new Map<string, { shows: number; dwell: number }>();
  for (const event of events) {
    if (!byId.has(event.itemId)) continue;
    const entry = shown.get(event.itemId) ?? { shows: 0, dwell: 0 };
    entry.shows += 1;
    entry.dwell += event.dwellMs;
    shown.set(event.itemId, entry);
  }
  const mostShown = [...shown.entries()]
    .sort((a, b) => b[1].shows - a[1].shows || b[1].dwell - a[1].dwell)
    .slice(0, MOST_SHOWN)
    .map(([itemId, entry]) => ({
      itemId,
      title: byId.get(itemId)!.title,
      shows: entry.shows,
      avgDwellMs: Math.round(entry.dwell / entry.shows),
    }));

  const lastPublishAt =
    published
      .map((s) => s.item.updatedAt)
      .sort()
      .at(-1) ?? null;

  return {
    revision: input.revision,
    counts: {
      total: items.length,
      published: published.length,
      draft: count("draft"),
      archived: count("archived"),
      superseded: count("superseded"),
    },
    missingSignals: published
      .filter((s) => !hasScore(s))
      .map((s) => ({ id: s.item.id, title: s.item.title, kind: s.item.kind })),
    unplayable,
    processing: {
      pending: uploads.filter((u) => u.status === "pending").length,
      uploaded: uploads.filter((u) => u.status === "uploaded").length,
      failed: uploads.filter((u) => u.status === "failed").length,
      derivationFailed: 0,
    },
    derivationsInFlight,
    pendingUploads: unfinished.map((u) => ({
      id: u.id,
      filename: u.filename,
      bytes: u.sizeBytes,
      startedAt: u.startedAt,
      itemId: u.itemId,
      itemTitle: byId.get(u.itemId)!.title,
      kind: byId.get(u.itemId)!.kind,
    })),
    failedArtifacts: ofItems
      .filter((u) => u.status === "failed")
      .map((u) => ({
        id: u.id,
        itemId: u.itemId,
        filename: u.filename,
        itemTitle: byId.get(u.itemId)!.title,
        error: null,
      })),
    mostShown,
    lastPublishAt,
  };
}
