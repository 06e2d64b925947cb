// The front end's one interface to everything native, and the records that cross it. The host declares
// the same records with the same member names in the same order (tests/fixtures/host-records.json).
import type { ItemKind } from "@halvex/shared/domain";
import type { ShortcutAction, ShortcutBinding } from "./shortcuts";

export type { ShortcutAction, ShortcutBinding };

/** A binding the desktop would not take (another program holds it); the others still register. */
export interface ShortcutRefusal {
  action: ShortcutAction;
  accelerator: string;
  reason: string;
}

/** One stored artifact file on this device. */
export interface StoredBlob {
  itemId: string;
  versionId: string;
  artifactId: string;
  /** Opaque: a file path on the desktop, a store key in the browser. Never taken apart by callers. */
  handle: string;
  sizeBytes: number;
  checksumSha256: string;
  mime: string;
  filename: string;
  /** Seconds since 1970 as text on the desktop, ISO-8601 in the browser; copied, never parsed. */
  verifiedAt: string;
}

/** What the front end asks the platform to download. */
export interface DownloadRequest {
  itemId: string;
  versionId: string;
  artifactId: string;
  url: string;
  totalBytes: number;
  checksumSha256: string;
  mime: string;
  filename: string;
  thumbnailUrl?: string | null;
}

/** The host's form of a request: the argument "request" of `download_artifact`. */
export interface HostDownloadRequest {
  key: string;
  itemId: string;
  versionId: string;
  artifactId: string;
  url: string;
  thumbnailUrl: string | null;
  totalBytes: number;
  checksumSha256: string;
  mime: string;
  filename: string;
}

export interface DownloadOutcome {
  blob: StoredBlob;
  thumbnailHandle: string | null;
}

export const DOWNLOAD_PHASES = ["connecting", "downloading", "verifying", "storing"] as const;
export type DownloadPhase = (typeof DOWNLOAD_PHASES)[number];

export interface DownloadProgress {
  phase: DownloadPhase;
  bytesDone: number;
  totalBytes: number;
}

/** The payload of the event "download-progress". */
export interface DownloadProgressEvent {
  key: string;
  phase: DownloadPhase;
  bytesDone: number;
  totalBytes: number;
}

export interface LocalPurge {
  files: number;
  bytes: number;
  /** Files whose deletion failed; the caller keeps the item's records while this is above 0. */
  filesLeft: number;
}

export interface StageWindowInfo {
  label: string;
  url: string;
  visible: boolean;
  title: string;
  /** Null only from the browser, which cannot tell whether the pop-up's page loaded. */
  mounted: boolean | null;
}

export interface StageCloseOutcome {
  existed: boolean;
  labels: string[];
}

export interface StageState {
  blank: boolean;
  kind: ItemKind | null;
  itemId: string | null;
  title: string | null;
  url: string | null;
  mime: string | null;
  pageCount: number | null;
  /** 1-based. */
  deckPage: number;
  cueInMs: number | null;
  cueOutMs: number | null;
  stale: boolean;
  /**
   * When the representative moved to this item (milliseconds since the epoch, this machine's
   * clock): the Stage's wait for it counts from then, not from its arrival.
   */
  askedAtMs?: number;
}

/** What the Stage window says of the start of its video: the refusal it shows, or null once it plays. */
export interface StagePlayback {
  itemId: string | null;
  refusal: string | null;
}

export function emptyStageState(): StageState {
  return {
    blank: true,
    kind: null,
    itemId: null,
    title: null,
    url: null,
    mime: null,
    pageCount: null,
    deckPage: 1,
    cueInMs: null,
    cueOutMs: null,
    stale: false,
  };
}

/**
 * How the Stage window went away: its page crashed (and is loading again), crashed too often and
 * was not loaded again (the window stays, black), or the window was closed.
 */
export type StageLossCause = "crashed" | "stopped" | "closed";

export interface PlatformCapabilities {
  multiWindow: boolean;
  globalShortcuts: boolean;
  resumableDownloads: boolean;
  nativeFileStorage: boolean;
  nativePlayback: boolean;
  openExternal: boolean;
}

export type PlatformKind = "desktop" | "web";

/**
 * Every promise rejects with one sentence: an error object's message or, for a failed host command,
 * the host's text itself.
 */
export interface Platform {
  readonly kind: PlatformKind;
  readonly capabilities: PlatformCapabilities;
  init(): Promise<void>;
  secureGet(key: string): Promise<string | null>;
  secureSet(key: string, value: string): Promise<void>;
  secureDelete(key: string): Promise<void>;
  readLocalState(): Promise<string | null>;
  writeLocalState(json: string): Promise<void>;
  sha256Hex(data: Uint8Array): Promise<string>;
  downloadAndStore(
    req: DownloadRequest,
    onProgress: (progress: DownloadProgress) => void,
    signal?: AbortSignal,
  ): Promise<DownloadOutcome>;
  resolveUrl(blob: StoredBlob): Promise<string>;
  deleteBlob(blob: StoredBlob): Promise<void>;
  listBlobs(): Promise<StoredBlob[]>;
  purgeItemFiles(itemId: string): Promise<LocalPurge>;
  /** Registers each binding on its own; answers the ones that were refused. */
  registerShortcuts(
    bindings: readonly ShortcutBinding[],
    handler: (action: ShortcutAction) => void,
  ): Promise<ShortcutRefusal[]>;
  unregisterShortcuts(): Promise<void>;
  shortcutLabel(action: ShortcutAction): string;
  isStageWindow(): boolean;
  openStageWindow(): Promise<void>;
  closeStageWindow(): Promise<StageCloseOutcome>;
  setStageFullscreen(fullscreen: boolean): Promise<void>;
  windowReport(): Promise<StageWindowInfo[]>;
  stageMounted(): Promise<void>;
  broadcastStage(state: StageState): Promise<void>;
  onStageState(handler: (state: StageState) => void): () => void;
  requestStageState(): Promise<void>;
  openExternal(url: string): Promise<void>;
  onStageRequest(handler: () => void): () => void;
  /** Subscribes to the host's word that the Stage window was lost; only the desktop has one. */
  onStageLost?(handler: (cause: StageLossCause) => void): () => void;
  /** True in a page the host loaded again because the window's page before it crashed. */
  pageRecovered?(): boolean;
  reportStagePlayback(playback: StagePlayback): Promise<void>;
  onStagePlayback(handler: (playback: StagePlayback) => void): () => void;
}
