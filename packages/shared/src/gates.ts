// The device's decisions on a manifest and its own library state. The catalogue gate is hard; the
// media gate is soft: missing or outdated files never block presenting.
import type { CatalogManifest, LocalLibraryState, LocalVersionState, ManifestItem } from "./domain";
import { plural } from "./format";

export type CatalogGateReason = "up-to-date" | "no-local-catalog" | "content-changed";

export interface CatalogGateResult {
  synced: boolean;
  localContentHash: string | null;
  remoteContentHash: string;
  remoteRevision: number;
  /** Informational only: the hash decides the gate. */
  revisionsBehind: number;
  reason: CatalogGateReason;
  message: string;
}

export type Playability = "ready" | "stale" | "absent" | "unpublished";

export interface LibraryHealth {
  totalCount: number;
  ready: number;
  stale: number;
  absent: number;
  playableCount: number;
  outdatedCount: number;
  /** In plain code-unit order. */
  staleItemIds: string[];
  bytesRemaining: number;
}

export type GateSeverity = "ok" | "info" | "warn" | "critical";

export interface BinaryGateResult {
  canPresent: boolean;
  severity: GateSeverity;
  message: string;
  outdatedCount: number;
}

const CATALOG_GATE_MESSAGES: Readonly<Record<CatalogGateReason, string>> = {
  "no-local-catalog":
    "This device has no catalog yet. Syncing the portfolio before you can present.",
  "content-changed":
    "The portfolio has changed. Syncing the latest catalog before you can present.",
  "up-to-date": "Portfolio catalog is up to date.",
};

/** The device's record of an item, ignoring anything inherited from the object prototype. */
export function localVersionOf(
  local: LocalLibraryState,
  itemId: string,
): LocalVersionState | undefined {
  return Object.hasOwn(local.versions, itemId) ? local.versions[itemId] : undefined;
}

// Compared by content hash so that a publish which changed nothing visible forces no work.
export function evaluateCatalogGate(
  remote: CatalogManifest,
  local: LocalLibraryState,
): CatalogGateResult {
  const base = {
    localContentHash: local.catalogContentHash,
    remoteContentHash: remote.contentHash,
    remoteRevision: remote.revision,
  };
  let reason: CatalogGateReason;
  let revisionsBehind: number;
  if (local.catalogContentHash === null) {
    reason = "no-local-catalog";
    revisionsBehind = remote.revision;
  } else {
    reason = local.catalogContentHash === remote.contentHash ? "up-to-date" : "content-changed";
    revisionsBehind = Math.max(0, remote.revision - local.catalogRevision);
  }
  return {
    synced: reason === "up-to-date",
    ...base,
    revisionsBehind,
    reason,
    message: CATALOG_GATE_MESSAGES[reason],
  };
}

export function applyCatalogSync(
  local: LocalLibraryState,
  manifest: CatalogManifest,
  syncedAt: string = new Date().toISOString(),
): LocalLibraryState {
  return {
    ...local,
    catalogContentHash: manifest.contentHash,
    catalogRevision: manifest.revision,
    lastSyncAt: syncedAt,
  };
}

// A held older version is "stale" whatever its state: superseded bytes are still presentable,
// and every screen marks them as outdated.
export function resolvePlayability(item: ManifestItem, local: LocalLibraryState): Playability {
  if (item.status !== "published") return "unpublished";
  return playabilityOf(item, localVersionOf(local, item.itemId));
}

/** The same, given the device's record of the item (`localVersionOf`). */
export function playabilityOf(
  item: ManifestItem,
  entry: LocalVersionState | undefined,
): Playability {
  if (item.status !== "published") return "unpublished";
  if (entry === undefined) return "absent";
  if (entry.versionId !== item.currentVersionId) return "stale";
  if (entry.state !== "ready") return "absent";
  return "ready";
}

export function assessLibraryHealth(
  manifest: CatalogManifest,
  local: LocalLibraryState,
): LibraryHealth {
  let ready = 0;
  let stale = 0;
  let absent = 0;
  let bytesRemaining = 0;
  const staleItemIds: string[] = [];
  for (const item of manifest.items) {
    switch (resolvePlayability(item, local)) {
      case "ready":
        ready += 1;
        break;
      case "stale":
        stale += 1;
        staleItemIds.push(item.itemId);
        bytesRemaining += item.payloadBytes;
        break;
      case "absent":
        absent += 1;
        bytesRemaining += item.payloadBytes;
        break;
      case "unpublished":
        break;
    }
  }
  staleItemIds.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return {
    totalCount: manifest.items.length,
    ready,
    stale,
    absent,
    playableCount: ready + stale,
    outdatedCount: stale,
    staleItemIds,
    bytesRemaining,
  };
}

// "critical" only when the catalogue is empty or nothing at all is on the device.
export function evaluateBinaryGate(health: LibraryHealth): BinaryGateResult {
  if (health.totalCount === 0) {
    return {
      canPresent: false,
      severity: "critical",
      message: "No published items are available. An operator needs to publish portfolio items.",
      outdatedCount: 0,
    };
  }
  if (health.playableCount === 0) {
    return {
      canPresent: false,
      severity: "critical",
      message:
        "Nothing has been downloaded to this device yet. Connect once to pull the portfolio.",
      outdatedCount: health.outdatedCount,
    };
  }
  if (health.outdatedCount > 0) {
    return {
      canPresent: true,
      severity: "warn",
      message: `${plural(health.outdatedCount, "item")} outdated \u00b7 syncing`,
      outdatedCount: health.outdatedCount,
    };
  }
  if (health.absent > 0) {
    return {
      canPresent: true,
      severity: "info",
      message: `${plural(health.absent, "item")} not downloaded yet`,
      outdatedCount: 0,
    };
  }
  return {
    canPresent: true,
    severity: "ok",
    message: "Library is fully up to date.",
    outdatedCount: 0,
  };
}
