// What one device should fetch and delete. Deciding is shared, executing is local: nothing here
// fetches or deletes. A device deletes an item only because the workspace destroyed it, never
// because it vanished from the catalogue (unpublished items keep their files).
import type {
  CatalogManifest,
  ItemKind,
  LocalLibraryState,
  ManifestItem,
  ManifestRemoval,
} from "./domain";
import {
  assessLibraryHealth,
  evaluateBinaryGate,
  evaluateCatalogGate,
  localVersionOf,
  resolvePlayability,
  type BinaryGateResult,
  type CatalogGateResult,
  type LibraryHealth,
} from "./gates";
import { pickThumbnailArtifact } from "./manifest";
import { plural } from "./format";

export type DownloadReason = "pinned" | "prefetch" | "outdated" | "missing" | "retry";

export interface DownloadTask {
  /** Item and current version joined by ":"; keys progress, cancellation and state entries. */
  key: string;
  itemId: string;
  versionId: string;
  artifactId: string;
  thumbnailArtifactId: string | null;
  title: string;
  kind: ItemKind;
  filename: string;
  mime: string;
  sizeBytes: number;
  totalBytes: number;
  checksumSha256: string;
  /** 1 is needed imminently, 3 is nice to have; lower runs first. */
  priority: 1 | 2 | 3;
  reason: DownloadReason;
}

export interface PlanSyncOptions {
  prefetchItemIds?: Iterable<string>;
  /** A cap on the bytes scheduled in this pass; absent means no cap. */
  maxBytes?: number;
  retryItemIds?: Iterable<string>;
}

export interface SyncPlan {
  catalog: CatalogGateResult;
  binary: BinaryGateResult;
  health: LibraryHealth;
  downloads: DownloadTask[];
  deferred: DownloadTask[];
  downloadsBytes: number;
  deferredBytes: number;
  /** Sentences safe to show as they are. */
  actions: string[];
}

export interface RemovalTask {
  itemId: string;
  title: string;
  purgedAt: string;
  versionId: string | null;
  pinnedVersionId: string | null;
}

export interface RemovalOptions {
  /** Items whose bytes this device holds whether or not its state records them. */
  heldItemIds?: Iterable<string>;
  /**
   * Items a download may have left a partial file of (one cut off by a cancel or by the program
   * ending): planned too when the state records nothing of them, so their bytes go with them.
   */
  partialItemIds?: Iterable<string>;
  /** Items to leave alone this time (the run of show on screen); planned again next call. */
  deferItemIds?: Iterable<string>;
}

export interface RemovalPlan {
  due: RemovalTask[];
  deferred: RemovalTask[];
}

function isPinnedReason(reason: DownloadReason): boolean {
  return reason === "pinned" || reason === "prefetch";
}

const titleCollator = new Intl.Collator();

function compareTasks(a: DownloadTask, b: DownloadTask): number {
  return (
    a.priority - b.priority ||
    Number(isPinnedReason(b.reason)) - Number(isPinnedReason(a.reason)) ||
    a.totalBytes - b.totalBytes ||
    titleCollator.compare(a.title, b.title)
  );
}

function buildTask(
  item: ManifestItem,
  reason: DownloadReason,
  priority: DownloadTask["priority"],
): DownloadTask | null {
  const artifact = item.artifacts.find((a) => a.id === item.presentationArtifactId);
  if (artifact === undefined) return null;
  const cover = pickThumbnailArtifact(item.artifacts);
  return {
    key: `${item.itemId}:${item.currentVersionId}`,
    itemId: item.itemId,
    versionId: item.currentVersionId,
    artifactId: artifact.id,
    thumbnailArtifactId: cover?.id ?? null,
    title: item.title,
    kind: item.kind,
    filename: artifact.filename,
    mime: artifact.mime,
    sizeBytes: artifact.sizeBytes,
    totalBytes: artifact.sizeBytes + (cover?.sizeBytes ?? 0),
    checksumSha256: artifact.checksumSha256,
    priority,
    reason,
  };
}

export function planSync(
  manifest: CatalogManifest,
  local: LocalLibraryState,
  options: PlanSyncOptions = {},
): SyncPlan {
  const catalog = evaluateCatalogGate(manifest, local);
  const health = assessLibraryHealth(manifest, local);
  const binary = evaluateBinaryGate(health);

  const prefetch = new Set(options.prefetchItemIds ?? []);
  const retry = new Set(options.retryItemIds ?? []);
  const pinnedVersions = new Set(local.pinned);

  const tasks: DownloadTask[] = [];
  for (const item of manifest.items) {
    const playability = resolvePlayability(item, local);
    if (playability === "unpublished" || playability === "ready") continue;
    const pinned = pinnedVersions.has(item.currentVersionId) || prefetch.has(item.itemId);
    let task: DownloadTask | null;
    if (playability === "stale") {
      task = pinned ? buildTask(item, "pinned", 1) : buildTask(item, "outdated", 2);
    } else {
      const reason: DownloadReason = retry.has(item.itemId)
        ? "retry"
        : pinned
          ? "pinned"
          : "missing";
      task = buildTask(item, reason, pinned ? 1 : 3);
    }
    if (task) tasks.push(task);
  }
  tasks.sort(compareTasks);

  // Priority 1 is what the representative asked to show, so it ignores the cap; a deferred task
  // does not stop the walk, since a later, smaller one may still fit.
  const downloads: DownloadTask[] = [];
  const deferred: DownloadTask[] = [];
  let downloadsBytes = 0;
  for (const task of tasks) {
    if (
      task.priority !== 1 &&
      options.maxBytes !== undefined &&
      downloadsBytes + task.totalBytes > options.maxBytes
    ) {
      deferred.push(task);
    } else {
      downloads.push(task);
      downloadsBytes += task.totalBytes;
    }
  }

  const actions: string[] = [];
  if (!catalog.synced) actions.push(catalog.message);
  if (health.outdatedCount > 0) {
    actions.push(`Replacing ${plural(health.outdatedCount, "outdated item")}.`);
  }
  if (health.absent > 0) actions.push(`${plural(health.absent, "item")} still to download.`);
  if (deferred.length > 0) {
    actions.push(
      `Deferring ${plural(deferred.length, "download")} until the current batch finishes.`,
    );
  }
  if (actions.length === 0) actions.push("Library is fully up to date and ready to present.");

  return {
    catalog,
    binary,
    health,
    downloads,
    deferred,
    downloadsBytes,
    deferredBytes: deferred.reduce((sum, task) => sum + task.totalBytes, 0),
    actions,
  };
}

// Repeatable: the store runs this on every manifest it applies, so a purge that failed once (a
// file held open by a player) is retried at the next apply.
export function planRemovals(
  manifest: CatalogManifest,
  local: LocalLibraryState,
  options: RemovalOptions = {},
): RemovalPlan {
  // An older library server may omit the list; that must not fail the sync.
  const removed: readonly ManifestRemoval[] =
    (manifest as { removed?: readonly ManifestRemoval[] | null }).removed ?? [];
  const held = new Set(options.heldItemIds ?? []);
  const partial = new Set(options.partialItemIds ?? []);
  const defer = new Set(options.deferItemIds ?? []);
  const pinned = new Set(local.pinned);
  const plan: RemovalPlan = { due: [], deferred: [] };
  for (const removal of removed) {
    const entry = localVersionOf(local, removal.itemId);
    if (entry === undefined && !held.has(removal.itemId) && !partial.has(removal.itemId)) continue;
    const versionId = entry?.versionId ?? null;
    const task: RemovalTask = {
      itemId: removal.itemId,
      title: removal.title,
      purgedAt: removal.purgedAt,
      versionId,
      pinnedVersionId: versionId !== null && pinned.has(versionId) ? versionId : null,
    };
    (defer.has(removal.itemId) ? plan.deferred : plan.due).push(task);
  }
  return plan;
}

/** Drops the records and pins of what was actually deleted; a record is all that names a file. */
export function forgetRemoved(
  local: LocalLibraryState,
  removed: readonly RemovalTask[],
): LocalLibraryState {
  if (removed.length === 0) return local;
  const versions = { ...local.versions };
  const droppedPins = new Set<string>();
  for (const task of removed) {
    delete versions[task.itemId];
    if (task.pinnedVersionId !== null) droppedPins.add(task.pinnedVersionId);
  }
  const pinned = [...new Set(local.pinned)].filter((id) => !droppedPins.has(id));
  return { ...local, versions, pinned };
}

/** Case- and blank-insensitive, comparing every position with no early exit. */
export function verifyChecksum(actual: string, expected: string): boolean {
  const a = actual.trim().toLowerCase();
  const b = expected.trim().toLowerCase();
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i += 1) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}
