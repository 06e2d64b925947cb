// A generated catalogue of the size a large workspace reaches, with a laptop that holds most of it.
import type {
  CatalogManifest,
  ItemKind,
  LocalLibraryState,
  ManifestItem,
} from "@halvex/shared/domain";
import { AUDIENCE_FITS, REGIONS, SECTORS, SERVICE_LINES } from "@halvex/shared/vocab";
import type { StoredBlob } from "../../src/platform/types";
import { initialState, type AppState } from "../../src/state/state";

const WORDS = [
  "launch",
  "Stadium",
  "tower",
  "Immersive",
  "walkthrough",
  "harbour",
  "digital",
  "Twin",
  "arena",
  "museum",
  "campus",
  "résumé",
  "Élan",
  "spatial",
  "gallery",
  "metro",
  "clinic",
  "desert",
  "coast",
  "skyline",
  "pavilion",
  "studio",
  "village",
  "experience",
  "journey",
  "atlas",
  "beacon",
  "summit",
];
const KINDS: ItemKind[] = ["video", "image", "deck"];

/** Deterministic, so every run measures the same catalogue. */
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

export function benchState(count: number): AppState {
  const rnd = random(42);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(rnd() * list.length)]!;
  const some = <T>(list: readonly T[], max: number): T[] => {
    const out = new Set<T>();
    const n = Math.floor(rnd() * (max + 1));
    while (out.size < n) out.add(pick(list));
    return [...out];
  };
  const score = (): number | null => (rnd() < 0.2 ? null : 1 + Math.floor(rnd() * 5));
  const items: ManifestItem[] = [];
  const local: LocalLibraryState = {
    catalogContentHash: "bench",
    catalogRevision: 1,
    versions: {},
    pinned: [],
    lastSyncAt: null,
  };
  const blobs: Record<string, StoredBlob> = {};
  for (let i = 0; i < count; i += 1) {
    const itemId = `item-${i}`;
    const versionId = `ver-${i}`;
    const size = 1_000_000 + Math.floor(rnd() * 500_000_000);
    const title = Array.from({ length: 2 + Math.floor(rnd() * 3) }, () => pick(WORDS)).join(" ");
    const summary = Array.from({ length: 8 + Math.floor(rnd() * 12) }, () => pick(WORDS)).join(" ");
    items.push({
      itemId,
      title,
      kind: pick(KINDS),
      summary: rnd() < 0.1 ? null : summary,
      clientName: "Client",
      status: "published",
      currentVersionId: versionId,
      versionNo: 1,
      changelog: "",
      publishedAt: null,
      updatedAt: "2026-01-01T00:00:00.000Z",
      tags: {
        facets: {
          sectors: some(SECTORS, 3),
          serviceLines: some(SERVICE_LINES, 2),
          regions: some(REGIONS, 2),
          deliveryTypes: [],
          projectScales: [],
          clientTypes: [],
          years: [],
        },
        signals: {
          crowdPleaser: score(),
          dealCloser: score(),
          wowFactor: null,
          technicalDepth: null,
          audienceFit: some(AUDIENCE_FITS, 2),
          answersObjection: [],
          budgetBand: [],
          showWhen: null,
          avoidWhen: null,
        },
      },
      artifacts: [],
      presentationArtifactId: `art-${i}`,
      payloadBytes: size,
      runtimeMs: 60_000,
    });
    const held = rnd();
    if (held < 0.7) {
      local.versions[itemId] = { versionId: held < 0.6 ? versionId : "older", state: "ready" };
      blobs[itemId] = {
        itemId,
        versionId,
        artifactId: `art-${i}`,
        handle: `/blobs/${itemId}.bin`,
        sizeBytes: size,
        checksumSha256: "",
        mime: "video/mp4",
        filename: "f.mp4",
        verifiedAt: "0",
      };
    }
  }
  const manifest: CatalogManifest = {
    revision: 1,
    generatedAt: "2026-01-01T00:00:00.000Z",
    workspaceId: "bench",
    contentHash: "bench",
    items,
    removed: [],
  };
  return { ...initialState(), status: "ready", manifest, local, blobs };
}
