// Small catalogue builders for the state and mirror tests, on top of the shared package's builders.
import type {
  ArtifactRef,
  CatalogManifest,
  ItemKind,
  ItemSignals,
  ManifestItem,
} from "@halvex/shared/domain";
import {
  artifact as sharedArtifact,
  manifest as sharedManifest,
  tags,
} from "@halvex/shared/fixtures.test-util";
import type { StoredBlob } from "../platform/types";

export interface ItemSpec {
  id: string;
  title?: string;
  kind?: ItemKind;
  summary?: string | null;
  clientName?: string | null;
  version?: string;
  sectors?: string[];
  serviceLines?: string[];
  regions?: string[];
  signals?: Partial<ItemSignals>;
  sizeBytes?: number;
  coverBytes?: number | null;
  runtimeMs?: number;
}

export function artifact(id: string, role: ArtifactRef["role"], sizeBytes: number): ArtifactRef {
  const mime = role === "thumbnail" || role === "poster" ? "image/jpeg" : "video/mp4";
  return sharedArtifact({ id, role, sizeBytes, mime });
}

export function item(spec: ItemSpec): ManifestItem {
  const sizeBytes = spec.sizeBytes ?? 1000;
  const coverBytes = spec.coverBytes === undefined ? 100 : spec.coverBytes;
  const artifacts = [artifact(`${spec.id}-main`, "source", sizeBytes)];
  if (coverBytes !== null) artifacts.push(artifact(`${spec.id}-thumb`, "thumbnail", coverBytes));
  const base = tags();
  return {
    itemId: spec.id,
    title: spec.title ?? spec.id,
    kind: spec.kind ?? "video",
    summary: spec.summary ?? null,
    clientName: spec.clientName ?? null,
    status: "published",
    currentVersionId: spec.version ?? `${spec.id}-v1`,
    versionNo: 1,
    changelog: "",
    publishedAt: null,
    updatedAt: "2026-01-01T00:00:00.000Z",
    tags: {
      facets: {
        ...base.facets,
        sectors: spec.sectors ?? [],
        serviceLines: spec.serviceLines ?? [],
        regions: spec.regions ?? [],
      },
      signals: { ...base.signals, ...spec.signals },
    },
    artifacts,
    presentationArtifactId: `${spec.id}-main`,
    payloadBytes: sizeBytes + (coverBytes ?? 0),
    runtimeMs: spec.runtimeMs ?? 60_000,
  };
}

export function manifest(
  items: ManifestItem[],
  extra: Partial<CatalogManifest> = {},
): CatalogManifest {
  return sharedManifest(items, {
    revision: 1,
    generatedAt: "2026-01-01T00:00:00.000Z",
    contentHash: "hash-1",
    ...extra,
  });
}

export function blob(itemId: string, versionId: string, sizeBytes = 1000): StoredBlob {
  return {
    itemId,
    versionId,
    artifactId: `${itemId}-main`,
    handle: `/data/blobs/${itemId}-${versionId}-${itemId}-main.bin`,
    sizeBytes,
    checksumSha256: "ab".repeat(32),
    mime: "video/mp4",
    filename: `${itemId}.bin`,
    verifiedAt: "1767225600",
  };
}
