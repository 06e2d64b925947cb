// Small builders for catalogue records in tests, in the records' own member order.
import type {
  ArtifactRef,
  CatalogManifest,
  ItemTags,
  LocalLibraryState,
  LocalVersionState,
  ManifestItem,
} from "./domain";
import { emptyLocalState } from "./domain";

export function artifact(over: Partial<ArtifactRef> & Pick<ArtifactRef, "id">): ArtifactRef {
  const { id, ...rest } = over;
  return {
    id,
    role: "source",
    filename: `${id}.bin`,
    mime: "application/octet-stream",
    sizeBytes: 0,
    checksumSha256: "ab".repeat(32),
    durationMs: null,
    width: null,
    height: null,
    pageCount: null,
    ...rest,
  };
}

export function tags(): ItemTags {
  return {
    facets: {
      sectors: [],
      serviceLines: [],
      regions: [],
      deliveryTypes: [],
      projectScales: [],
      clientTypes: [],
      years: [],
    },
    signals: {
      crowdPleaser: null,
      dealCloser: null,
      wowFactor: null,
      technicalDepth: null,
      audienceFit: [],
      answersObjection: [],
      budgetBand: [],
      showWhen: null,
      avoidWhen: null,
    },
  };
}

/** A published video item of `size` bytes with a 1000-byte thumbnail unless `thumb` is false. */
export function item(
  id: string,
  over: Partial<ManifestItem> & { size?: number; thumb?: boolean } = {},
): ManifestItem {
  const { size = 100, thumb = true, ...rest } = over;
  const artifacts = [
    artifact({ id: `${id}-p`, role: "proxy", sizeBytes: size, mime: "video/mp4" }),
  ];
  if (thumb) artifacts.push(artifact({ id: `${id}-t`, role: "thumbnail", sizeBytes: 1000 }));
  return {
    itemId: id,
    title: `Title ${id}`,
    kind: "video",
    summary: null,
    clientName: null,
    status: "published",
    currentVersionId: `${id}-v2`,
    versionNo: 2,
    changelog: "",
    publishedAt: null,
    updatedAt: "2025-01-01T00:00:00.000Z",
    tags: tags(),
    artifacts,
    presentationArtifactId: `${id}-p`,
    payloadBytes: size + (thumb ? 1000 : 0),
    runtimeMs: 180_000,
    ...rest,
  };
}

export function manifest(
  items: ManifestItem[],
  over: Partial<CatalogManifest> = {},
): CatalogManifest {
  return {
    revision: 7,
    generatedAt: "2025-01-01T00:00:00.000Z",
    workspaceId: "ws",
    contentHash: "hash-7",
    items,
    removed: [],
    ...over,
  };
}

/** A local state holding the given entries, synced to "hash-7" unless overridden. */
export function local(
  versions: Record<string, Pick<LocalVersionState, "versionId" | "state">> = {},
  over: Partial<LocalLibraryState> = {},
): LocalLibraryState {
  return {
    ...emptyLocalState(),
    catalogContentHash: "hash-7",
    catalogRevision: 7,
    versions,
    ...over,
  };
}
