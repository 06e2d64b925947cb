// A fake platform and a fake library server for the store's tests.
import { vi } from "vitest";
import type { CatalogManifest } from "@halvex/shared/domain";
import { emptyAddedFacets } from "@halvex/shared/vocab";
import type { SessionDevice, SessionUser } from "../api/client";
import type {
  DownloadOutcome,
  DownloadProgress,
  DownloadRequest,
  LocalPurge,
  Platform,
  ShortcutAction,
  ShortcutBinding,
  ShortcutRefusal,
  StageCloseOutcome,
  StagePlayback,
  StageState,
  StageWindowInfo,
  StoredBlob,
} from "../platform/types";
import { PresenterEngine } from "./engine";

export const USER: SessionUser = {
  id: "u1",
  name: "Rita Rep",
  email: "rita@example.com",
  role: "rep",
  mustChangePassword: false,
};
export const DEVICE: SessionDevice = { id: "d1", name: "Windows desktop", platform: "windows" };

export function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function blobFor(req: Pick<DownloadRequest, "itemId" | "versionId" | "artifactId">) {
  return {
    itemId: req.itemId,
    versionId: req.versionId,
    artifactId: req.artifactId,
    handle: `/blobs/${req.itemId}-${req.versionId}-${req.artifactId}.bin`,
    sizeBytes: 100,
    checksumSha256: "ab".repeat(32),
    mime: "video/mp4",
    filename: `${req.artifactId}.bin`,
    verifiedAt: "1700000000",
  } satisfies StoredBlob;
}

export class FakePlatform implements Platform {
  readonly kind = "desktop" as const;
  readonly capabilities = {
    multiWindow: true,
    globalShortcuts: true,
    resumableDownloads: true,
    nativeFileStorage: true,
    nativePlayback: true,
    openExternal: false,
  };
  stage = false;
  secrets = new Map<string, string>();
  saved: string | null = null;
  writes: string[] = [];
  calls: string[] = [];
  failSecretDelete: string | null = null;
  failRead: string | null = null;
  failWrite: string | null = null;
  /** Per item: the purge answer, or a text to reject with. */
  purges = new Map<string, LocalPurge | string>();
  /** Runs each download; by default stores it at once. */
  download: (
    req: DownloadRequest,
    signal?: AbortSignal,
    onProgress?: (progress: DownloadProgress) => void,
  ) => Promise<DownloadOutcome> = async (req) => ({ blob: blobFor(req), thumbnailHandle: null });
  running = new Map<string, number>();
  maxConcurrentPerKey = 0;

  init = vi.fn(async () => {
    this.calls.push("init");
  });
  async secureGet(key: string) {
    this.calls.push(`secureGet ${key}`);
    return this.secrets.get(key) ?? null;
  }
  async secureSet(key: string, value: string) {
    this.calls.push(`secureSet ${key}`);
    this.secrets.set(key, value);
  }
  async secureDelete(key: string) {
    this.calls.push(`secureDelete ${key}`);
    if (this.failSecretDelete === key) throw "credential store error: locked";
    this.secrets.delete(key);
  }
  async readLocalState() {
    this.calls.push("readLocalState");
    if (this.failRead !== null) throw this.failRead;
    return this.saved;
  }
  async writeLocalState(json: string) {
    this.calls.push("writeLocalState");
    if (this.failWrite !== null) throw this.failWrite;
    this.saved = json;
    this.writes.push(json);
  }
  async sha256Hex() {
    return "";
  }
  async downloadAndStore(
    req: DownloadRequest,
    onProgress: (progress: DownloadProgress) => void,
    signal?: AbortSignal,
  ): Promise<DownloadOutcome> {
    const key = `${req.itemId}:${req.versionId}`;
    const now = (this.running.get(key) ?? 0) + 1;
    this.running.set(key, now);
    this.maxConcurrentPerKey = Math.max(this.maxConcurrentPerKey, now);
    try {
      onProgress({ phase: "connecting", bytesDone: 0, totalBytes: req.totalBytes });
      return await this.download(req, signal, onProgress);
    } finally {
      this.running.set(key, (this.running.get(key) ?? 1) - 1);
    }
  }
  async resolveUrl(blob: StoredBlob) {
    return `asset://${blob.handle}`;
  }
  async deleteBlob() {}
  async listBlobs() {
    return [];
  }
  async purgeItemFiles(itemId: string): Promise<LocalPurge> {
    this.calls.push(`purge ${itemId}`);
    const answer = this.purges.get(itemId) ?? { files: 1, bytes: 1024, filesLeft: 0 };
    if (typeof answer === "string") throw answer;
    return answer;
  }
  async registerShortcuts(
    _bindings: readonly ShortcutBinding[],
    _handler: (action: ShortcutAction) => void,
  ): Promise<ShortcutRefusal[]> {
    return [];
  }
  async unregisterShortcuts() {}
  shortcutLabel(_action: ShortcutAction): string {
    return "";
  }
  isStageWindow() {
    return this.stage;
  }
  async openStageWindow() {}
  async closeStageWindow(): Promise<StageCloseOutcome> {
    return { existed: false, labels: [] };
  }
  async setStageFullscreen(_fullscreen: boolean) {}
  async windowReport(): Promise<StageWindowInfo[]> {
    return [];
  }
  async stageMounted() {}
  async broadcastStage(_state: StageState) {}
  onStageState(_handler: (state: StageState) => void) {
    return () => undefined;
  }
  async requestStageState() {}
  async openExternal() {}
  onStageRequest(_handler: () => void) {
    return () => undefined;
  }
  async reportStagePlayback(_playback: StagePlayback) {}
  onStagePlayback(_handler: (playback: StagePlayback) => void) {
    return () => undefined;
  }

  /** A stored session: tokens, account and device. */
  signedIn(user: SessionUser = USER) {
    this.secrets.set("token.accessToken", "access-1");
    this.secrets.set("token.refreshToken", "refresh-1");
    this.secrets.set("pendingUser", JSON.stringify(user));
    this.secrets.set("pendingDevice", JSON.stringify(DEVICE));
    return this;
  }
}

export interface Route {
  status?: number;
  body?: unknown;
  /** Rejects like a connection failure. */
  network?: boolean;
  gate?: Promise<void>;
}

function json(status: number, body: unknown): Response {
  return new Response(body === undefined ? null : JSON.stringify(body), {
    status,
    headers: { "content-type": "application/json" },
  });
}

export class FakeServer {
  requests: string[] = [];
  manifest: CatalogManifest | null = null;
  manifestRoute: Route | null = null;
  refresh: Route = { body: { accessToken: "access-2", accessTokenExpiresIn: 900, user: USER } };
  login: Route = {
    body: {
      accessToken: "access-1",
      accessTokenExpiresIn: 900,
      refreshToken: "refresh-1",
      user: USER,
      device: DEVICE,
    },
  };
  password: Route = { body: { otherDevicesSignedOut: 0 } };
  offline = false;
  /** What the engine's fetch says when no answer comes: Chromium's words (WebKit's: "Load failed"). */
  noAnswer = "Failed to fetch";

  private async answer(route: Route): Promise<Response> {
    if (route.gate) await route.gate;
    if (route.network || this.offline) throw new TypeError(this.noAnswer);
    return json(route.status ?? 200, route.body);
  }

  fetch = async (input: string, init?: RequestInit): Promise<Response> => {
    const url = new URL(input);
    const method = init?.method ?? "GET";
    this.requests.push(`${method} ${url.pathname}`);
    if (this.offline) throw new TypeError(this.noAnswer);
    switch (url.pathname) {
      case "/api/auth/login":
        return this.answer(this.login);
      case "/api/auth/refresh":
        return this.answer(this.refresh);
      case "/api/auth/password":
        return this.answer(this.password);
      case "/api/sync/manifest":
        if (this.manifestRoute) return this.answer(this.manifestRoute);
        return this.manifest ? json(200, this.manifest) : json(500, { error: "no catalogue" });
      case "/api/facets":
        return json(200, { added: emptyAddedFacets() });
      case "/api/events":
        return json(200, { accepted: 0 });
    }
    const grant = /^\/api\/artifacts\/([^/]+)\/download$/.exec(url.pathname);
    if (grant) {
      const id = decodeURIComponent(grant[1]!);
      return json(200, {
        url: `https://storage.test/${id}`,
        artifactId: id,
        filename: `${id}.bin`,
        mime: "video/mp4",
        sizeBytes: 100,
        checksumSha256: "ab".repeat(32),
      });
    }
    if (url.host === "storage.test") return new Response(new Blob(["jpg"]));
    return json(404, { error: "not here" });
  };

  count(request: string): number {
    return this.requests.filter((r) => r === request).length;
  }
}

export interface Harness {
  engine: PresenterEngine;
  platform: FakePlatform;
  server: FakeServer;
}

export function makeEngine(
  platform = new FakePlatform(),
  server = new FakeServer(),
  extra: {
    sleep?: (ms: number) => Promise<void>;
    renderDeckCover?: (url: string) => Promise<string>;
    createObjectUrl?: (bytes: Blob) => string;
    revokeObjectUrl?: (url: string) => void;
  } = {},
): Harness {
  const engine = new PresenterEngine({
    platform,
    fetch: server.fetch,
    baseUrl: "http://server.test",
    createObjectUrl: extra.createObjectUrl ?? (() => "blob:cover"),
    revokeObjectUrl: extra.revokeObjectUrl ?? (() => undefined),
    windowTarget: undefined,
    userAgent: "Mozilla/5.0 (X11; Linux x86_64)",
    ...(extra.sleep ? { sleep: extra.sleep } : {}),
    renderDeckCover: extra.renderDeckCover ?? (() => Promise.reject(new Error("no canvas here"))),
  });
  return { engine, platform, server };
}

/** Lets every pending promise chain run (no timers). */
export async function settle(rounds = 30): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}

export async function until(check: () => boolean, rounds = 200): Promise<void> {
  for (let i = 0; i < rounds && !check(); i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  if (!check()) throw new Error("condition never held");
}
