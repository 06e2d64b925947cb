import { describe, expect, it, vi } from "vitest";
import { SHORTCUTS, shortcutCaption } from "./shortcuts";
import { DesktopPlatform } from "./desktop";
import type { HostBridge } from "./host-bridge";
import { createPlatform } from "./index";
import type { DownloadProgress, DownloadRequest } from "./types";

/** A host that answers commands from a table and delivers emitted events to every listener. */
function fakeBridge(answer: (command: string, args?: Record<string, unknown>) => Promise<unknown>) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const invoked: Array<[string, Record<string, unknown> | undefined]> = [];
  const emitted: string[] = [];
  const bridge: HostBridge = {
    invoke: (command, args) => {
      invoked.push([command, args]);
      return answer(command, args);
    },
    listen: async (event, handler) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    emit: async (event, payload) => {
      emitted.push(event);
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    assetUrl: (path) => `asset://localhost/${encodeURIComponent(path)}`,
  };
  const count = (event: string) => listeners.get(event)?.size ?? 0;
  return { bridge, invoked, emitted, count, emit: bridge.emit };
}

const request: DownloadRequest = {
  itemId: "item",
  versionId: "v2",
  artifactId: "art",
  url: "https://srv/grant",
  totalBytes: 10,
  checksumSha256: "ab",
  mime: "video/mp4",
  filename: "a.mp4",
};

function pending() {
  let resolve!: (value: unknown) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<unknown>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("download through the host", () => {
  it("passes on only its own progress, and stops listening on every outcome", async () => {
    for (const outcome of ["resolve", "reject"] as const) {
      const transfer = pending();
      const host = fakeBridge(async (command) =>
        command === "download_artifact" ? transfer.promise : null,
      );
      const platform = new DesktopPlatform(() => host.bridge);
      await platform.init();
      const seen: DownloadProgress[] = [];
      const call = platform.downloadAndStore(request, (p) => seen.push(p)).catch((e: unknown) => e);
      const progress = { phase: "downloading", bytesDone: 4, totalBytes: 10 };
      await host.emit("download-progress", { key: "item:v1", ...progress });
      await host.emit("download-progress", { key: "other:v2", ...progress });
      await host.emit("download-progress", { key: "item:v2", ...progress });
      if (outcome === "resolve") transfer.resolve({ blob: {}, thumbnailHandle: null });
      else transfer.reject("checksum mismatch: expected ab, got cd");
      const settled = await call;
      await host.emit("download-progress", { key: "item:v2", ...progress, bytesDone: 10 });
      expect(seen).toEqual([progress]);
      if (outcome === "reject") expect(settled).toBe("checksum mismatch: expected ab, got cd");
      const sent = host.invoked.find(([c]) => c === "download_artifact")?.[1];
      expect(Object.keys(sent?.request as object)).toEqual([
        "key",
        "itemId",
        "versionId",
        "artifactId",
        "url",
        "thumbnailUrl",
        "totalBytes",
        "checksumSha256",
        "mime",
        "filename",
      ]);
      expect(sent?.request).toMatchObject({ key: "item:v2", thumbnailUrl: null });
    }
  });

  it("starts nothing when the signal was aborted before the call", async () => {
    const host = fakeBridge(async () => null);
    const controller = new AbortController();
    controller.abort();
    await expect(
      new DesktopPlatform(() => host.bridge).downloadAndStore(
        request,
        () => undefined,
        controller.signal,
      ),
    ).rejects.toBe("download cancelled");
    expect(host.invoked).toEqual([]);
  });

  it("sends one cancel with its key when aborted, and none after it settled", async () => {
    const transfer = pending();
    const host = fakeBridge(async (command) => {
      if (command === "cancel_download") transfer.reject("download cancelled");
      return command === "download_artifact" ? transfer.promise : null;
    });
    const platform = new DesktopPlatform(() => host.bridge);
    const controller = new AbortController();
    const call = platform.downloadAndStore(request, () => undefined, controller.signal);
    controller.abort();
    controller.abort();
    await expect(call).rejects.toBe("download cancelled");
    const cancels = host.invoked.filter(([c]) => c === "cancel_download");
    expect(cancels).toEqual([["cancel_download", { key: "item:v2" }]]);

    const done = new AbortController();
    const quick = fakeBridge(async () => ({ blob: {}, thumbnailHandle: null }));
    await new DesktopPlatform(() => quick.bridge).downloadAndStore(
      request,
      () => undefined,
      done.signal,
    );
    done.abort();
    expect(quick.invoked.filter(([c]) => c === "cancel_download")).toHaveLength(0);
  });
});

describe("stage messages and shortcuts", () => {
  it("delivers a broadcast to its own window, and a remover removes exactly its handler", async () => {
    const host = fakeBridge(async () => null);
    const platform = new DesktopPlatform(() => host.bridge);
    await platform.init();
    const a: unknown[] = [];
    const b: unknown[] = [];
    const removeA = platform.onStageState((s) => a.push(s));
    platform.onStageState((s) => b.push(s));
    removeA();
    removeA();
    await platform.broadcastStage({ blank: true } as never);
    expect([a.length, b.length]).toEqual([0, 1]);
    const playback: unknown[] = [];
    platform.onStagePlayback((p) => playback.push(p));
    await platform.reportStagePlayback({ itemId: "v", refusal: "Refused." });
    expect(playback).toEqual([{ itemId: "v", refusal: "Refused." }]);
    expect(host.invoked).toHaveLength(0);
    platform.dispose();
    expect(host.count("stage-state")).toBe(0);
    expect(host.count("stage-playback")).toBe(0);
  });

  it("passes on the host's word that the Stage window was lost, and only a cause it knows", async () => {
    const host = fakeBridge(async () => null);
    const platform = new DesktopPlatform(() => host.bridge);
    await platform.init();
    const causes: string[] = [];
    const remove = platform.onStageLost((cause) => causes.push(cause));
    await host.emit("stage-lost", { cause: "crashed" });
    await host.emit("stage-lost", { cause: "stopped" });
    await host.emit("stage-lost", { cause: "closed" });
    await host.emit("stage-lost", { cause: "eaten" });
    await host.emit("stage-lost", null);
    remove();
    await host.emit("stage-lost", { cause: "closed" });
    expect(causes).toEqual(["crashed", "stopped", "closed"]);
    platform.dispose();
    expect(host.count("stage-lost")).toBe(0);
  });

  it("registers the table in order and fires only on presses; a refused binding costs only itself", async () => {
    const host = fakeBridge(async () => null);
    const platform = new DesktopPlatform(() => host.bridge);
    const fired: string[] = [];
    await expect(
      platform.registerShortcuts(SHORTCUTS, (action) => fired.push(action)),
    ).resolves.toEqual([]);
    expect(host.invoked.map(([, args]) => args)).toEqual(
      SHORTCUTS.map((s) => ({ shortcuts: [s.accelerator] })),
    );
    await host.emit("global-shortcut", { shortcut: "CommandOrControl+Right", state: "Pressed" });
    await host.emit("global-shortcut", { shortcut: "CommandOrControl+Right", state: "Released" });
    expect(fired).toEqual(["nextItem"]);

    // Another program holds Ctrl+B: Next and Previous still register and fire.
    const partly = fakeBridge(async (command, args) => {
      const shortcuts = (args as { shortcuts?: string[] } | undefined)?.shortcuts;
      if (command.endsWith("|register") && shortcuts?.[0] === "CommandOrControl+B") {
        throw 'the shortcut "CommandOrControl+B" could not be registered: the window system refused it';
      }
      return null;
    });
    const third = new DesktopPlatform(() => partly.bridge);
    const pressed: string[] = [];
    await expect(third.registerShortcuts(SHORTCUTS, (a) => pressed.push(a))).resolves.toEqual([
      {
        action: "blankScreen",
        accelerator: "CommandOrControl+B",
        reason:
          'the shortcut "CommandOrControl+B" could not be registered: the window system refused it',
      },
    ]);
    await partly.emit("global-shortcut", { shortcut: "CommandOrControl+Left", state: "Pressed" });
    await partly.emit("global-shortcut", { shortcut: "CommandOrControl+B", state: "Pressed" });
    expect(pressed).toEqual(["previousItem"]);

    const taken = fakeBridge(async (command) => {
      if (command.endsWith("|register")) throw "shortcut already registered";
      return null;
    });
    const second = new DesktopPlatform(() => taken.bridge);
    const refused = await second.registerShortcuts(SHORTCUTS, () => undefined);
    expect(refused.map((r) => r.action)).toEqual(SHORTCUTS.map((s) => s.action));
    await second.unregisterShortcuts();
    expect(taken.invoked.filter(([c]) => c.endsWith("unregister_all"))).toHaveLength(0);
  });

  it("maps a file path to an asset address and refuses to open a browser", async () => {
    const host = fakeBridge(async () => null);
    const platform = new DesktopPlatform(() => host.bridge);
    const url = await platform.resolveUrl({ handle: "C:\\blobs\\a b.bin" } as never);
    expect(url).toBe("asset://localhost/C%3A%5Cblobs%5Ca%20b.bin");
    await expect(platform.openExternal("https://x")).rejects.toThrow();
  });
});

describe("choosing the platform", () => {
  it("runs the browser platform in a tab and the desktop one inside the host", async () => {
    expect(createPlatform().kind).toBe("web");
    const host = fakeBridge(async () => null);
    vi.stubGlobal("window", { __HALVEX_IPC__: host.bridge, location: { search: "?stage" } });
    try {
      const platform = createPlatform();
      expect(platform.kind).toBe("desktop");
      expect(platform.isStageWindow()).toBe(true);
      await platform.init();
      expect(host.emitted).toEqual(["stage-request"]);
    } finally {
      vi.unstubAllGlobals();
    }
    expect(SHORTCUTS.map(shortcutCaption)).toEqual(["Blank", "Next", "Previous"]);
  });
});
