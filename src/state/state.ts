// The window's one state record and the pure reducer that moves it. Nothing here performs input or
// output or reads a clock: the store does the impure work and dispatches what came of it.
import type { CatalogManifest, LocalLibraryState } from "@halvex/shared/domain";
import { emptyLocalState } from "@halvex/shared/domain";
import { sameList } from "@halvex/shared/values";
import { emptyAddedFacets, type AddedFacets } from "@halvex/shared/vocab";
import type { RunOfShowSuggestion, SessionDevice, SessionUser } from "../api/client";
import type { DownloadEntry, FinishedDownload } from "../lib/downloads";
import type { DownloadPhase, StoredBlob } from "../platform/types";

// The signed-in account and this device, as the client reads them from the library server.
export type { SessionDevice, SessionUser };

export interface PresentingState {
  active: boolean;
  index: number;
  queue: string[];
  blank: boolean;
  startedAtMs: number | null;
  elapsedMs: number;
  slotStartedAtMs: number | null;
  /** From 1; ignored for videos and images. */
  deckPage: number;
}

/**
 * How long a notice that states a fact about the presentation stays true: while the Stage window
 * stays closed, or while the presentation runs. Other notices stay until dismissed or replaced.
 */
export type NoticeSpan = "stage-closed" | "presenting";

export type SessionStatus = "booting" | "signing-out" | "signed-out" | "ready";

export interface SyncStatus {
  running: boolean;
  actions: string[];
  lastSyncedAt: string | null;
  passes: number;
}

export interface AppState {
  status: SessionStatus;
  error: string | null;
  notice: string | null;
  /** When the notice stops being true by itself; null when it stays until dismissed. */
  noticeLasts: NoticeSpan | null;
  user: SessionUser | null;
  device: SessionDevice | null;
  manifest: CatalogManifest | null;
  local: LocalLibraryState;
  /** The stored file of each item, by item identifier: the last one stored. */
  blobs: Record<string, StoredBlob>;
  /** Cover key or stored thumbnail handle to an address the page can show. */
  thumbnails: Record<string, string>;
  sync: SyncStatus;
  mirroredKey: string | null;
  downloads: Record<string, DownloadEntry>;
  selectedItemId: string | null;
  suggestion: RunOfShowSuggestion | null;
  planned: string[];
  presenting: PresentingState;
  stageUrl: string | null;
  addedFacets: AddedFacets;
}

export type Action =
  | { type: "booting" }
  | { type: "signing-out" }
  | { type: "signed-out"; notice?: string | null; error?: string | null }
  | {
      type: "signed-in";
      user: SessionUser;
      device: SessionDevice;
      manifest: CatalogManifest;
      local: LocalLibraryState;
      blobs: Record<string, StoredBlob>;
      thumbnails?: Record<string, string>;
    }
  | {
      type: "pending-password";
      user: SessionUser;
      device: SessionDevice;
      local: LocalLibraryState;
      blobs: Record<string, StoredBlob>;
    }
  | { type: "password-set" }
  | { type: "mirrored"; key: string }
  | { type: "manifest"; manifest: CatalogManifest }
  | { type: "local"; local: LocalLibraryState }
  | { type: "blobs"; blobs: Record<string, StoredBlob>; thumbnails?: Record<string, string> }
  | {
      type: "sync-status";
      running: boolean;
      actions?: string[] | null;
      lastSyncedAt?: string | null;
      passes?: number | null;
    }
  | { type: "download-queued"; entry: DownloadEntry }
  | {
      type: "download-progress";
      key: string;
      phase: DownloadPhase;
      bytesDone: number;
      totalBytes: number;
    }
  | ({
      type: "download-done";
      /** The local state with the finished record, set in the same change. */
      local?: LocalLibraryState;
    } & FinishedDownload)
  | {
      type: "downloads-done";
      files: readonly FinishedDownload[];
      /** The local state with the finished records, set in the same change. */
      local: LocalLibraryState;
    }
  | { type: "download-failed"; key: string; error: string }
  | { type: "download-cleared"; key: string }
  | { type: "thumbnail"; key: string; url: string }
  /** Covers that arrived together, in one change. */
  | { type: "thumbnails"; covers: readonly CoverArrival[] }
  | { type: "select-item"; itemId: string | null }
  | { type: "suggestion"; suggestion: RunOfShowSuggestion | null }
  | { type: "plan-add"; itemId: string }
  | { type: "plan-add-many"; itemIds: readonly string[] }
  | { type: "plan-remove"; itemId: string }
  | { type: "plan-move"; itemId: string; delta: number }
  | { type: "plan-move-to"; itemId: string; index: number }
  | { type: "plan-set"; itemIds: readonly string[] }
  | { type: "plan-clear" }
  | { type: "notice"; notice: string | null; lasts?: NoticeSpan }
  | { type: "error"; error: string | null }
  | { type: "facets"; added: AddedFacets }
  | {
      type: "present-start";
      queue: readonly string[];
      index: number;
      stageUrl: string | null;
      nowMs: number;
      /** When the presentation began, for one taken up again; else it begins now. */
      startedAtMs?: number;
    }
  | { type: "present-goto"; index: number; stageUrl: string | null; nowMs: number }
  | { type: "present-blank"; blank: boolean }
  | { type: "present-deck-page"; page: number }
  | { type: "present-stop" }
  | { type: "stage-url"; stageUrl: string | null }
  /** The Stage window was opened or raised. */
  | { type: "stage-opened" }
  | { type: "tick"; nowMs: number };

export interface CoverArrival {
  key: string;
  url: string;
}

export function initialPresenting(): PresentingState {
  return {
    active: false,
    index: 0,
    queue: [],
    blank: false,
    startedAtMs: null,
    elapsedMs: 0,
    slotStartedAtMs: null,
    deckPage: 1,
  };
}

export function initialState(): AppState {
  return {
    status: "booting",
    error: null,
    notice: null,
    noticeLasts: null,
    user: null,
    device: null,
    manifest: null,
    local: emptyLocalState(),
    blobs: {},
    thumbnails: {},
    sync: { running: false, actions: [], lastSyncedAt: null, passes: 0 },
    mirroredKey: null,
    downloads: {},
    selectedItemId: null,
    suggestion: null,
    planned: [],
    presenting: initialPresenting(),
    stageUrl: null,
    addedFacets: emptyAddedFacets(),
  };
}

export interface MirrorKeyInput {
  userId: string | null;
  deviceId: string | null;
  contentHash: string;
}

// Account and device are part of the key: signing in as someone else over the same catalogue must
// still start a pass, since sign-out wiped the session's download records.
export function mirrorKey(input: MirrorKeyInput): string {
  return `${input.userId ?? "nobody"}:${input.deviceId ?? "no-device"}:${input.contentHash}`;
}

/** Steps the entry at `index` by `delta`; out of range on either end gives an unchanged copy. */
export function moveWithin<T>(list: readonly T[], index: number, delta: number): T[] {
  const out = list.slice();
  const target = index + delta;
  if (index < 0 || index >= list.length || target < 0 || target >= list.length) return out;
  const [entry] = out.splice(index, 1) as [T];
  out.splice(target, 0, entry);
  return out;
}

/** Lands the entry at `from` at position `to`, clamped into the list. */
export function moveTo<T>(list: readonly T[], from: number, to: number): T[] {
  const out = list.slice();
  if (from < 0 || from >= list.length) return out;
  const target = Math.min(Math.max(to, 0), list.length - 1);
  if (target === from) return out;
  const [entry] = out.splice(from, 1) as [T];
  out.splice(target, 0, entry);
  return out;
}

function withoutKey<V>(map: Record<string, V>, key: string): Record<string, V> {
  const out = { ...map };
  delete out[key];
  return out;
}

/**
 * The transfers leave, their files are stored and their records ready, all in one change: each map
 * is copied once however many files finished together.
 */
function finishDownloads(
  state: AppState,
  files: readonly FinishedDownload[],
  local: LocalLibraryState,
): AppState {
  let downloads = state.downloads;
  const blobs = { ...state.blobs };
  let thumbnails = state.thumbnails;
  for (const file of files) {
    if (hasKey(downloads, file.key)) {
      if (downloads === state.downloads) downloads = { ...downloads };
      delete downloads[file.key];
    }
    blobs[file.blob.itemId] = file.blob;
    if (file.thumbnailHandle && file.thumbnailUrl) {
      if (thumbnails === state.thumbnails) thumbnails = { ...thumbnails };
      thumbnails[file.thumbnailHandle] = file.thumbnailUrl;
    }
  }
  return { ...state, downloads, blobs, thumbnails, local };
}

/** The covers set, the map copied once however many arrived; the same record when none is new. */
function withCovers(state: AppState, covers: readonly CoverArrival[]): AppState {
  let thumbnails = state.thumbnails;
  for (const { key, url } of covers) {
    if (hasKey(thumbnails, key) && thumbnails[key] === url) continue;
    if (thumbnails === state.thumbnails) thumbnails = { ...thumbnails };
    thumbnails[key] = url;
  }
  return thumbnails === state.thumbnails ? state : { ...state, thumbnails };
}

function hasKey(map: object, key: string): boolean {
  return Object.hasOwn(map, key);
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high);
}

function withPlanned(state: AppState, next: string[]): AppState {
  return sameList(state.planned, next) ? state : { ...state, planned: next };
}

/**
 * Drops a notice that stops being true when `ended` ends; the Stage window stays closed only
 * while the presentation runs, so the end of the presentation ends both.
 */
function endNotice(state: AppState, ended: NoticeSpan): AppState {
  const lasts = state.noticeLasts;
  if (lasts === null || (ended === "stage-closed" && lasts !== "stage-closed")) return state;
  return { ...state, notice: null, noticeLasts: null };
}

export function reducer(state: AppState, action: Action): AppState {
  switch (action.type) {
    case "booting":
      return { ...state, status: "booting", error: null };
    case "signing-out":
      return { ...state, status: "signing-out" };
    case "signed-out":
      return {
        ...initialState(),
        status: "signed-out",
        notice: action.notice ?? null,
        error: action.error ?? null,
        planned: state.planned,
        local: state.local,
        blobs: state.blobs,
        thumbnails: state.thumbnails,
      };
    case "signed-in":
      return {
        ...state,
        status: "ready",
        error: null,
        user: action.user,
        device: action.device,
        manifest: action.manifest,
        local: action.local,
        blobs: action.blobs,
        thumbnails: action.thumbnails ?? state.thumbnails,
      };
    case "pending-password":
      return {
        ...state,
        status: "ready",
        error: null,
        user: action.user,
        device: action.device,
        local: action.local,
        blobs: action.blobs,
        manifest: null,
      };
    case "password-set":
      return state.user === null
        ? state
        : { ...state, user: { ...state.user, mustChangePassword: false } };
    case "mirrored":
      return { ...state, mirroredKey: action.key };
    case "manifest":
      return { ...state, manifest: action.manifest };
    case "local":
      return action.local === state.local ? state : { ...state, local: action.local };
    case "blobs":
      return { ...state, blobs: action.blobs, thumbnails: action.thumbnails ?? state.thumbnails };
    case "sync-status":
      return {
        ...state,
        sync: {
          running: action.running,
          actions: action.actions ?? state.sync.actions,
          lastSyncedAt: action.lastSyncedAt ?? state.sync.lastSyncedAt,
          passes: action.passes ?? state.sync.passes,
        },
      };
    case "download-queued":
      return { ...state, downloads: { ...state.downloads, [action.entry.key]: action.entry } };
    case "download-progress": {
      if (!hasKey(state.downloads, action.key)) return state;
      const entry = state.downloads[action.key]!;
      return {
        ...state,
        downloads: {
          ...state.downloads,
          [action.key]: {
            ...entry,
            phase: action.phase,
            bytesDone: action.bytesDone,
            totalBytes: action.totalBytes,
          },
        },
      };
    }
    case "download-done":
      return finishDownloads(state, [action], action.local ?? state.local);
    case "downloads-done":
      return finishDownloads(state, action.files, action.local);
    case "download-failed": {
      if (!hasKey(state.downloads, action.key)) return state;
      const entry = state.downloads[action.key]!;
      return {
        ...state,
        downloads: {
          ...state.downloads,
          [action.key]: { ...entry, phase: "failed", error: action.error },
        },
      };
    }
    case "download-cleared":
      return hasKey(state.downloads, action.key)
        ? { ...state, downloads: withoutKey(state.downloads, action.key) }
        : state;
    case "thumbnail":
      return withCovers(state, [action]);
    case "thumbnails":
      return withCovers(state, action.covers);
    case "select-item":
      return { ...state, selectedItemId: action.itemId };
    case "suggestion":
      return { ...state, suggestion: action.suggestion };
    case "plan-add":
      return state.planned.includes(action.itemId)
        ? state
        : { ...state, planned: [...state.planned, action.itemId] };
    case "plan-add-many": {
      const next = state.planned.slice();
      for (const id of action.itemIds) if (!next.includes(id)) next.push(id);
      return withPlanned(state, next);
    }
    case "plan-remove":
      return withPlanned(
        state,
        state.planned.filter((id) => id !== action.itemId),
      );
    case "plan-move":
      return withPlanned(
        state,
        moveWithin(state.planned, state.planned.indexOf(action.itemId), action.delta),
      );
    case "plan-move-to":
      return withPlanned(
        state,
        moveTo(state.planned, state.planned.indexOf(action.itemId), action.index),
      );
    case "plan-set":
      return { ...state, planned: action.itemIds.slice() };
    case "plan-clear":
      return state.planned.length === 0 ? state : { ...state, planned: [] };
    case "notice":
      return {
        ...state,
        notice: action.notice,
        noticeLasts: action.notice === null ? null : (action.lasts ?? null),
      };
    case "error":
      return { ...state, error: action.error };
    case "facets":
      return { ...state, addedFacets: action.added };
    case "present-start": {
      const startedAtMs = action.startedAtMs ?? action.nowMs;
      return {
        ...endNotice(state, "presenting"),
        stageUrl: action.stageUrl,
        presenting: {
          active: true,
          index: action.index,
          queue: action.queue.slice(),
          blank: false,
          startedAtMs,
          elapsedMs: Math.max(0, action.nowMs - startedAtMs),
          slotStartedAtMs: action.nowMs,
          deckPage: 1,
        },
      };
    }
    case "present-goto": {
      const last = Math.max(state.presenting.queue.length - 1, 0);
      return {
        ...state,
        stageUrl: action.stageUrl,
        presenting: {
          ...state.presenting,
          index: clamp(action.index, 0, last),
          slotStartedAtMs: action.nowMs,
          deckPage: 1,
        },
      };
    }
    case "present-blank":
      return { ...state, presenting: { ...state.presenting, blank: action.blank } };
    case "present-deck-page":
      return {
        ...state,
        presenting: { ...state.presenting, deckPage: Math.max(1, action.page) },
      };
    case "present-stop":
      return {
        ...endNotice(state, "presenting"),
        stageUrl: null,
        presenting: { ...state.presenting, active: false, blank: false, slotStartedAtMs: null },
      };
    case "stage-url":
      return { ...state, stageUrl: action.stageUrl };
    case "stage-opened":
      return endNotice(state, "stage-closed");
    case "tick": {
      const started = state.presenting.startedAtMs;
      return {
        ...state,
        presenting: {
          ...state.presenting,
          elapsedMs: started === null ? 0 : action.nowMs - started,
        },
      };
    }
    default:
      return state;
  }
}
