// The platform in a plain browser tab: bytes in the indexed database, the saved state in the local
// store, the Stage as a pop-up, the two windows talking over a broadcast channel. It is the
// development and verification road, and says plainly what a browser cannot give.
import { verifyChecksum } from "@halvex/shared/sync";
import { opensInTab } from "./external";
import type {
  DownloadOutcome,
  DownloadProgress,
  DownloadRequest,
  LocalPurge,
  Platform,
  PlatformCapabilities,
  ShortcutAction,
  ShortcutBinding,
  ShortcutRefusal,
  StageCloseOutcome,
  StagePlayback,
  StageState,
  StageWindowInfo,
  StoredBlob,
} from "./types";
import { escapeIdentifier, unescapeIdentifier } from "./identifiers";
import { emptyStageState } from "./types";

export const STATE_KEY = "halvex.presenter.state";
export const SECRET_PREFIX = "halvex.presenter.secret.";
export const IDB_NAME = "halvex-presenter";
export const IDB_STORE = "blobs";
export const THUMBNAIL_STORE = "thumbnails";
export const STAGE_CHANNEL = "halvex-stage";
const STAGE_WINDOW_NAME = "halvex-stage";
const THUMB_SUFFIX = ":thumb";

// Secrets are sealed with a key that never leaves the browser's crypto module: it is created
// non-extractable and kept, as a key object, in a database of its own.
export const SECRET_KEY_DB = "halvex-presenter-keys";
const SECRET_KEY_STORE = "keys";
const SECRET_KEY_ID = "secrets";
const SEALED_PREFIX = "aesgcm1:";

export const BASE_CAPABILITIES: PlatformCapabilities = Object.freeze({
  multiWindow: true,
  globalShortcuts: false,
  resumableDownloads: false,
  nativeFileStorage: false,
  nativePlayback: false,
  openExternal: true,
});

export const KEY_ALIASES: Readonly<Record<string, string>> = {
  ArrowRight: "Right",
  ArrowLeft: "Left",
  ArrowUp: "Up",
  ArrowDown: "Down",
  Escape: "Esc",
};

const SHORTCUT_LABELS: Readonly<Record<ShortcutAction, string>> = {
  nextItem: "Ctrl →",
  previousItem: "Ctrl ←",
  blankScreen: "Ctrl B",
};

const CHECKSUM_MISMATCH =
  "Checksum mismatch. The download was corrupted in transit and has been discarded rather than shown to a client.";
const POPUP_BLOCKED =
  "The browser blocked the stage window. Allow pop-ups for this app, then press Present again.";

type ChannelMessage =
  | { type: "state"; state: StageState }
  | { type: "request" }
  | { type: "playback"; playback: StagePlayback };

// A handle is the item, version and artifact identifiers joined by ":", each escaped.
export function blobHandle(itemId: string, versionId: string, artifactId: string): string {
  return [itemId, versionId, artifactId].map(escapeIdentifier).join(":");
}

/** The item identifier a blob or thumbnail key belongs to. */
export function itemOfKey(key: string): string {
  return unescapeIdentifier(key.split(":")[0] ?? "");
}

function errorText(error: unknown, fallback: string): Error {
  if (error instanceof Error) return error;
  if (error && typeof error === "object" && "message" in error) {
    return new Error(String((error as { message: unknown }).message));
  }
  return new Error(fallback);
}

function hex(bytes: ArrayBuffer): string {
  return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, "0")).join("");
}

function toBase64(bytes: Uint8Array): string {
  let text = "";
  for (const b of bytes) text += String.fromCharCode(b);
  return btoa(text);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

export interface WebPlatformOptions {
  storage?: Storage;
  indexedDB?: IDBFactory;
  fetch?: (input: string, init?: RequestInit) => Promise<Response>;
}

export class WebPlatform implements Platform {
  readonly kind = "web" as const;

  private readonly objectUrls = new Map<string, string>();
  private readonly stageListeners = new Set<(state: StageState) => void>();
  private readonly stageRequestListeners = new Set<() => void>();
  private readonly playbackListeners = new Set<(playback: StagePlayback) => void>();
  private shortcutHandler: ((action: ShortcutAction) => void) | null = null;
  private keydownBound = false;
  private stageWindow: Window | null = null;
  private stageBlocked = false;
  private channel: BroadcastChannel | null = null;
  private secretQueue: Promise<unknown> = Promise.resolve();
  private secretKey: Promise<CryptoKey> | null = null;

  private readonly storage: () => Storage;
  private readonly idb: () => IDBFactory;
  private readonly fetchImpl: (input: string, init?: RequestInit) => Promise<Response>;

  constructor(options: WebPlatformOptions = {}) {
    this.storage = () => options.storage ?? globalThis.localStorage;
    this.idb = () => options.indexedDB ?? globalThis.indexedDB;
    this.fetchImpl = options.fetch ?? ((input, init) => globalThis.fetch(input, init));
  }

  get capabilities(): PlatformCapabilities {
    return this.stageBlocked ? { ...BASE_CAPABILITIES, multiWindow: false } : BASE_CAPABILITIES;
  }

  async init(): Promise<void> {
    if (typeof BroadcastChannel === "undefined") return;
    this.channel = new BroadcastChannel(STAGE_CHANNEL);
    this.channel.onmessage = (event: MessageEvent) => {
      const message = event.data as Partial<ChannelMessage> | null;
      if (message?.type === "state" && message.state) {
        for (const listener of [...this.stageListeners]) listener(message.state);
      } else if (message?.type === "request") {
        for (const listener of [...this.stageRequestListeners]) listener();
      } else if (message?.type === "playback" && message.playback) {
        for (const listener of [...this.playbackListeners]) listener(message.playback);
      }
    };
    if (this.isStageWindow()) this.channel.postMessage({ type: "request" });
  }

  // ----- secrets: sealed with AES-GCM, one operation at a time so a later delete always wins

  private serialiseSecret<T>(work: () => Promise<T>): Promise<T> {
    const run = this.secretQueue.then(work, work);
    this.secretQueue = run.catch(() => undefined);
    return run;
  }

  private sealingKey(): Promise<CryptoKey> {
    if (!this.secretKey) {
      this.secretKey = this.loadOrCreateSealingKey();
      this.secretKey.catch(() => {
        this.secretKey = null;
      });
    }
    return this.secretKey;
  }

  private async loadOrCreateSealingKey(): Promise<CryptoKey> {
    const subtle = globalThis.crypto?.subtle;
    if (!subtle) {
      throw new Error(
        "This browser offers no Web Crypto on this address, so secrets cannot be kept safely. Open the app over https or on localhost.",
      );
    }
    const db = await openDb(this.idb(), SECRET_KEY_DB, [SECRET_KEY_STORE]);
    try {
      const existing = await storeGet<CryptoKey>(db, SECRET_KEY_STORE, SECRET_KEY_ID);
      if (existing) return existing;
      const created = await subtle.generateKey({ name: "AES-GCM", length: 256 }, false, [
        "encrypt",
        "decrypt",
      ]);
      // Another window of this origin may have made one meanwhile; the first stored key wins.
      return await new Promise<CryptoKey>((resolve, reject) => {
        const tx = db.transaction(SECRET_KEY_STORE, "readwrite");
        const store = tx.objectStore(SECRET_KEY_STORE);
        let chosen = created;
        const read = store.get(SECRET_KEY_ID);
        read.onsuccess = () => {
          if (read.result) chosen = read.result as CryptoKey;
          else store.put(created, SECRET_KEY_ID);
        };
        tx.oncomplete = () => resolve(chosen);
        tx.onerror = tx.onabort = () => reject(errorText(tx.error, "IndexedDB write failed"));
      });
    } finally {
      db.close();
    }
  }

  private async seal(value: string): Promise<string> {
    const key = await this.sealingKey();
    const iv = globalThis.crypto.getRandomValues(new Uint8Array(12));
    const sealed = await globalThis.crypto.subtle.encrypt(
      { name: "AES-GCM", iv },
      key,
      new TextEncoder().encode(value),
    );
    const out = new Uint8Array(iv.length + sealed.byteLength);
    out.set(iv);
    out.set(new Uint8Array(sealed), iv.length);
    return SEALED_PREFIX + toBase64(out);
  }

  /** A value that is not sealed with this origin's key (tampered, or the key is gone) reads as none. */
  private async unseal(stored: string): Promise<string | null> {
    if (!stored.startsWith(SEALED_PREFIX)) return null;
    const key = await this.sealingKey();
    try {
      const bytes = fromBase64(stored.slice(SEALED_PREFIX.length));
      const plain = await globalThis.crypto.subtle.decrypt(
        { name: "AES-GCM", iv: bytes.subarray(0, 12) },
        key,
        bytes.subarray(12),
      );
      return new TextDecoder().decode(plain);
    } catch {
      return null;
    }
  }

  secureGet(key: string): Promise<string | null> {
    return this.serialiseSecret(async () => {
      const stored = this.storage().getItem(SECRET_PREFIX + key);
      return stored === null ? null : this.unseal(stored);
    });
  }

  secureSet(key: string, value: string): Promise<void> {
    return this.serialiseSecret(async () => {
      this.storage().setItem(SECRET_PREFIX + key, await this.seal(value));
    });
  }

  secureDelete(key: string): Promise<void> {
    return this.serialiseSecret(async () => {
      this.storage().removeItem(SECRET_PREFIX + key);
    });
  }

  // ----- saved state

  async readLocalState(): Promise<string | null> {
    return this.storage().getItem(STATE_KEY);
  }

  async writeLocalState(json: string): Promise<void> {
    this.storage().setItem(STATE_KEY, json);
  }

  async sha256Hex(data: Uint8Array): Promise<string> {
    return hex(await globalThis.crypto.subtle.digest("SHA-256", data as Uint8Array<ArrayBuffer>));
  }

  // ----- files

  private async withDb<T>(work: (db: IDBDatabase) => Promise<T>): Promise<T> {
    const db = await openDb(this.idb(), IDB_NAME, [IDB_STORE, THUMBNAIL_STORE]);
    try {
      return await work(db);
    } finally {
      db.close();
    }
  }

  private idbPut(store: string, key: string, value: Blob): Promise<void> {
    return this.withDb((db) => storePut(db, store, key, value));
  }

  private idbGet(store: string, key: string): Promise<Blob | undefined> {
    return this.withDb((db) => storeGet<Blob>(db, store, key));
  }

  private idbKeys(store: string): Promise<string[]> {
    return this.withDb((db) => storeKeys(db, store));
  }

  private idbDelete(store: string, key: string): Promise<void> {
    return this.withDb((db) => storeDelete(db, store, key));
  }

  async downloadAndStore(
    req: DownloadRequest,
    onProgress: (progress: DownloadProgress) => void,
    signal?: AbortSignal,
  ): Promise<DownloadOutcome> {
    onProgress({ phase: "connecting", bytesDone: 0, totalBytes: req.totalBytes });
    const response = await this.fetchImpl(req.url, signal ? { signal } : {});
    if (!response.ok) {
      throw new Error(`Download failed: ${response.status} ${response.statusText}`);
    }
    if (!response.body) throw new Error("This browser cannot stream downloads");
    const reader = response.body.getReader();
    const chunks: Uint8Array[] = [];
    let received = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      chunks.push(value);
      received += value.byteLength;
      onProgress({ phase: "downloading", bytesDone: received, totalBytes: req.totalBytes });
    }
    const buffer = new Uint8Array(received);
    let offset = 0;
    for (const chunk of chunks) {
      buffer.set(chunk, offset);
      offset += chunk.byteLength;
    }
    onProgress({ phase: "verifying", bytesDone: received, totalBytes: received });
    const digest = await this.sha256Hex(buffer);
    if (!verifyChecksum(digest, req.checksumSha256)) throw new Error(CHECKSUM_MISMATCH);
    signal?.throwIfAborted();
    onProgress({ phase: "storing", bytesDone: received, totalBytes: received });
    const handle = blobHandle(req.itemId, req.versionId, req.artifactId);
    await this.idbPut(IDB_STORE, handle, new Blob([buffer], { type: req.mime }));

    let thumbnailHandle: string | null = null;
    if (req.thumbnailUrl) {
      try {
        const thumb = await this.fetchImpl(req.thumbnailUrl, signal ? { signal } : {});
        if (thumb.ok) {
          const bytes = await thumb.blob();
          const key = handle + THUMB_SUFFIX;
          await this.idbPut(THUMBNAIL_STORE, key, bytes);
          thumbnailHandle = key;
        }
      } catch {
        // A missing cover never fails a usable download.
      }
    }
    return {
      blob: {
        itemId: req.itemId,
        versionId: req.versionId,
        artifactId: req.artifactId,
        handle,
        sizeBytes: received,
        checksumSha256: req.checksumSha256,
        mime: req.mime,
        filename: req.filename,
        verifiedAt: new Date().toISOString(),
      },
      thumbnailHandle,
    };
  }

  async resolveUrl(blob: StoredBlob): Promise<string> {
    const made = this.objectUrls.get(blob.handle);
    if (made) return made;
    const bytes =
      (await this.idbGet(IDB_STORE, blob.handle)) ??
      (await this.idbGet(THUMBNAIL_STORE, blob.handle));
    if (!bytes) throw new Error(`No local copy of ${blob.filename}. Download it again.`);
    const address = URL.createObjectURL(bytes);
    this.objectUrls.set(blob.handle, address);
    return address;
  }

  private forgetAddress(key: string): void {
    const address = this.objectUrls.get(key);
    if (address === undefined) return;
    URL.revokeObjectURL(address);
    this.objectUrls.delete(key);
  }

  async deleteBlob(blob: StoredBlob): Promise<void> {
    const thumbKey = blob.handle + THUMB_SUFFIX;
    this.forgetAddress(blob.handle);
    this.forgetAddress(thumbKey);
    await this.idbDelete(IDB_STORE, blob.handle).catch(() => undefined);
    await this.idbDelete(THUMBNAIL_STORE, thumbKey).catch(() => undefined);
  }

  async listBlobs(): Promise<StoredBlob[]> {
    const keys = await this.idbKeys(IDB_STORE);
    const now = new Date().toISOString();
    return keys.map((handle) => {
      const [itemId = "", versionId = "", artifactId = ""] = handle
        .split(":")
        .map(unescapeIdentifier);
      return {
        itemId,
        versionId,
        artifactId,
        handle,
        sizeBytes: 0,
        checksumSha256: "",
        mime: "",
        filename: handle,
        verifiedAt: now,
      };
    });
  }

  async purgeItemFiles(itemId: string): Promise<LocalPurge> {
    const result: LocalPurge = { files: 0, bytes: 0, filesLeft: 0 };
    for (const store of [IDB_STORE, THUMBNAIL_STORE]) {
      const keys = await this.idbKeys(store).catch(() => [] as string[]);
      // Exactly this item's keys: the item part must equal the identifier, not merely begin with it.
      for (const key of keys.filter((k) => itemOfKey(k) === itemId)) {
        const bytes = await this.idbGet(store, key).catch(() => undefined);
        this.forgetAddress(key);
        try {
          await this.idbDelete(store, key);
          result.files += 1;
          result.bytes += bytes?.size ?? 0;
        } catch {
          result.filesLeft += 1;
        }
      }
    }
    return result;
  }

  // ----- shortcuts: only while the page has the focus

  async registerShortcuts(
    bindings: readonly ShortcutBinding[],
    handler: (action: ShortcutAction) => void,
  ): Promise<ShortcutRefusal[]> {
    this.shortcutHandler = handler;
    if (this.keydownBound || typeof window === "undefined") return [];
    this.keydownBound = true;
    const actions = new Map(bindings.map((b) => [b.accelerator, b.action] as const));
    window.addEventListener("keydown", (event) => {
      const action = actions.get(pressedCombination(event));
      if (action === undefined || !this.shortcutHandler) return;
      event.preventDefault();
      // One press, one action: a held key's repeats would flip the blanking back and forth.
      if (event.repeat) return;
      this.shortcutHandler(action);
    });
    return [];
  }

  async unregisterShortcuts(): Promise<void> {
    this.shortcutHandler = null;
  }

  shortcutLabel(action: ShortcutAction): string {
    return SHORTCUT_LABELS[action];
  }

  isStageWindow(): boolean {
    if (typeof window === "undefined") return false;
    return new URLSearchParams(window.location.search).has("stage");
  }

  // ----- the Stage pop-up

  async openStageWindow(): Promise<void> {
    if (this.stageWindow && !this.stageWindow.closed) {
      this.stageWindow.focus();
      return;
    }
    const width = Math.max(800, Math.round(window.screen?.availWidth || 1280));
    const height = Math.max(600, Math.round(window.screen?.availHeight || 720));
    const address = `${window.location.origin}${window.location.pathname}?stage=1`;
    const features = `popup=yes,width=${width},height=${height},left=0,top=0,menubar=no,toolbar=no,location=no,status=no`;
    const opened = window.open(address, STAGE_WINDOW_NAME, features);
    if (!opened) {
      this.stageBlocked = true;
      throw new Error(POPUP_BLOCKED);
    }
    this.stageWindow = opened;
  }

  async closeStageWindow(): Promise<StageCloseOutcome> {
    const existed = this.stageWindow !== null && !this.stageWindow.closed;
    this.stageWindow?.close();
    this.stageWindow = null;
    return { existed, labels: [] };
  }

  async setStageFullscreen(fullscreen: boolean): Promise<void> {
    try {
      if (fullscreen && !document.fullscreenElement) {
        await document.documentElement.requestFullscreen();
      } else if (!fullscreen && document.fullscreenElement) {
        await document.exitFullscreen();
      }
    } catch {
      // A pop-up may only go full screen from a gesture inside itself.
    }
  }

  async windowReport(): Promise<StageWindowInfo[]> {
    const stage = this.stageWindow;
    if (!stage || stage.closed) return [];
    let url = "";
    try {
      url = stage.location.href;
    } catch {
      url = "";
    }
    return [{ label: "stage", url, visible: true, title: "", mounted: null }];
  }

  async stageMounted(): Promise<void> {}

  async broadcastStage(state: StageState): Promise<void> {
    this.channel?.postMessage({ type: "state", state } satisfies ChannelMessage);
    for (const listener of [...this.stageListeners]) listener(state);
  }

  onStageState(handler: (state: StageState) => void): () => void {
    const own = (state: StageState) => handler(state);
    this.stageListeners.add(own);
    return () => this.stageListeners.delete(own);
  }

  async requestStageState(): Promise<void> {
    if (this.channel) {
      this.channel.postMessage({ type: "request" } satisfies ChannelMessage);
      return;
    }
    for (const listener of [...this.stageListeners]) listener(emptyStageState());
  }

  async openExternal(url: string): Promise<void> {
    // A deck can carry any address; only web pages are handed to a tab.
    if (!opensInTab(url)) throw new Error("Only web addresses open in a tab.");
    try {
      window.open(url, "_blank", "noopener,noreferrer");
    } catch {
      // A blocked tab is silent.
    }
  }

  onStageRequest(handler: () => void): () => void {
    const own = () => handler();
    this.stageRequestListeners.add(own);
    return () => this.stageRequestListeners.delete(own);
  }

  async reportStagePlayback(playback: StagePlayback): Promise<void> {
    this.channel?.postMessage({ type: "playback", playback } satisfies ChannelMessage);
    for (const listener of [...this.playbackListeners]) listener(playback);
  }

  onStagePlayback(handler: (playback: StagePlayback) => void): () => void {
    const own = (playback: StagePlayback) => handler(playback);
    this.playbackListeners.add(own);
    return () => this.playbackListeners.delete(own);
  }
}

/** The accelerator text of a key press: "CommandOrControl", "Alt", "Shift", then the key. */
export function pressedCombination(event: {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}): string {
  const parts: string[] = [];
  if (event.ctrlKey || event.metaKey) parts.push("CommandOrControl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  const key = event.key;
  parts.push(key.length === 1 ? key.toUpperCase() : (KEY_ALIASES[key] ?? key));
  return parts.join("+");
}

export function createWebPlatform(options?: WebPlatformOptions): WebPlatform {
  return new WebPlatform(options);
}

// ----- indexed database, one transaction per operation

function openDb(
  factory: IDBFactory,
  name: string,
  stores: readonly string[],
): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      if (!factory) throw new Error("IndexedDB unavailable");
      request = factory.open(name, 1);
    } catch (error) {
      reject(errorText(error, "IndexedDB unavailable"));
      return;
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      for (const store of stores) {
        if (!db.objectStoreNames.contains(store)) db.createObjectStore(store);
      }
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(errorText(request.error, "IndexedDB unavailable"));
    request.onblocked = () => reject(new Error("IndexedDB unavailable"));
  });
}

function runTransaction<T>(
  db: IDBDatabase,
  store: string,
  mode: IDBTransactionMode,
  failure: string,
  work: (store: IDBObjectStore) => IDBRequest,
): Promise<T> {
  return new Promise((resolve, reject) => {
    let tx: IDBTransaction;
    let request: IDBRequest;
    try {
      tx = db.transaction(store, mode);
      request = work(tx.objectStore(store));
    } catch (error) {
      reject(errorText(error, failure));
      return;
    }
    tx.oncomplete = () => resolve(request.result as T);
    tx.onerror = tx.onabort = () => reject(errorText(tx.error ?? request.error, failure));
  });
}

function storePut(db: IDBDatabase, store: string, key: string, value: unknown): Promise<void> {
  return runTransaction<unknown>(db, store, "readwrite", "IndexedDB write failed", (s) =>
    s.put(value, key),
  ).then(() => undefined);
}

function storeGet<T>(db: IDBDatabase, store: string, key: string): Promise<T | undefined> {
  return runTransaction<T | undefined>(db, store, "readonly", "IndexedDB read failed", (s) =>
    s.get(key),
  );
}

function storeKeys(db: IDBDatabase, store: string): Promise<string[]> {
  return runTransaction<IDBValidKey[]>(db, store, "readonly", "IndexedDB keys failed", (s) =>
    s.getAllKeys(),
  ).then((keys) => keys.map(String));
}

function storeDelete(db: IDBDatabase, store: string, key: string): Promise<void> {
  return runTransaction<unknown>(db, store, "readwrite", "IndexedDB delete failed", (s) =>
    s.delete(key),
  ).then(() => undefined);
}
