// Runs one mirror pass: the sync planner decides what and in which order; this runs up to three
// downloads at once through the platform, with a fresh grant and up to three attempts per artifact,
// and commits finished artifacts to the owner in batches (a short while after the first of a batch
// finished, and whenever the pass ends) so an interrupted pass keeps its work while a pass of many
// small files makes one state change per batch, not one per file.
import type { CatalogManifest, LocalLibraryState, LocalVersionState } from "@halvex/shared/domain";
import { messageOf } from "@halvex/shared/values";
import { planSync, type DownloadTask, type PlanSyncOptions } from "@halvex/shared/sync";
import type { DownloadGrant } from "../api/client";
import type { DownloadPhase, DownloadRequest, Platform, StoredBlob } from "../platform/types";

export type DownloadEntryPhase = "queued" | DownloadPhase | "failed";

export interface DownloadEntry {
  /** Item and version identifiers joined by ":". */
  key: string;
  itemId: string;
  title: string;
  phase: DownloadEntryPhase;
  bytesDone: number;
  totalBytes: number;
  /** Only on a failed entry: the last attempt's failure text. */
  error?: string;
}

/** A stored artifact, as its transfer reports it. */
export interface FinishedDownload {
  key: string;
  blob: StoredBlob;
  thumbnailHandle: string | null;
  thumbnailUrl: string | null;
}

export const MAX_CONCURRENT = 3;
export const MAX_ATTEMPTS = 3;
/** The pause after failed attempt n is this times 2^(n-1): 400 ms, then 800 ms. */
export const RETRY_BASE_MS = 400;
/** Finished artifacts wait this long to be committed together, or longer once commits grow costly. */
export const COMMIT_EVERY_MS = 150;
/** After a commit, the next one waits this many times as long as the commit took... */
export const COMMIT_PACE = 9;
/** ...but never longer than this, so a crash loses little of what finished. */
export const COMMIT_MAX_WAIT_MS = 1000;

const CANCELLED = "download cancelled";

export const DOWNLOAD_PHASE_LABELS: Readonly<Record<DownloadEntryPhase, string>> = {
  queued: "Waiting",
  connecting: "Connecting",
  downloading: "Downloading",
  verifying: "Checking",
  storing: "Keeping",
  failed: "Failed",
};

export interface DownloadApi {
  getDownloadGrant(artifactId: string): Promise<DownloadGrant>;
}

export interface DownloadCallbacks {
  onQueued(entry: DownloadEntry): void;
  onProgress(key: string, phase: DownloadPhase, bytesDone: number, totalBytes: number): void;
  /**
   * Artifacts are stored. `local` is the owner's local state with their records committed, so the
   * transfers can leave and the records become ready in one change (a bar never moves backwards);
   * `onStateChanged` follows with that same state.
   */
  onDone(files: readonly FinishedDownload[], local: LocalLibraryState): void;
  onFailed(key: string, error: string): void;
  onStateChanged(local: LocalLibraryState): void;
  /**
   * The owner's local state as it stands now. Each finished artifact is merged into it, so a
   * change the owner made during the pass (a purge by a catalogue apply) is never undone by a
   * copy taken when the pass started.
   */
  currentLocal(): LocalLibraryState;
}

export type DownloadPlatform = Pick<Platform, "downloadAndStore" | "resolveUrl" | "deleteBlob">;

export interface SyncOptions {
  prefetchItemIds?: readonly string[];
  maxBytes?: number;
  concurrency?: number;
}

export interface SyncOutcome {
  attempted: number;
  done: number;
  failed: number;
  deferred: number;
  bytesDownloaded: number;
  actions: string[];
  catalogSynced: boolean;
}

/** Waits `ms`, or less when the signal aborts first. */
function pause(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve();
    const done = (): void => {
      clearTimeout(timer);
      signal.removeEventListener("abort", done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal.addEventListener("abort", done);
  });
}

/** One pass's cancel flag. A pass cancelled stays cancelled, even once a later pass has begun. */
interface Pass {
  cancelled: boolean;
}

interface Finished extends FinishedDownload {
  itemId: string;
  versionId: string;
}

export class DownloadCoordinator {
  private readonly inFlight = new Map<string, AbortController>();
  // Items whose download started and has not ended stored: a cancel or a failure may have left a
  // partial file of them on the host.
  private readonly unfinished = new Set<string>();
  // Every pass not yet answered. A download aborted by `cancelAll` may take a while to reject (the
  // host notices at its next chunk); its pass must not resume because a new pass has started.
  private readonly passes = new Set<Pass>();
  // Stored artifacts whose records are not yet committed, and the timer that commits them.
  private finished: Finished[] = [];
  private commitTimer: ReturnType<typeof setTimeout> | null = null;
  // A commit copies the owner's maps whole, so its cost grows with the library: the wait before
  // the next one grows with it, and committing keeps a bounded share of the time.
  private commitWait = COMMIT_EVERY_MS;

  constructor(
    private readonly platform: DownloadPlatform,
    private readonly api: DownloadApi,
    private readonly callbacks: DownloadCallbacks,
  ) {}

  async sync(
    manifest: CatalogManifest,
    local: LocalLibraryState,
    options: SyncOptions = {},
  ): Promise<SyncOutcome> {
    const pass: Pass = { cancelled: false };
    const planOptions: PlanSyncOptions = {};
    if (options.prefetchItemIds !== undefined)
      planOptions.prefetchItemIds = options.prefetchItemIds;
    if (options.maxBytes !== undefined) planOptions.maxBytes = options.maxBytes;
    const plan = planSync(manifest, local, planOptions);
    const outcome: SyncOutcome = {
      attempted: plan.downloads.length,
      done: 0,
      failed: 0,
      deferred: plan.deferred.length,
      bytesDownloaded: 0,
      actions: plan.actions,
      catalogSynced: plan.catalog.synced,
    };
    const tasks = plan.downloads;
    if (tasks.length === 0) return outcome;

    let cursor = 0;
    const worker = async (): Promise<void> => {
      while (!pass.cancelled && cursor < tasks.length) {
        const task = tasks[cursor++]!;
        const blob = await this.downloadOne(task, pass);
        if (blob === null) {
          outcome.failed += 1;
          continue;
        }
        outcome.done += 1;
        outcome.bytesDownloaded += blob.sizeBytes;
      }
    };
    const workers = Math.max(1, Math.min(options.concurrency || MAX_CONCURRENT, tasks.length));
    this.passes.add(pass);
    try {
      await Promise.all(Array.from({ length: workers }, worker));
    } finally {
      this.passes.delete(pass);
      this.commitFinished();
    }
    return outcome;
  }

  cancelAll(): void {
    this.commitFinished();
    for (const pass of this.passes) pass.cancelled = true;
    for (const controller of this.inFlight.values()) controller.abort();
    this.inFlight.clear();
  }

  /**
   * Deletes one stored artifact and forgets its item. The record is dropped from the owner's state
   * as it stands once the file is gone (`local` is the state the owner saw when asking), so an
   * artifact committed while the deletion ran is kept.
   */
  async evict(blob: StoredBlob, local: LocalLibraryState): Promise<LocalLibraryState> {
    await this.platform.deleteBlob(blob);
    // A record still waiting would otherwise come back after this one is dropped.
    this.commitFinished();
    const current = this.callbacks.currentLocal();
    const versions = { ...current.versions };
    delete versions[blob.itemId];
    const next = { ...current, versions };
    this.callbacks.onStateChanged(next);
    return next;
  }

  /** Items a download of this coordinator may have left a partial file of. */
  unfinishedItemIds(): string[] {
    return [...this.unfinished];
  }

  /** The item's files are gone, partial ones included. */
  forgetUnfinished(itemId: string): void {
    this.unfinished.delete(itemId);
  }

  /**
   * Commits the stored artifacts not yet committed, merged into the owner's local state as it
   * stands now, in one change. The owner calls it before a write it waits for, so that write
   * carries every finished file.
   */
  commitFinished(): void {
    if (this.commitTimer !== null) {
      clearTimeout(this.commitTimer);
      this.commitTimer = null;
    }
    if (this.finished.length === 0) return;
    const began = performance.now();
    const batch = this.finished;
    this.finished = [];
    const current = this.callbacks.currentLocal();
    const versions = { ...current.versions };
    for (const file of batch) {
      const record: LocalVersionState = {
        versionId: file.versionId,
        state: "ready",
        path: file.blob.handle,
        verifiedAt: file.blob.verifiedAt,
      };
      versions[file.itemId] = record;
    }
    const local = { ...current, versions };
    this.callbacks.onDone(
      batch.map(({ key, blob, thumbnailHandle, thumbnailUrl }) => ({
        key,
        blob,
        thumbnailHandle,
        thumbnailUrl,
      })),
      local,
    );
    this.callbacks.onStateChanged(local);
    const cost = performance.now() - began;
    this.commitWait = Math.min(Math.max(COMMIT_EVERY_MS, cost * COMMIT_PACE), COMMIT_MAX_WAIT_MS);
  }

  private finish(file: Finished): void {
    this.finished.push(file);
    this.commitTimer ??= setTimeout(() => this.commitFinished(), this.commitWait);
  }

  /** Answers the stored blob, or null once the task gave up (reported through `onFailed`). */
  private async downloadOne(task: DownloadTask, pass: Pass): Promise<StoredBlob | null> {
    const controller = new AbortController();
    this.inFlight.set(task.key, controller);
    this.unfinished.add(task.itemId);
    this.callbacks.onQueued({
      key: task.key,
      itemId: task.itemId,
      title: task.title,
      phase: "queued",
      bytesDone: 0,
      totalBytes: task.totalBytes,
    });
    let lastError = "Download failed";
    try {
      for (let attempt = 1; attempt <= MAX_ATTEMPTS && !pass.cancelled; attempt += 1) {
        try {
          const { blob, thumbnailHandle, thumbnailUrl } = await this.attempt(task, controller);
          this.finish({
            key: task.key,
            blob,
            thumbnailHandle,
            thumbnailUrl,
            itemId: task.itemId,
            versionId: task.versionId,
          });
          this.unfinished.delete(task.itemId);
          return blob;
        } catch (error) {
          lastError = messageOf(error);
          if (pass.cancelled) break;
          if (attempt < MAX_ATTEMPTS) {
            await pause(RETRY_BASE_MS * 2 ** (attempt - 1), controller.signal);
          }
        }
      }
    } finally {
      if (this.inFlight.get(task.key) === controller) this.inFlight.delete(task.key);
    }
    this.callbacks.onFailed(task.key, lastError);
    return null;
  }

  private async attempt(
    task: DownloadTask,
    controller: AbortController,
  ): Promise<{ blob: StoredBlob; thumbnailHandle: string | null; thumbnailUrl: string | null }> {
    // Grant addresses are short-lived: a fresh one for every attempt.
    const grant = await this.api.getDownloadGrant(task.artifactId);
    let coverUrl: string | null = null;
    if (task.thumbnailArtifactId !== null) {
      try {
        coverUrl = (await this.api.getDownloadGrant(task.thumbnailArtifactId)).url;
      } catch {
        // A missing cover never fails the download.
      }
    }
    // A cancel that came while the grants were being asked for would otherwise go unseen: the
    // platform only hears of aborts that happen once the download has begun.
    if (controller.signal.aborted) throw new Error(CANCELLED);
    const request: DownloadRequest = {
      itemId: task.itemId,
      versionId: task.versionId,
      artifactId: task.artifactId,
      url: grant.url,
      totalBytes: grant.sizeBytes === 0 ? task.sizeBytes : grant.sizeBytes,
      checksumSha256: grant.checksumSha256,
      mime: grant.mime,
      filename: grant.filename,
      thumbnailUrl: coverUrl,
    };
    const outcome = await this.platform.downloadAndStore(
      request,
      (progress) =>
        this.callbacks.onProgress(
          task.key,
          progress.phase,
          progress.bytesDone,
          progress.totalBytes,
        ),
      controller.signal,
    );
    const thumbnailHandle = outcome.thumbnailHandle || null;
    let thumbnailUrl: string | null = null;
    if (thumbnailHandle !== null) {
      try {
        thumbnailUrl = await this.platform.resolveUrl({
          ...outcome.blob,
          handle: thumbnailHandle,
          mime: "image/jpeg",
        });
      } catch {
        thumbnailUrl = null;
      }
    }
    return { blob: outcome.blob, thumbnailHandle, thumbnailUrl };
  }
}
