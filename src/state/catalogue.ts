// Catalogue apply and the automatic mirror: applying a catalogue to the local records (purging what
// the studio destroyed), re-reading it, mirror passes, and the covers and facet values it brings.
import type { CatalogManifest, LocalLibraryState } from "@halvex/shared/domain";
import { formatBytes } from "@halvex/shared/format";
import { applyCatalogSync } from "@halvex/shared/gates";
import { forgetRemoved, planRemovals, type RemovalTask } from "@halvex/shared/sync";
import { messageOf } from "@halvex/shared/values";
import type { FetchLike } from "../api/client";
import { facetApi } from "../api/facets";
import { failureText } from "../lib/failureText";
import { loadThumbnails, thumbnailKeyBelongsTo, thumbnailTargets } from "../lib/thumbnails";
import type { StoreCore } from "./core";
import { LocalStoreError } from "./saved-state";
import { mirrorKey } from "./state";

export const REREAD_STEP_MS = 250;
export const REREAD_MAX_STEPS = 120;

export interface SyncNowOptions {
  prefetchItemIds?: readonly string[];
  maxBytes?: number;
}

export interface ApplyResult {
  removals: RemovalTask[];
  files: number;
  bytes: number;
}

// ----- sentences

export function filesLeftNotice(count: number): string {
  return count === 1
    ? `${count} file of items the studio destroyed could not be deleted because something has it open. Deleted at the next sync.`
    : `${count} files of items the studio destroyed could not be deleted because something has them open. Deleted at the next sync.`;
}

export function deferredNotice(count: number): string {
  return count === 1
    ? "The studio destroyed an item that is in this session’s run of show. Its copy here is kept until the session ends and deleted at the next sync."
    : `The studio destroyed ${count} items that are in this session’s run of show. Their copies here are kept until the session ends and deleted at the next sync.`;
}

export function purgeFailedError(title: string, reason: string): string {
  return `Could not delete the local copy of “${title}”, which the studio removed from the catalogue: ${reason} This will be tried again at the next sync.`;
}

export function removalsNotice(removals: readonly RemovalTask[], bytes: number): string | null {
  if (removals.length === 0) return null;
  const names = removals.map((removal) => `“${removal.title}”`).join(", ");
  const freed = bytes > 0 ? ` ${formatBytes(bytes)} of local copies deleted.` : "";
  return `Removed by the studio: ${names}.${freed}`;
}

export function deletedNowSentence(count: number): string {
  return count === 1
    ? `Deleted ${count} item the studio destroyed, here and now.`
    : `Deleted ${count} items the studio destroyed, here and now.`;
}

export function rereadFailedNotice(reason: string): string {
  return `The catalogue was changed but could not be re-read (${reason}). Press the mirror button to fetch it.`;
}

export interface CatalogueDeps {
  /** Fetches the covers' image bytes. */
  fetch: FetchLike;
  createObjectUrl: (bytes: Blob) => string;
  /** Records a loaded cover under its key (gathered and set with others, in the store). */
  setCover: (key: string, url: string) => void;
}

export class CatalogueRoads {
  // The coordinator's run, which outlives a sign-out until its downloads have stopped: a new pass
  // waits for it, so one artifact is never downloaded twice at once into one partial file.
  private coordinatorRun: Promise<unknown> | null = null;
  // Applies run one after another: two at once (the start-up's and its first pass's) would both
  // delete one destroyed item, and the second, finding no bytes left, would announce it again.
  private applying: Promise<unknown> = Promise.resolve();
  // Bytes deleted for items not yet announced: an apply that a new session overtook deleted files
  // and announced nothing, and the apply that finishes the work finds none left to count.
  private readonly unannouncedBytes = new Map<string, number>();
  // Whether destroyed items' partial files have been swept since this store began. Until then any
  // destroyed item may have one that an earlier run left (a program that ended mid-transfer);
  // after that only the items whose downloads this store's coordinator left unfinished.
  private partialsSwept = false;

  constructor(
    private readonly core: StoreCore,
    private readonly deps: CatalogueDeps,
  ) {}

  applyManifest = (manifest: CatalogManifest, local: LocalLibraryState): Promise<ApplyResult> => {
    const run = this.applying.then(() => this.applyOne(manifest, local));
    this.applying = run.catch(() => undefined);
    return run;
  };

  private applyOne = async (
    manifest: CatalogManifest,
    local: LocalLibraryState,
  ): Promise<ApplyResult> => {
    const core = this.core;
    const session = core.session();
    const held = core.getState().manifest;
    if (isOlder(manifest, held)) return { removals: [], files: 0, bytes: 0 };
    const synced = markStale(applyCatalogSync(local, manifest, core.now().toISOString()), manifest);
    const presenting = core.getState().presenting;
    const heldIds = new Set(Object.keys(core.getState().blobs));
    const plan = planRemovals(manifest, synced, {
      heldItemIds: heldIds,
      partialItemIds: this.partialItemIds(manifest),
      deferItemIds: presenting.active ? presenting.queue : [],
    });
    // A task for an item this window neither records nor holds only sweeps partial files: the
    // representative never had the item, so it is neither announced nor reported when it fails.
    const sweepOnly = (removal: RemovalTask): boolean =>
      removal.versionId === null && !heldIds.has(removal.itemId);
    let swept = !plan.deferred.some(sweepOnly);
    let files = 0;
    let filesLeft = 0;
    const gone: RemovalTask[] = [];
    // `local` may be older than the state an earlier apply left: an item that apply already
    // deleted and forgot is not deleted, nor announced, again.
    const current = core.getState();
    const due = plan.due.filter(
      (removal) =>
        sweepOnly(removal) ||
        Object.hasOwn(current.local.versions, removal.itemId) ||
        Object.hasOwn(current.blobs, removal.itemId),
    );
    // Bytes go before the records that name them: a failure halfway leaves a file no tile names.
    for (const removal of due) {
      if (session !== core.session()) break;
      try {
        const purge = await core.platform.purgeItemFiles(removal.itemId);
        filesLeft += purge.filesLeft;
        if (purge.filesLeft === 0) core.coordinator.forgetUnfinished(removal.itemId);
        if (sweepOnly(removal)) {
          swept &&= purge.filesLeft === 0;
          continue;
        }
        files += purge.files;
        this.unannouncedBytes.set(
          removal.itemId,
          (this.unannouncedBytes.get(removal.itemId) ?? 0) + purge.bytes,
        );
        if (purge.filesLeft === 0) gone.push(removal);
      } catch (failure) {
        if (session !== core.session()) continue;
        if (sweepOnly(removal)) {
          swept = false;
          continue;
        }
        core.dispatch({
          type: "error",
          error: purgeFailedError(removal.title, messageOf(failure)),
        });
      }
    }
    // A session that ended while the files were deleted gets nothing written into the window
    // that followed it; the next apply finds the records and finishes the work.
    if (session !== core.session()) return { removals: [], files, bytes: 0 };
    if (swept) this.partialsSwept = true;
    if (filesLeft > 0) core.dispatch({ type: "notice", notice: filesLeftNotice(filesLeft) });

    // Built from the record as it stands after the last wait: a download that finished while the
    // purges ran is kept, and a newer catalogue that landed meanwhile is not replaced.
    core.coordinator.commitFinished();
    const now = core.getState();
    const newerHeld = isOlder(manifest, now.manifest);
    const finalManifest = newerHeld && now.manifest !== null ? now.manifest : manifest;
    const base = newerHeld
      ? now.local
      : markStale(applyCatalogSync(now.local, manifest, core.now().toISOString()), manifest);
    const nextLocal = forgetRemoved(base, gone);
    const blobs = { ...now.blobs };
    let thumbnails = now.thumbnails;
    if (gone.length > 0) {
      const known = new Set<string>([
        ...finalManifest.items.map((item) => item.itemId),
        ...Object.keys(now.blobs),
        ...Object.keys(now.local.versions),
        ...gone.map((removal) => removal.itemId),
      ]);
      thumbnails = { ...now.thumbnails };
      for (const removal of gone) {
        delete blobs[removal.itemId];
        for (const key of Object.keys(thumbnails)) {
          if (thumbnailKeyBelongsTo(key, removal.itemId, known)) delete thumbnails[key];
        }
      }
    }
    const goneIds = new Set(gone.map((removal) => removal.itemId));
    const planned = now.planned.filter((id) => !goneIds.has(id));
    if (planned.length !== now.planned.length)
      core.dispatch({ type: "plan-set", itemIds: planned });
    if (plan.deferred.length > 0) {
      core.dispatch({ type: "notice", notice: deferredNotice(plan.deferred.length) });
    }
    core.dispatch({ type: "manifest", manifest: finalManifest });
    core.dispatch({ type: "local", local: nextLocal });
    core.dispatch({ type: "blobs", blobs, thumbnails });
    await core.persist({ local: nextLocal, blobs, planned });
    let bytes = 0;
    for (const removal of gone) {
      bytes += this.unannouncedBytes.get(removal.itemId) ?? 0;
      this.unannouncedBytes.delete(removal.itemId);
    }
    return { removals: gone, files, bytes };
  };

  // Only where downloads resume is anything left of one that was cut off.
  private partialItemIds(manifest: CatalogManifest): string[] {
    if (!this.core.platform.capabilities.resumableDownloads) return [];
    if (this.partialsSwept) return this.core.coordinator.unfinishedItemIds();
    const removed = (manifest as { removed?: CatalogManifest["removed"] | null }).removed ?? [];
    return removed.map((removal) => removal.itemId);
  }

  announceRemovals = (removals: readonly RemovalTask[], bytes: number): void => {
    const notice = removalsNotice(removals, bytes);
    if (notice !== null) this.core.dispatch({ type: "notice", notice });
  };

  refreshCatalogue = async (): Promise<void> => {
    const core = this.core;
    const state = core.getState();
    if (state.status !== "ready" || state.user?.mustChangePassword === true) return;
    const session = core.session();
    // A pass in flight read its catalogue before the change; waiting saves a second read.
    for (let step = 0; step < REREAD_MAX_STEPS && core.getState().sync.running; step += 1) {
      await core.sleep(REREAD_STEP_MS);
    }
    if (session !== core.session()) return;
    try {
      const manifest = await core.api.getManifest();
      if (session !== core.session() || core.gone()) return;
      const applied = await this.applyManifest(manifest, core.getState().local);
      if (session !== core.session()) return;
      this.announceRemovals(applied.removals, applied.bytes);
    } catch (failure) {
      if (session !== core.session() || core.gone()) return;
      const reason = failure instanceof LocalStoreError ? failure.reason : messageOf(failure);
      core.dispatch({ type: "notice", notice: rereadFailedNotice(reason) });
    }
  };

  private endPass(patch: { actions: string[]; lastSyncedAt?: string }): void {
    const passes = this.core.getState().sync.passes + 1;
    this.core.dispatch({
      type: "sync-status",
      running: false,
      actions: patch.actions,
      lastSyncedAt: patch.lastSyncedAt ?? null,
      passes,
    });
  }

  syncNow = async (options: SyncNowOptions = {}): Promise<string | null> => {
    const core = this.core;
    if (core.getState().sync.running) return null;
    const session = core.session();
    core.dispatch({ type: "sync-status", running: true });
    try {
      const manifest = await core.api.getManifest();
      // A pass cancelled by a sign-out may still be stopping its downloads.
      while (this.coordinatorRun !== null) await this.coordinatorRun;
      if (session !== core.session()) return null;
      const startLocal = core.getState().local;
      const passOptions: SyncNowOptions = {};
      if (options.prefetchItemIds !== undefined) {
        passOptions.prefetchItemIds = options.prefetchItemIds;
      }
      if (options.maxBytes !== undefined) passOptions.maxBytes = options.maxBytes;
      const run = core.coordinator.sync(manifest, startLocal, passOptions);
      const settled = run.then(
        () => undefined,
        () => undefined,
      );
      this.coordinatorRun = settled;
      void settled.then(() => {
        if (this.coordinatorRun === settled) this.coordinatorRun = null;
      });
      const outcome = await run;
      if (session !== core.session()) return null;
      const applied = await this.applyManifest(
        manifest,
        outcome.done > 0 ? core.getState().local : startLocal,
      );
      if (session !== core.session()) return null;
      this.announceRemovals(applied.removals, applied.bytes);
      const actions = [...outcome.actions];
      if (applied.removals.length > 0) actions.push(deletedNowSentence(applied.removals.length));
      this.endPass({ actions, lastSyncedAt: core.now().toISOString() });
      void core.telemetry.flush();
      return actions.join(" ");
    } catch (failure) {
      if (session !== core.session()) return null;
      this.endPass({ actions: ["Sync failed."] });
      core.dispatch({
        type: "error",
        error: failureText(failure, "Sync failed"),
      });
      return null;
    }
  };

  /** Starts a pass whenever the account and device meet a catalogue they have not mirrored. */
  autoMirror(): void {
    const core = this.core;
    if (core.gone()) return;
    const s = core.getState();
    if (s.manifest === null || s.status !== "ready") return;
    const key = mirrorKey({
      userId: s.user?.id ?? null,
      deviceId: s.device?.id ?? null,
      contentHash: s.manifest.contentHash,
    });
    if (key === s.mirroredKey) return;
    if (s.presenting.active) return;
    if (s.sync.running) return;
    core.dispatch({ type: "mirrored", key });
    void this.syncNow();
  }

  loadFacets = async (): Promise<void> => {
    try {
      const list = await facetApi.list(this.core.api);
      if (!this.core.gone()) this.core.dispatch({ type: "facets", added: list.added });
    } catch {
      // Only the shipped vocabulary is offered.
    }
  };

  async loadCovers(manifest: CatalogManifest): Promise<void> {
    const core = this.core;
    try {
      await loadThumbnails(
        thumbnailTargets(manifest.items),
        {
          grant: (artifactId) => core.api.getDownloadGrant(artifactId),
          fetchBlob: async (url) => {
            const response = await this.deps.fetch(url);
            if (!response.ok) throw new Error(`Thumbnail request failed: ${response.status}`);
            return response.blob();
          },
          createUrl: this.deps.createObjectUrl,
          onLoaded: this.deps.setCover,
        },
        { isLoaded: (key) => Boolean(core.getState().thumbnails[key]) },
      );
    } catch {
      // Covers are cosmetic.
    }
  }
}

/** True when `manifest` is an older revision of the held catalogue's workspace. */
function isOlder(manifest: CatalogManifest, held: CatalogManifest | null): boolean {
  return (
    held !== null && held.workspaceId === manifest.workspaceId && manifest.revision < held.revision
  );
}

/** A ready copy of a superseded version stays presentable, marked stale. */
function markStale(local: LocalLibraryState, manifest: CatalogManifest): LocalLibraryState {
  let versions: LocalLibraryState["versions"] | null = null;
  for (const item of manifest.items) {
    if (!Object.hasOwn(local.versions, item.itemId)) continue;
    const entry = local.versions[item.itemId]!;
    if (entry.state !== "ready" || entry.versionId === item.currentVersionId) continue;
    versions ??= { ...local.versions };
    versions[item.itemId] = { ...entry, state: "stale" };
  }
  return versions === null ? local : { ...local, versions };
}
