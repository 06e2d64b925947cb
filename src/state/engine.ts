// The window's store without its React wiring: it owns the state record and every impure operation
// of the window (boot, the session roads, catalogue apply, the automatic mirror, persistence and
// messages). The record lives here, not in a component, so every asynchronous step reads the state
// as it stands now, never a snapshot taken when the step began.
import type { BuyerContext, CatalogManifest, LocalLibraryState } from "@halvex/shared/domain";
import { emptyLocalState } from "@halvex/shared/domain";
import { formatBytes } from "@halvex/shared/format";
import { applyCatalogSync } from "@halvex/shared/gates";
import { forgetRemoved, planRemovals, type RemovalTask } from "@halvex/shared/sync";
import { humanize, type FacetKey } from "@halvex/shared/vocab";
import {
  ApiClient,
  ApiError,
  buildTokenStore,
  defaultBaseUrl,
  type FetchLike,
} from "../api/client";
import { facetApi } from "../api/facets";
import { DownloadCoordinator } from "../lib/downloads";
import {
  startFlushSchedule,
  TelemetryQueue,
  type FlushScheduleTarget,
  type TelemetrySnapshot,
} from "../lib/telemetry";
import { loadThumbnails, thumbnailKeyBelongsTo, thumbnailTargets } from "../lib/thumbnails";
import type { Platform, StoredBlob } from "../platform/types";
import { PresentingController } from "./presenting";
import {
  initialState,
  mirrorKey,
  moveTo,
  moveWithin,
  reducer,
  type Action,
  type AppState,
  type SessionDevice,
  type SessionUser,
} from "./state";

export const STORAGE_VERSION = 1;
/** The same version as the host's compiled-in configuration. */
export const APP_VERSION = "0.1.11";
export const PENDING_USER_KEY = "pendingUser";
export const PENDING_DEVICE_KEY = "pendingDevice";
export const REREAD_STEP_MS = 250;
export const REREAD_MAX_STEPS = 120;

/** The saved-state document. */
export interface PersistedState {
  version: number;
  local: LocalLibraryState;
  blobs: Record<string, StoredBlob>;
  planned?: string[];
  telemetry: TelemetrySnapshot;
}

export interface PersistPartial {
  local?: LocalLibraryState;
  blobs?: Record<string, StoredBlob>;
  planned?: string[];
  telemetry?: TelemetrySnapshot;
}

export interface SignInInput {
  email: string;
  password: string;
  sessionName: string;
}

export interface ChangePasswordInput {
  currentPassword: string;
  newPassword: string;
}

export interface SyncNowOptions {
  prefetchItemIds?: readonly string[];
  maxBytes?: number;
}

export interface ApplyResult {
  removals: RemovalTask[];
  files: number;
  bytes: number;
}

/** A failure of this laptop's own storage, kept apart so it is never mistaken for a refused session. */
export class LocalStoreError extends Error {
  override readonly name = "LocalStoreError";

  constructor(
    readonly operation: "read" | "write",
    readonly reason: string,
  ) {
    super(
      operation === "read"
        ? `Could not read the library saved on this laptop (${reason}).`
        : `Could not save the library on this laptop (${reason}).`,
    );
  }
}

interface FocusTarget {
  addEventListener(type: "focus", listener: () => void): void;
  removeEventListener(type: "focus", listener: () => void): void;
}

export interface EngineDeps {
  platform: Platform;
  /** Used for the server and for the covers' image bytes. */
  fetch?: FetchLike;
  baseUrl?: string;
  createObjectUrl?: (bytes: Blob) => string;
  /** The window: focus re-reads and the "online" flush. */
  windowTarget?: (FocusTarget & FlushScheduleTarget) | undefined;
  userAgent?: string;
  now?: () => Date;
  sleep?: (ms: number) => Promise<void>;
}

function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** "macos" on a Mac's web view, else "windows". */
export function devicePlatform(userAgent: string): "macos" | "windows" {
  return userAgent.toLowerCase().includes("mac") ? "macos" : "windows";
}

/** The device label a sign-in sends: never asked of the person. */
export function sessionNameFor(userAgent: string): string {
  return userAgent.toLowerCase().includes("mac") ? "Mac desktop" : "Windows desktop";
}

export { describeWindow } from "./describeWindow";

export interface RestoredDocument {
  local: LocalLibraryState;
  blobs: Record<string, StoredBlob>;
  planned: string[];
  telemetry: TelemetrySnapshot | null;
}

/**
 * Reads the saved-state document. Another version, no version, "null", empty or unreadable text
 * all give an empty library.
 */
export function parseSavedState(text: string | null): RestoredDocument {
  const empty: RestoredDocument = {
    local: emptyLocalState(),
    blobs: {},
    planned: [],
    telemetry: null,
  };
  if (text === null || text === "") return empty;
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    return empty;
  }
  if (!isRecord(doc) || doc.version !== STORAGE_VERSION) return empty;
  const local = isRecord(doc.local)
    ? ({
        ...emptyLocalState(),
        ...doc.local,
        versions: isRecord(doc.local.versions) ? doc.local.versions : {},
        pinned: Array.isArray(doc.local.pinned) ? doc.local.pinned : [],
      } as LocalLibraryState)
    : emptyLocalState();
  const blobs = isRecord(doc.blobs) ? (doc.blobs as Record<string, StoredBlob>) : {};
  const planned = Array.isArray(doc.planned)
    ? doc.planned.filter((id): id is string => typeof id === "string")
    : [];
  let telemetry: TelemetrySnapshot | null = null;
  if (isRecord(doc.telemetry) && Array.isArray(doc.telemetry.pending)) {
    const dropped = doc.telemetry.droppedCount;
    telemetry = {
      pending: doc.telemetry.pending as TelemetrySnapshot["pending"],
      droppedCount: typeof dropped === "number" && Number.isFinite(dropped) ? dropped : 0,
    };
  }
  return { local, blobs, planned, telemetry };
}

// ----- sentences

export function passwordChangedNotice(otherDevicesSignedOut: number): string {
  const count = otherDevicesSignedOut;
  if (count === 1) {
    return `Password changed. ${count} other device was signed out; this one stays signed in.`;
  }
  if (count > 1) {
    return `Password changed. ${count} other devices were signed out; this one stays signed in.`;
  }
  return "Password changed. This device stays signed in.";
}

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

export function signOutIncompleteError(reason: string): string {
  return `Signed out, but this laptop could not forget the sign-in (${reason}). Sign in and out again to clear it.`;
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((value, i) => value === b[i]);
}

function defaultSleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

type Listener = () => void;

export class PresenterEngine {
  readonly platform: Platform;
  readonly baseUrl: string;
  readonly api: ApiClient;
  readonly telemetry: TelemetryQueue;
  readonly coordinator: DownloadCoordinator;
  readonly presenting: PresentingController;

  private state: AppState = initialState();
  private readonly listeners = new Set<Listener>();
  private readonly fetchImpl: FetchLike;
  private readonly createObjectUrl: (bytes: Blob) => string;
  private readonly windowTarget: (FocusTarget & FlushScheduleTarget) | undefined;
  private readonly userAgent: string;
  private readonly now: () => Date;
  private readonly sleep: (ms: number) => Promise<void>;

  private started = false;
  private gone = false;
  // Bumped whenever a session ends: work begun for it ends without touching the next one.
  private session = 0;
  // The coordinator's run, which outlives a sign-out until its downloads have stopped: a new pass
  // waits for it, so one artifact is never downloaded twice at once into one partial file.
  private coordinatorRun: Promise<unknown> | null = null;
  private thumbnailsForHash: string | null = null;
  private stopFlush: (() => void) | null = null;
  private focusAttached = false;
  private mirrorCheckQueued = false;

  constructor(deps: EngineDeps) {
    this.platform = deps.platform;
    this.fetchImpl = deps.fetch ?? ((input, init) => globalThis.fetch(input, init));
    this.baseUrl = deps.baseUrl ?? defaultBaseUrl();
    this.createObjectUrl = deps.createObjectUrl ?? ((bytes) => URL.createObjectURL(bytes));
    this.windowTarget =
      "windowTarget" in deps
        ? deps.windowTarget
        : typeof window === "undefined"
          ? undefined
          : window;
    this.userAgent =
      deps.userAgent ?? (typeof navigator === "undefined" ? "" : navigator.userAgent);
    this.now = deps.now ?? (() => new Date());
    this.sleep = deps.sleep ?? defaultSleep;
    this.api = new ApiClient(this.baseUrl, buildTokenStore(this.platform), deps.fetch);
    this.telemetry = new TelemetryQueue(this.api, () => this.state.user?.id ?? null);
    this.coordinator = new DownloadCoordinator(this.platform, this.api, {
      onQueued: (entry) => this.dispatch({ type: "download-queued", entry }),
      onProgress: (key, phase, bytesDone, totalBytes) =>
        this.dispatch({ type: "download-progress", key, phase, bytesDone, totalBytes }),
      onDone: (key, blob, thumbnailHandle, thumbnailUrl) =>
        this.dispatch({ type: "download-done", key, blob, thumbnailHandle, thumbnailUrl }),
      onFailed: (key, error) => this.dispatch({ type: "download-failed", key, error }),
      onStateChanged: (local) => {
        this.dispatch({ type: "local", local });
        this.persist({ local }).catch(() => undefined);
      },
      currentLocal: () => this.state.local,
    });
    this.presenting = new PresentingController({
      platform: this.platform,
      telemetry: this.telemetry,
      getState: this.getState,
      dispatch: this.dispatch,
      subscribe: this.subscribe,
      refreshCatalogue: () => this.refreshCatalogue(),
      now: this.now,
      sleep: this.sleep,
    });
  }

  // ----- the record

  getState = (): AppState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  dispatch = (action: Action): void => {
    const previous = this.state;
    const next = reducer(previous, action);
    if (next === previous) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
    this.react(previous, next);
  };

  // ----- life

  /** Boots once; a start after a stop (a remount) only revives the store. */
  start(): void {
    this.gone = false;
    this.presenting.start();
    if (this.started) {
      this.react(initialState(), this.state);
      return;
    }
    this.started = true;
    void this.boot();
  }

  stop(): void {
    this.gone = true;
    this.presenting.stop();
    this.detachFocus();
    this.stopFlush?.();
    this.stopFlush = null;
  }

  private onFocus = (): void => {
    if (this.state.presenting.active) return;
    void this.refreshCatalogue();
  };

  private detachFocus(): void {
    if (!this.focusAttached) return;
    this.focusAttached = false;
    this.windowTarget?.removeEventListener("focus", this.onFocus);
  }

  // What the screen layer's effects would do: follow the record's changes.
  private react(previous: AppState, next: AppState): void {
    if (this.gone) return;
    if (next.manifest !== previous.manifest && next.manifest !== null) {
      const hash = next.manifest.contentHash;
      if (hash !== this.thumbnailsForHash) {
        this.thumbnailsForHash = hash;
        void this.loadCatalogueThumbnails(next.manifest);
      }
    }
    const isReady = next.status === "ready";
    if (isReady && !this.focusAttached) {
      this.focusAttached = true;
      this.windowTarget?.addEventListener("focus", this.onFocus);
    } else if (!isReady) {
      this.detachFocus();
    }
    if (isReady && this.stopFlush === null) {
      this.stopFlush = startFlushSchedule(this.telemetry, this.windowTarget);
    } else if (!isReady && this.stopFlush !== null) {
      this.stopFlush();
      this.stopFlush = null;
    }
    // The workspace's values are read once the session can read anything: an account that must
    // still change its password is refused every route but that one.
    const usable = (s: AppState) => s.status === "ready" && s.user?.mustChangePassword !== true;
    if (usable(next) && !usable(previous)) void this.loadFacets();
    if (
      next.manifest !== previous.manifest ||
      next.status !== previous.status ||
      next.mirroredKey !== previous.mirroredKey ||
      next.sync.running !== previous.sync.running ||
      next.user !== previous.user ||
      next.device !== previous.device
    ) {
      this.queueMirrorCheck();
    }
  }

  private queueMirrorCheck(): void {
    if (this.mirrorCheckQueued) return;
    this.mirrorCheckQueued = true;
    queueMicrotask(() => {
      this.mirrorCheckQueued = false;
      this.autoMirror();
    });
  }

  /** Starts a pass whenever the account and device meet a catalogue they have not mirrored. */
  private autoMirror(): void {
    if (this.gone) return;
    const s = this.state;
    if (s.manifest === null || s.status !== "ready") return;
    const key = mirrorKey({
      userId: s.user?.id ?? null,
      deviceId: s.device?.id ?? null,
      contentHash: s.manifest.contentHash,
    });
    if (key === s.mirroredKey) return;
    if (s.presenting.active) return;
    if (s.sync.running) return;
    this.dispatch({ type: "mirrored", key });
    void this.syncNow();
  }

  // ----- saved state

  persist = async (partial: PersistPartial): Promise<void> => {
    const s = this.state;
    const doc: PersistedState = {
      version: STORAGE_VERSION,
      local: partial.local ?? s.local,
      blobs: partial.blobs ?? s.blobs,
      planned: partial.planned ?? s.planned,
      telemetry: partial.telemetry ?? this.telemetry.snapshot(),
    };
    try {
      await this.platform.writeLocalState(JSON.stringify(doc));
    } catch (failure) {
      throw new LocalStoreError("write", messageOf(failure));
    }
  };

  // ----- boot

  private async boot(): Promise<void> {
    const platform = this.platform;
    try {
      await platform.init();
    } catch (failure) {
      if (platform.isStageWindow()) return;
      return this.bootFailed(failure);
    }
    // The Stage window only shows the stage: no saved state, no credential, no server.
    if (platform.isStageWindow()) return;
    try {
      let text: string | null;
      try {
        text = await platform.readLocalState();
      } catch (failure) {
        throw new LocalStoreError("read", messageOf(failure));
      }
      const saved = parseSavedState(text);
      if (saved.telemetry !== null) this.telemetry.restore(saved.telemetry);
      if (this.gone) return;
      this.dispatch({ type: "local", local: saved.local });
      this.dispatch({ type: "blobs", blobs: saved.blobs });
      this.dispatch({ type: "plan-set", itemIds: saved.planned });

      if (!(await this.api.hasStoredRefreshToken())) {
        if (!this.gone) this.dispatch({ type: "signed-out" });
        return;
      }
      const userText = await platform.secureGet(PENDING_USER_KEY);
      const deviceText = await platform.secureGet(PENDING_DEVICE_KEY);
      let user = userText === null ? null : (JSON.parse(userText) as SessionUser);
      const device = deviceText === null ? null : (JSON.parse(deviceText) as SessionDevice);
      if (user === null || device === null) {
        if (!this.gone) this.dispatch({ type: "signed-out" });
        return;
      }
      try {
        const refreshed = await this.api.refreshSession();
        user = { ...user, ...refreshed.user };
        try {
          await platform.secureSet(PENDING_USER_KEY, JSON.stringify(user));
        } catch {
          // The refreshed account is used; the next launch asks again.
        }
      } catch (failure) {
        if (failure instanceof ApiError && failure.status === 403) throw failure;
      }
      if (this.gone) return;
      if (user.mustChangePassword) {
        this.dispatch({
          type: "pending-password",
          user,
          device,
          local: saved.local,
          blobs: saved.blobs,
        });
        return;
      }
      const manifest = await this.api.getManifest();
      if (this.gone) return;
      this.dispatch({
        type: "signed-in",
        user,
        device,
        manifest,
        local: saved.local,
        blobs: saved.blobs,
      });
      const applied = await this.applyManifest(manifest, saved.local);
      this.announceRemovals(applied.removals, applied.bytes);
    } catch (failure) {
      await this.bootFailed(failure);
    }
  }

  /** Work begun for the session that is ending stops, and none of it lands on the next one. */
  private endSession(): void {
    this.session += 1;
    this.coordinator.cancelAll();
  }

  private async bootFailed(failure: unknown): Promise<void> {
    if (this.gone) return;
    // A boot that got as far as the catalogue may already have started a pass.
    this.endSession();
    if (failure instanceof ApiError && failure.status === 403) {
      try {
        await this.api.signOut();
      } catch {
        // Still signed out on screen; the next launch asks the server again.
      }
      if (this.gone) return;
      this.dispatch({ type: "signed-out", notice: failure.message });
      return;
    }
    this.dispatch({
      type: "signed-out",
      error: failure instanceof LocalStoreError ? failure.message : null,
    });
  }

  // ----- session roads

  signIn = async (input: SignInInput): Promise<void> => {
    this.dispatch({ type: "booting" });
    try {
      const result = await this.api.login(
        input.email,
        input.password,
        input.sessionName,
        this.platform.kind === "web" ? "web" : devicePlatform(this.userAgent),
        APP_VERSION,
      );
      await this.platform.secureSet(PENDING_USER_KEY, JSON.stringify(result.user));
      await this.platform.secureSet(PENDING_DEVICE_KEY, JSON.stringify(result.device));
      if (result.user.mustChangePassword) {
        this.dispatch({
          type: "pending-password",
          user: result.user,
          device: result.device,
          local: this.state.local,
          blobs: this.state.blobs,
        });
        return;
      }
      const manifest = await this.api.getManifest();
      this.dispatch({
        type: "signed-in",
        user: result.user,
        device: result.device,
        manifest,
        local: this.state.local,
        blobs: this.state.blobs,
      });
      const applied = await this.applyManifest(manifest, this.state.local);
      this.announceRemovals(applied.removals, applied.bytes);
      void this.telemetry.flush();
    } catch (failure) {
      // A road that failed after it had signed in may already have started a pass.
      this.endSession();
      // The message rides on the sign-out itself: that action rebuilds the record.
      this.dispatch({
        type: "signed-out",
        error: failure instanceof Error ? failure.message : "Sign-in failed",
      });
    }
  };

  /** Always ends signed out; a credential that could not be forgotten is reported on screen. */
  signOut = async (): Promise<void> => {
    this.endSession();
    let failure: unknown = null;
    const attempt = async (work: () => Promise<void>) => {
      try {
        await work();
      } catch (error) {
        failure ??= error;
      }
    };
    await attempt(() => this.api.signOut());
    await attempt(() => this.platform.secureDelete(PENDING_USER_KEY));
    await attempt(() => this.platform.secureDelete(PENDING_DEVICE_KEY));
    this.dispatch({
      type: "signed-out",
      error: failure === null ? null : signOutIncompleteError(messageOf(failure)),
    });
  };

  changePassword = async (
    input: ChangePasswordInput,
  ): Promise<{ otherDevicesSignedOut: number }> => {
    const answer = await this.api.changePassword(input.currentPassword, input.newPassword);
    const user = this.state.user;
    if (user !== null) {
      const updated: SessionUser = { ...user, mustChangePassword: false };
      try {
        await this.platform.secureSet(PENDING_USER_KEY, JSON.stringify(updated));
      } catch {
        // The password did change: the next launch's refresh reports the account as it is now.
      }
      this.dispatch({ type: "password-set" });
    }
    void this.refreshCatalogue();
    this.dispatch({ type: "notice", notice: passwordChangedNotice(answer.otherDevicesSignedOut) });
    return answer;
  };

  // ----- catalogue

  applyManifest = async (
    manifest: CatalogManifest,
    local: LocalLibraryState,
  ): Promise<ApplyResult> => {
    const held = this.state.manifest;
    if (isOlder(manifest, held)) return { removals: [], files: 0, bytes: 0 };
    const synced = markStale(applyCatalogSync(local, manifest, this.now().toISOString()), manifest);
    const presenting = this.state.presenting;
    const plan = planRemovals(manifest, synced, {
      heldItemIds: Object.keys(this.state.blobs),
      deferItemIds: presenting.active ? presenting.queue : [],
    });
    let files = 0;
    let bytes = 0;
    let filesLeft = 0;
    const gone: RemovalTask[] = [];
    // Bytes go before the records that name them: a failure halfway leaves a file no tile names.
    for (const removal of plan.due) {
      try {
        const purge = await this.platform.purgeItemFiles(removal.itemId);
        files += purge.files;
        bytes += purge.bytes;
        filesLeft += purge.filesLeft;
        if (purge.filesLeft === 0) gone.push(removal);
      } catch (failure) {
        this.dispatch({
          type: "error",
          error: purgeFailedError(removal.title, messageOf(failure)),
        });
      }
    }
    if (filesLeft > 0) this.dispatch({ type: "notice", notice: filesLeftNotice(filesLeft) });

    // Built from the record as it stands after the last wait: a download that finished while the
    // purges ran is kept, and a newer catalogue that landed meanwhile is not replaced.
    const now = this.state;
    const newerHeld = isOlder(manifest, now.manifest);
    const finalManifest = newerHeld && now.manifest !== null ? now.manifest : manifest;
    const base = newerHeld
      ? now.local
      : markStale(applyCatalogSync(now.local, manifest, this.now().toISOString()), manifest);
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
      this.dispatch({ type: "plan-set", itemIds: planned });
    if (plan.deferred.length > 0) {
      this.dispatch({ type: "notice", notice: deferredNotice(plan.deferred.length) });
    }
    this.dispatch({ type: "manifest", manifest: finalManifest });
    this.dispatch({ type: "local", local: nextLocal });
    this.dispatch({ type: "blobs", blobs, thumbnails });
    await this.persist({ local: nextLocal, blobs, planned });
    return { removals: gone, files, bytes };
  };

  announceRemovals = (removals: readonly RemovalTask[], bytes: number): void => {
    const notice = removalsNotice(removals, bytes);
    if (notice !== null) this.dispatch({ type: "notice", notice });
  };

  refreshCatalogue = async (): Promise<void> => {
    if (this.state.status !== "ready" || this.state.user?.mustChangePassword === true) return;
    const session = this.session;
    // A pass in flight read its catalogue before the change; waiting saves a second read.
    for (let step = 0; step < REREAD_MAX_STEPS && this.state.sync.running; step += 1) {
      await this.sleep(REREAD_STEP_MS);
    }
    if (session !== this.session) return;
    try {
      const manifest = await this.api.getManifest();
      if (session !== this.session || this.gone) return;
      const applied = await this.applyManifest(manifest, this.state.local);
      if (session !== this.session) return;
      this.announceRemovals(applied.removals, applied.bytes);
    } catch (failure) {
      if (session !== this.session || this.gone) return;
      const reason = failure instanceof LocalStoreError ? failure.reason : messageOf(failure);
      this.dispatch({ type: "notice", notice: rereadFailedNotice(reason) });
    }
  };

  private endPass(patch: { actions: string[]; lastSyncedAt?: string }): void {
    const passes = this.state.sync.passes + 1;
    this.dispatch({
      type: "sync-status",
      running: false,
      actions: patch.actions,
      lastSyncedAt: patch.lastSyncedAt ?? null,
      passes,
    });
  }

  syncNow = async (options: SyncNowOptions = {}): Promise<string | null> => {
    if (this.state.sync.running) return null;
    const session = this.session;
    this.dispatch({ type: "sync-status", running: true });
    try {
      const manifest = await this.api.getManifest();
      // A pass cancelled by a sign-out may still be stopping its downloads.
      while (this.coordinatorRun !== null) await this.coordinatorRun;
      if (session !== this.session) return null;
      const startLocal = this.state.local;
      const passOptions: SyncNowOptions = {};
      if (options.prefetchItemIds !== undefined) {
        passOptions.prefetchItemIds = options.prefetchItemIds;
      }
      if (options.maxBytes !== undefined) passOptions.maxBytes = options.maxBytes;
      const run = this.coordinator.sync(manifest, startLocal, passOptions);
      const settled = run.then(
        () => undefined,
        () => undefined,
      );
      this.coordinatorRun = settled;
      void settled.then(() => {
        if (this.coordinatorRun === settled) this.coordinatorRun = null;
      });
      const outcome = await run;
      if (session !== this.session) return null;
      const applied = await this.applyManifest(
        manifest,
        outcome.done > 0 ? this.state.local : startLocal,
      );
      if (session !== this.session) return null;
      this.announceRemovals(applied.removals, applied.bytes);
      const actions = [...outcome.actions];
      if (applied.removals.length > 0) actions.push(deletedNowSentence(applied.removals.length));
      this.endPass({ actions, lastSyncedAt: this.now().toISOString() });
      void this.telemetry.flush();
      return actions.join(" ");
    } catch (failure) {
      if (session !== this.session) return null;
      this.endPass({ actions: ["Sync failed."] });
      this.dispatch({
        type: "error",
        error: failure instanceof Error ? failure.message : "Sync failed",
      });
      return null;
    }
  };

  loadFacets = async (): Promise<void> => {
    try {
      const list = await facetApi.list(this.api);
      if (!this.gone) this.dispatch({ type: "facets", added: list.added });
    } catch {
      // Only the shipped vocabulary is offered.
    }
  };

  private async loadCatalogueThumbnails(manifest: CatalogManifest): Promise<void> {
    try {
      await loadThumbnails(
        thumbnailTargets(manifest.items),
        {
          grant: (artifactId) => this.api.getDownloadGrant(artifactId),
          fetchBlob: async (url) => {
            const response = await this.fetchImpl(url);
            if (!response.ok) throw new Error(`Thumbnail request failed: ${response.status}`);
            return response.blob();
          },
          createUrl: this.createObjectUrl,
          onLoaded: (key, url) => this.dispatch({ type: "thumbnail", key, url }),
        },
        { isLoaded: (key) => Boolean(this.state.thumbnails[key]) },
      );
    } catch {
      // Covers are cosmetic.
    }
  }

  // ----- writers

  setPlan = (itemIds: readonly string[]): void => {
    const planned = itemIds.slice();
    this.dispatch({ type: "plan-set", itemIds: planned });
    this.persist({ planned }).catch(() => undefined);
  };

  addToPlan = (itemId: string): void => {
    const planned = this.state.planned;
    if (planned.includes(itemId)) return;
    this.setPlan([...planned, itemId]);
  };

  removeFromPlan = (itemId: string): void => {
    this.setPlan(this.state.planned.filter((id) => id !== itemId));
  };

  togglePlanItem = (itemId: string): void => {
    if (this.state.planned.includes(itemId)) this.removeFromPlan(itemId);
    else this.addToPlan(itemId);
  };

  addManyToPlan = (itemIds: readonly string[]): void => {
    const next = this.state.planned.slice();
    for (const id of itemIds) if (!next.includes(id)) next.push(id);
    if (next.length !== this.state.planned.length) this.setPlan(next);
  };

  moveInPlan = (itemId: string, delta: number): void => {
    const planned = this.state.planned;
    const next = moveWithin(planned, planned.indexOf(itemId), delta);
    if (!sameList(planned, next)) this.setPlan(next);
  };

  moveInPlanTo = (itemId: string, index: number): void => {
    const planned = this.state.planned;
    const next = moveTo(planned, planned.indexOf(itemId), index);
    if (!sameList(planned, next)) this.setPlan(next);
  };

  clearPlan = (): void => {
    if (this.state.planned.length > 0) this.setPlan([]);
  };

  selectItem = (itemId: string | null): void => {
    this.dispatch({ type: "select-item", itemId });
  };

  evict = async (itemId: string): Promise<void> => {
    const blob = this.state.blobs[itemId];
    if (blob === undefined) return;
    const local = await this.coordinator.evict(blob, this.state.local);
    const blobs = { ...this.state.blobs };
    delete blobs[itemId];
    this.dispatch({ type: "blobs", blobs });
    await this.persist({ local, blobs });
  };

  addFacetValue = async (facet: FacetKey, value: string): Promise<void> => {
    try {
      const answer = await facetApi.add(this.api, facet, value);
      await this.loadFacets();
      const shown = humanize(answer.value);
      this.dispatch({
        type: "notice",
        notice: answer.added ? `Added “${shown}”.` : `“${shown}” was already there.`,
      });
    } catch (failure) {
      this.dispatch({
        type: "notice",
        notice: failure instanceof Error ? failure.message : "Could not add that value",
      });
    }
  };

  removeFacetValue = async (facet: FacetKey, value: string): Promise<void> => {
    try {
      await facetApi.remove(this.api, facet, value);
      await this.loadFacets();
      this.dispatch({ type: "notice", notice: `Removed “${humanize(value)}”.` });
    } catch (failure) {
      this.dispatch({
        type: "notice",
        notice: failure instanceof Error ? failure.message : "Could not remove that value",
      });
    }
  };

  // Stand-ins until the guided suggestion's road is built; that road replaces both.
  suggest = async (_context: BuyerContext): Promise<void> => {
    this.dispatch({
      type: "notice",
      notice: "Guided suggestions are not available in this build yet.",
    });
  };

  clearSuggestion = (): void => this.dispatch({ type: "suggestion", suggestion: null });

  dismissNotice = (): void => this.dispatch({ type: "notice", notice: null });
  dismissError = (): void => this.dispatch({ type: "error", error: null });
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
