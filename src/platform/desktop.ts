// The platform inside the desktop host: every operation is one host command, one event, or the
// mapping of a file path to an asset-protocol address. It holds no logic of its own.
import { messageOf } from "@halvex/shared/values";
import { SHORTCUTS } from "./shortcuts";
import { GLOBAL_SHORTCUT_EVENT, hostBridge, type HostBridge } from "./host-bridge";
import type {
  DownloadOutcome,
  DownloadProgress,
  DownloadProgressEvent,
  DownloadRequest,
  HostDownloadRequest,
  LocalPurge,
  Platform,
  PlatformCapabilities,
  ShortcutAction,
  ShortcutBinding,
  ShortcutRefusal,
  StageCloseOutcome,
  StageLossCause,
  StagePlayback,
  StageState,
  StageWindowInfo,
  StoredBlob,
} from "./types";

export const CAPABILITIES: PlatformCapabilities = Object.freeze({
  multiWindow: true,
  globalShortcuts: true,
  resumableDownloads: true,
  nativeFileStorage: true,
  nativePlayback: true,
  openExternal: false,
});

export const SHORTCUT_LABELS: Readonly<Record<ShortcutAction, string>> = {
  nextItem: "⌘/Ctrl →",
  previousItem: "⌘/Ctrl ←",
  blankScreen: "⌘/Ctrl B",
};

/** The host's blob record: exactly the fields of `StoredBlob`, passed on unchanged. */
export type NativeBlob = StoredBlob;

const STAGE_STATE_EVENT = "stage-state";
const STAGE_REQUEST_EVENT = "stage-request";
const STAGE_PLAYBACK_EVENT = "stage-playback";
const DOWNLOAD_PROGRESS_EVENT = "download-progress";
const STAGE_LOST_EVENT = "stage-lost";

type ProgressListener = (key: string, progress: DownloadProgress) => void;

interface ShortcutEventPayload {
  shortcut?: unknown;
  state?: unknown;
}

export function isDesktopRuntime(): boolean {
  return hostBridge() !== undefined;
}

function stageQueryPresent(): boolean {
  if (typeof window === "undefined") return false;
  return new URLSearchParams(window.location.search).has("stage");
}

export class DesktopPlatform implements Platform {
  readonly kind = "desktop" as const;
  readonly capabilities = CAPABILITIES;

  private readonly stageHandlers = new Set<(state: StageState) => void>();
  private readonly stageRequestHandlers = new Set<() => void>();
  private readonly stageLostHandlers = new Set<(cause: StageLossCause) => void>();
  private readonly playbackHandlers = new Set<(playback: StagePlayback) => void>();
  private readonly progressListeners = new Set<ProgressListener>();
  private readonly removers: Array<() => void> = [];
  private registered: string[] = [];
  private shortcutUnlisten: (() => void) | null = null;
  private shortcutActions = new Map<string, ShortcutAction>();
  private shortcutHandler: ((action: ShortcutAction) => void) | null = null;

  constructor(private readonly bridgeSource: () => HostBridge | undefined = hostBridge) {}

  private bridge(): HostBridge {
    const bridge = this.bridgeSource();
    if (!bridge) throw "the desktop host's bridge is not available";
    return bridge;
  }

  private async invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
    return (await this.bridge().invoke(command, args)) as T;
  }

  async init(): Promise<void> {
    const bridge = this.bridge();
    this.removers.push(
      await bridge.listen(STAGE_STATE_EVENT, (payload) => {
        for (const handler of [...this.stageHandlers]) handler(payload as StageState);
      }),
    );
    this.removers.push(
      await bridge.listen(DOWNLOAD_PROGRESS_EVENT, (payload) => {
        const { key, ...progress } = payload as DownloadProgressEvent;
        for (const listener of [...this.progressListeners]) listener(key, progress);
      }),
    );
    this.removers.push(
      await bridge.listen(STAGE_REQUEST_EVENT, () => {
        for (const handler of [...this.stageRequestHandlers]) handler();
      }),
    );
    this.removers.push(
      await bridge.listen(STAGE_LOST_EVENT, (payload) => {
        const cause = (payload as { cause?: unknown } | null)?.cause;
        if (cause !== "crashed" && cause !== "stopped" && cause !== "closed") return;
        for (const handler of [...this.stageLostHandlers]) handler(cause);
      }),
    );
    this.removers.push(
      await bridge.listen(STAGE_PLAYBACK_EVENT, (payload) => {
        for (const handler of [...this.playbackHandlers]) handler(payload as StagePlayback);
      }),
    );
    if (this.isStageWindow()) await bridge.emit(STAGE_REQUEST_EVENT);
  }

  /** Stops every listener `init` made. */
  dispose(): void {
    for (const remove of this.removers.splice(0)) remove();
  }

  async secureGet(key: string): Promise<string | null> {
    return (await this.invoke<string | null>("secret_get", { key })) ?? null;
  }

  async secureSet(key: string, value: string): Promise<void> {
    await this.invoke("secret_set", { key, value });
  }

  async secureDelete(key: string): Promise<void> {
    await this.invoke("secret_delete", { key });
  }

  async readLocalState(): Promise<string | null> {
    return (await this.invoke<string | null>("state_read")) ?? null;
  }

  async writeLocalState(json: string): Promise<void> {
    await this.invoke("state_write", { json });
  }

  sha256Hex(data: Uint8Array): Promise<string> {
    return this.invoke<string>("sha256_hex", { payload: { data: Array.from(data) } });
  }

  async downloadAndStore(
    req: DownloadRequest,
    onProgress: (progress: DownloadProgress) => void,
    signal?: AbortSignal,
  ): Promise<DownloadOutcome> {
    const key = `${req.itemId}:${req.versionId}`;
    // An abort that came before the call never fires its event: refuse as the host would.
    if (signal?.aborted) throw "download cancelled";
    const listener: ProgressListener = (eventKey, progress) => {
      if (eventKey === key) onProgress(progress);
    };
    this.progressListeners.add(listener);
    const onAbort = () => {
      void this.invoke("cancel_download", { key }).catch(() => undefined);
    };
    signal?.addEventListener("abort", onAbort, { once: true });
    const request: HostDownloadRequest = {
      key,
      itemId: req.itemId,
      versionId: req.versionId,
      artifactId: req.artifactId,
      url: req.url,
      thumbnailUrl: req.thumbnailUrl ?? null,
      totalBytes: req.totalBytes,
      checksumSha256: req.checksumSha256,
      mime: req.mime,
      filename: req.filename,
    };
    try {
      return await this.invoke<DownloadOutcome>("download_artifact", { request });
    } finally {
      this.progressListeners.delete(listener);
      signal?.removeEventListener("abort", onAbort);
    }
  }

  async resolveUrl(blob: StoredBlob): Promise<string> {
    return assetAddress(this.bridge(), blob.handle);
  }

  async deleteBlob(blob: StoredBlob): Promise<void> {
    await this.invoke("blob_delete", { handle: blob.handle });
  }

  listBlobs(): Promise<NativeBlob[]> {
    return this.invoke<NativeBlob[]>("blob_list");
  }

  purgeItemFiles(itemId: string): Promise<LocalPurge> {
    return this.invoke<LocalPurge>("blob_delete_item", { itemId });
  }

  async registerShortcuts(
    bindings: readonly ShortcutBinding[],
    handler: (action: ShortcutAction) => void,
  ): Promise<ShortcutRefusal[]> {
    await this.unregisterShortcuts();
    const actions = new Map<string, ShortcutAction>();
    if (!this.shortcutUnlisten) {
      // One listener for the plugin's key events; each press is matched to this instance's bindings.
      this.shortcutUnlisten = await this.bridge().listen(GLOBAL_SHORTCUT_EVENT, (payload) => {
        const { shortcut, state } = (payload ?? {}) as ShortcutEventPayload;
        if (state !== "Pressed" || typeof shortcut !== "string") return;
        const action = this.shortcutActions.get(shortcut);
        if (action) this.shortcutHandler?.(action);
      });
    }
    this.shortcutActions = actions;
    this.shortcutHandler = handler;
    // One by one: a binding another program holds must not cost the others.
    const refused: ShortcutRefusal[] = [];
    for (const binding of bindings) {
      try {
        await this.invoke("plugin:global-shortcut|register", { shortcuts: [binding.accelerator] });
      } catch (failure) {
        const reason = messageOf(failure);
        refused.push({ action: binding.action, accelerator: binding.accelerator, reason });
        continue;
      }
      actions.set(binding.accelerator, binding.action);
      this.registered.push(binding.accelerator);
    }
    return refused;
  }

  async unregisterShortcuts(): Promise<void> {
    if (this.registered.length === 0) return;
    this.registered = [];
    this.shortcutActions = new Map();
    this.shortcutHandler = null;
    await this.invoke("plugin:global-shortcut|unregister_all", {});
  }

  shortcutLabel(action: ShortcutAction): string {
    return SHORTCUT_LABELS[action];
  }

  isStageWindow(): boolean {
    if (typeof window !== "undefined" && window.__HALVEX_STAGE__ === true) return true;
    return stageQueryPresent();
  }

  async openStageWindow(): Promise<void> {
    await this.invoke("open_stage_window");
  }

  closeStageWindow(): Promise<StageCloseOutcome> {
    return this.invoke<StageCloseOutcome>("close_stage_window");
  }

  async setStageFullscreen(fullscreen: boolean): Promise<void> {
    await this.invoke("stage_set_fullscreen", { fullscreen });
  }

  windowReport(): Promise<StageWindowInfo[]> {
    return this.invoke<StageWindowInfo[]>("window_report");
  }

  async stageMounted(): Promise<void> {
    await this.invoke("stage_mounted");
  }

  async broadcastStage(state: StageState): Promise<void> {
    await this.bridge().emit(STAGE_STATE_EVENT, state);
  }

  onStageState(handler: (state: StageState) => void): () => void {
    const own = (state: StageState) => handler(state);
    this.stageHandlers.add(own);
    return () => this.stageHandlers.delete(own);
  }

  async requestStageState(): Promise<void> {
    await this.bridge().emit(STAGE_REQUEST_EVENT);
  }

  async openExternal(_url: string): Promise<void> {
    throw new Error(
      "Opening an address in the browser from the desktop app needs the framework's opener plugin, which this build does not include.",
    );
  }

  onStageRequest(handler: () => void): () => void {
    const own = () => handler();
    this.stageRequestHandlers.add(own);
    return () => this.stageRequestHandlers.delete(own);
  }

  onStageLost(handler: (cause: StageLossCause) => void): () => void {
    const own = (cause: StageLossCause) => handler(cause);
    this.stageLostHandlers.add(own);
    return () => this.stageLostHandlers.delete(own);
  }

  pageRecovered(): boolean {
    return typeof window !== "undefined" && window.__HALVEX_RECOVERED__ === true;
  }

  async reportStagePlayback(playback: StagePlayback): Promise<void> {
    await this.bridge().emit(STAGE_PLAYBACK_EVENT, playback);
  }

  onStagePlayback(handler: (playback: StagePlayback) => void): () => void {
    const own = (playback: StagePlayback) => handler(playback);
    this.playbackHandlers.add(own);
    return () => this.playbackHandlers.delete(own);
  }
}

/** The asset-protocol address of a file on disk: the bridge's own mapping. */
export function assetAddress(bridge: HostBridge, path: string): string {
  if (bridge.assetUrl) return bridge.assetUrl(path);
  throw "the desktop host does not map files to addresses";
}

export function createDesktopPlatform(bridge?: () => HostBridge | undefined): DesktopPlatform {
  return new DesktopPlatform(bridge);
}
