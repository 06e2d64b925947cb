import { createHash } from "node:crypto";
import fs from "node:fs/promises";
import path from "node:path";
import type {
  ArtifactRef,
  CatalogManifest,
  ItemTags,
  LibraryItem,
  ManifestItem,
  ManifestRemoval,
  VersionRef,
} from "@halvex/shared/domain";
import { projectManifestItem } from "@halvex/shared/manifest";
import { BUILT_IN_FACETS, type AddedFacets, type FacetKey } from "@halvex/shared/vocab";
import {
  DEMO_ADDED_FACETS,
  DEMO_WORKSPACE_ID,
  demoEdition,
  type CatalogEdition,
  type DemoItem,
} from "../demo/catalog";
import { CLIPS_DIR, MEDIA_INDEX, type MediaEntry, type MediaIndex } from "../demo/media-plan";

export interface StoredArtifact {
  ref: ArtifactRef;
  itemId: string;
  versionId: string;
  /** Absolute path of the bytes. */
  filePath: string;
}

export interface StoredItem {
  /** The item as the studio reads it, its current version included. */
  item: LibraryItem;
  /** Every version, oldest first. */
  versions: VersionRef[];
}

/** One workspace's catalogue, in memory for the life of the process. */
export class Catalog {
  readonly workspaceId: string;
  revision: number;
  readonly items: StoredItem[];
  readonly removed: ManifestRemoval[];
  readonly addedFacets: AddedFacets;
  readonly clipsDir: string;
  private readonly artifacts = new Map<string, StoredArtifact>();

  constructor(init: {
    workspaceId: string;
    revision: number;
    items: StoredItem[];
    removed: ManifestRemoval[];
    addedFacets: AddedFacets;
    artifacts: StoredArtifact[];
    clipsDir: string;
  }) {
    this.workspaceId = init.workspaceId;
    this.revision = init.revision;
    this.items = init.items;
    this.removed = init.removed;
    this.addedFacets = init.addedFacets;
    this.clipsDir = init.clipsDir;
    for (const artifact of init.artifacts) this.artifacts.set(artifact.ref.id, artifact);
  }

  artifact(id: string): StoredArtifact | undefined {
    return this.artifacts.get(id);
  }

  /** Makes a stored file reachable by its artifact identifier. */
  addArtifact(artifact: StoredArtifact): void {
    this.artifacts.set(artifact.ref.id, artifact);
  }

  /** Forgets a file; answers what was stored under the identifier. */
  removeArtifact(id: string): StoredArtifact | undefined {
    const found = this.artifacts.get(id);
    this.artifacts.delete(id);
    return found;
  }

  item(id: string): StoredItem | undefined {
    return this.items.find((stored) => stored.item.id === id);
  }

  manifestItems(): ManifestItem[] {
    const out: ManifestItem[] = [];
    for (const stored of this.items) {
      const projected = projectManifestItem(stored.item);
      if (projected) out.push(projected);
    }
    return out;
  }

  manifest(now: Date): CatalogManifest {
    const items = this.manifestItems();
    const removed = this.removed.map((entry) => ({ ...entry }));
    return {
      revision: this.revision,
      generatedAt: now.toISOString(),
      workspaceId: this.workspaceId,
      contentHash: contentHash(items, removed),
      items,
      removed,
    };
  }

  /** How many items (of any status) carry the value in the facet. */
  facetUsage(facet: FacetKey, value: string): number {
    return this.items.filter((stored) => stored.item.tags.facets[facet].includes(value)).length;
  }

  /** Adds a workspace value; false when the facet already offers it. */
  addFacetValue(facet: FacetKey, value: string): boolean {
    if (BUILT_IN_FACETS[facet].includes(value) || this.addedFacets[facet].includes(value)) {
      return false;
    }
    this.addedFacets[facet].push(value);
    return true;
  }

  /** Removes a workspace value; built-in values cannot be removed. */
  removeFacetValue(facet: FacetKey, value: string): boolean {
    const list = this.addedFacets[facet];
    const at = list.indexOf(value);
    if (at < 0) return false;
    list.splice(at, 1);
    return true;
  }
}

/** A change-detection hash over what a device sees: the items and the removals. */
export function contentHash(items: ManifestItem[], removed: ManifestRemoval[]): string {
  return createHash("sha256").update(JSON.stringify({ items, removed })).digest("hex");
}

export class MissingMediaError extends Error {
  constructor(dataDir: string, detail: string) {
    super(
      `Demo media is missing from ${dataDir} (${detail}). Run "npm run media -w dev-server" first.`,
    );
    this.name = "MissingMediaError";
  }
}

async function sha256File(filePath: string): Promise<{ checksum: string; size: number }> {
  const bytes = await fs.readFile(filePath);
  return { checksum: createHash("sha256").update(bytes).digest("hex"), size: bytes.length };
}

/** Builds the demo workspace over the generated media; checksums come from the files themselves. */
export async function loadDemoCatalog(
  dataDir: string,
  edition: CatalogEdition = "current",
): Promise<Catalog> {
  const demo = demoEdition(edition);
  let index: MediaIndex;
  try {
    index = JSON.parse(await fs.readFile(path.join(dataDir, MEDIA_INDEX), "utf8")) as MediaIndex;
  } catch {
    throw new MissingMediaError(dataDir, `no readable ${MEDIA_INDEX}`);
  }
  const entries = new Map<string, MediaEntry>(index.files.map((entry) => [entry.file, entry]));
  const artifacts: StoredArtifact[] = [];
  const items: StoredItem[] = [];

  for (const item of demo.items) {
    const versions: VersionRef[] = [];
    for (const version of item.versions) {
      const refs: ArtifactRef[] = [];
      for (const art of version.artifacts) {
        const entry = entries.get(art.file);
        const filePath = path.join(dataDir, art.file);
        if (!entry) throw new MissingMediaError(dataDir, `${art.file} is not in the index`);
        let measured: { checksum: string; size: number };
        try {
          measured = await sha256File(filePath);
        } catch {
          throw new MissingMediaError(dataDir, `${art.file} cannot be read`);
        }
        const ref: ArtifactRef = {
          id: art.id,
          role: art.role,
          filename: art.filename,
          mime: entry.mime,
          sizeBytes: measured.size,
          checksumSha256: measured.checksum,
          durationMs: entry.durationMs,
          width: entry.width,
          height: entry.height,
          pageCount: entry.pageCount,
        };
        refs.push(ref);
        artifacts.push({ ref, itemId: item.id, versionId: version.id, filePath });
      }
      versions.push({
        id: version.id,
        versionNo: version.versionNo,
        changelog: version.changelog,
        isCurrent: version.id === item.currentVersionId,
        publishedAt: version.publishedAt,
        artifacts: refs,
      });
    }
    items.push({ item: libraryItem(item, versions), versions });
  }

  return new Catalog({
    workspaceId: DEMO_WORKSPACE_ID,
    revision: demo.revision,
    items,
    removed: demo.removed.map((entry) => ({ ...entry })),
    addedFacets: {
      sectors: [...DEMO_ADDED_FACETS.sectors],
      serviceLines: [...DEMO_ADDED_FACETS.serviceLines],
      regions: [...DEMO_ADDED_FACETS.regions],
    },
    artifacts,
    clipsDir: path.join(dataDir, CLIPS_DIR),
  });
}

function libraryItem(demo: DemoItem, versions: VersionRef[]): LibraryItem {
  const tags: ItemTags = {
    facets: {
      sectors: demo.facets.sectors ?? [],
      serviceLines: demo.facets.serviceLines ?? [],
      regions: demo.facets.regions ?? [],
      deliveryTypes: demo.facets.deliveryTypes ?? [],
      projectScales: demo.facets.projectScales ?? [],
      clientTypes: demo.facets.clientTypes ?? [],
      years: demo.facets.years ?? [],
    },
    signals: {
      crowdPleaser: demo.signals.crowdPleaser ?? null,
      dealCloser: demo.signals.dealCloser ?? null,
      wowFactor: demo.signals.wowFactor ?? null,
      technicalDepth: demo.signals.technicalDepth ?? null,
      audienceFit: demo.signals.audienceFit ?? [],
      answersObjection: demo.signals.answersObjection ?? [],
      budgetBand: demo.signals.budgetBand ?? [],
      showWhen: demo.signals.showWhen ?? null,
      avoidWhen: demo.signals.avoidWhen ?? null,
    },
  };
  return {
    id: demo.id,
    title: demo.title,
    kind: demo.kind,
    summary: demo.summary,
    clientName: demo.clientName,
    status: demo.status,
    tags,
    currentVersion: versions.find((version) => version.id === demo.currentVersionId) ?? null,
    updatedAt: demo.updatedAt,
  };
}
