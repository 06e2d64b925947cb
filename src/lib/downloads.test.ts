import { emptyLocalState, type LocalLibraryState } from "@halvex/shared/domain";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadGrant } from "../api/client";
import type { DownloadOutcome, DownloadProgress, DownloadRequest } from "../platform/types";
import { blob, item, manifest } from "../state/catalogue.fixture";
import {
  COMMIT_EVERY_MS,
  DownloadCoordinator,
  type DownloadCallbacks,
  type DownloadPlatform,
} from "./downloads";

interface Call {
  req: DownloadRequest;
  onProgress: (progress: DownloadProgress) => void;
  resolve: () => void;
  reject: (reason: unknown) => void;
}

/** A coordinator over a fake platform whose downloads finish when the test says so. */
function harness(itemCount: number, initial: LocalLibraryState = emptyLocalState()) {
  // Distinct sizes, so the plan's smallest-first order is i0, i1, i2, …
  const items = Array.from({ length: itemCount }, (_, i) =>
    item({ id: `i${i}`, sizeBytes: 1000 + i }),
  );
  const catalogue = manifest(items);
  let local = initial;
  let open = 0;
  let peak = 0;
  const log: string[] = [];
  const calls: Call[] = [];
  const platform: DownloadPlatform = {
    downloadAndStore: vi.fn(
      (req: DownloadRequest, onProgress: Call["onProgress"], signal?: AbortSignal) =>
        new Promise<DownloadOutcome>((resolve, reject) => {
          open += 1;
          peak = Math.max(peak, open);
          const settle = (): void => {
            open -= 1;
          };
          calls.push({
            req,
            onProgress,
            resolve: () => {
              settle();
              resolve({
                blob: blob(req.itemId, req.versionId, req.totalBytes),
                thumbnailHandle: req.thumbnailUrl ? `/blobs/${req.itemId}.thumb.jpg` : null,
              });
            },
            reject: (reason) => {
              settle();
              reject(reason);
            },
          });
          signal?.addEventListener("abort", () => {
            settle();
            reject("download cancelled");
          });
        }),
    ),
    resolveUrl: vi.fn(async (b) => `asset://${b.handle}`),
    deleteBlob: vi.fn(async () => undefined),
  };
  const byId = new Map(items.flatMap((i) => i.artifacts.map((a) => [a.id, a] as const)));
  const grant = vi.fn(async (artifactId: string): Promise<DownloadGrant> => {
    const a = byId.get(artifactId)!;
    return {
      url: `https://files/${artifactId}`,
      artifactId,
      filename: a.filename,
      mime: a.mime,
      sizeBytes: a.sizeBytes,
      checksumSha256: a.checksumSha256,
    };
  });
  const callbacks: DownloadCallbacks = {
    onQueued: (entry) => log.push(`queued ${entry.itemId}`),
    onProgress: (key, phase) => log.push(`${phase} ${key}`),
    onDone: (files) => {
      for (const f of files) log.push(`done ${f.key} ${f.thumbnailHandle} ${f.thumbnailUrl}`);
    },
    onFailed: (key, error) => log.push(`failed ${key}: ${error}`),
    onStateChanged: (next) => {
      local = next;
      log.push(`state ${Object.keys(next.versions).sort().join(",")}`);
    },
    currentLocal: () => local,
  };
  const coordinator = new DownloadCoordinator(platform, { getDownloadGrant: grant }, callbacks);
  return {
    coordinator,
    catalogue,
    platform,
    grant,
    calls,
    log,
    peak: () => peak,
    local: () => local,
    setLocal: (next: LocalLibraryState) => (local = next),
    sync: (options = {}) => coordinator.sync(catalogue, local, options),
  };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

describe("DownloadCoordinator", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("runs ten tasks three at a time and commits each artifact shortly after it finishes", async () => {
    const h = harness(10);
    const pass = h.sync();
    await flush();
    expect(h.calls).toHaveLength(3);
    h.calls[1]!.resolve();
    await flush();
    // The fourth task starts as soon as one of the first three is done.
    expect(h.calls.map((c) => c.req.itemId)).toEqual(["i0", "i1", "i2", "i3"]);
    expect(h.log.filter((line) => line.startsWith("state"))).toEqual([]);
    await vi.advanceTimersByTimeAsync(COMMIT_EVERY_MS);
    const done = h.log.indexOf("done i1:i1-v1 /blobs/i1.thumb.jpg asset:///blobs/i1.thumb.jpg");
    expect(h.log[done + 1]).toBe("state i1");
    expect(h.local().versions.i1).toEqual({
      versionId: "i1-v1",
      state: "ready",
      path: blob("i1", "i1-v1").handle,
      verifiedAt: "1767225600",
    });
    for (let i = 0; i < 10; i += 1) {
      h.calls.find((c) => c.req.itemId === `i${i}`)?.resolve();
      await flush();
    }
    const outcome = await pass;
    expect(h.peak()).toBe(3);
    expect(outcome).toMatchObject({ attempted: 10, done: 10, failed: 0, deferred: 0 });
    expect(outcome.bytesDownloaded).toBe(
      Array.from({ length: 10 }, (_, i) => 1000 + i).reduce((a, b) => a + b),
    );
    expect(Object.keys(h.local().versions)).toHaveLength(10);
  });

  it("gives up after three refused grants, pausing 400 ms and then 800 ms", async () => {
    const h = harness(1);
    h.grant.mockRejectedValue(new Error("Could not obtain a download link"));
    const pass = h.sync();
    await flush();
    expect(h.grant).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(399);
    expect(h.grant).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.grant).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(799);
    expect(h.grant).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.grant).toHaveBeenCalledTimes(3);
    expect(await pass).toMatchObject({ attempted: 1, done: 0, failed: 1 });
    expect(h.log).toEqual(["queued i0", "failed i0:i0-v1: Could not obtain a download link"]);
    expect(h.platform.downloadAndStore).not.toHaveBeenCalled();
  });

  it("retries a checksum failure and succeeds once, without a cover when its grant fails", async () => {
    const h = harness(1);
    const real = h.grant.getMockImplementation()!;
    h.grant.mockImplementation(async (id) => {
      if (id.endsWith("-thumb")) throw new Error("403");
      return { ...(await real(id)), sizeBytes: 0 };
    });
    const pass = h.sync();
    await flush();
    h.calls[0]!.onProgress({ phase: "verifying", bytesDone: 1000, totalBytes: 1000 });
    h.calls[0]!.reject("checksum mismatch: expected ab, got cd");
    await vi.advanceTimersByTimeAsync(400);
    expect(h.calls).toHaveLength(2);
    // A grant of size 0 falls back on the task's size; the failed cover grant sends no address.
    expect(h.calls[1]!.req).toMatchObject({ totalBytes: 1000, thumbnailUrl: null });
    h.calls[1]!.resolve();
    expect(await pass).toMatchObject({ done: 1, failed: 0 });
    expect(h.log).toEqual([
      "queued i0",
      "verifying i0:i0-v1",
      "done i0:i0-v1 null null",
      "state i0",
    ]);
  });

  it("stops during a pause on cancel, starts nothing more, and syncs normally afterwards", async () => {
    const h = harness(2);
    const pass = h.sync({ concurrency: 1 });
    await flush();
    h.calls[0]!.reject("network error: connection reset");
    await vi.advanceTimersByTimeAsync(100);
    h.coordinator.cancelAll();
    const outcome = await pass;
    expect(outcome).toMatchObject({ attempted: 2, done: 0, failed: 1 });
    expect(h.log).toEqual(["queued i0", "failed i0:i0-v1: network error: connection reset"]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.calls).toHaveLength(1);

    const again = h.sync();
    await flush();
    h.calls.slice(1).forEach((c) => c.resolve());
    expect(await again).toMatchObject({ attempted: 2, done: 2, failed: 0 });
  });

  it("aborts running downloads on cancel and reports them failed", async () => {
    const h = harness(4);
    const pass = h.sync();
    await flush();
    h.coordinator.cancelAll();
    expect(await pass).toMatchObject({ attempted: 4, done: 0, failed: 3 });
    expect(h.log.filter((l) => l.startsWith("failed"))).toHaveLength(3);
    expect(h.log.filter((l) => l.startsWith("failed"))[0]).toBe(
      "failed i0:i0-v1: download cancelled",
    );
  });

  it("keeps a cancelled pass stopped when a new pass starts before its download gives up", async () => {
    const h = harness(2);
    let giveUp!: (reason: unknown) => void;
    vi.mocked(h.platform.downloadAndStore).mockImplementationOnce(
      () => new Promise((_, reject) => (giveUp = reject)),
    );
    const first = h.sync({ concurrency: 1 });
    await flush();
    h.coordinator.cancelAll();
    const second = h.sync({ concurrency: 1 });
    await flush();
    // The host notices the cancel only now, while the new pass runs.
    giveUp("download cancelled");
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.platform.downloadAndStore).toHaveBeenCalledTimes(2);
    expect(await first).toMatchObject({ attempted: 2, done: 0, failed: 1 });
    h.calls[0]!.resolve();
    await flush();
    h.calls[1]!.resolve();
    expect(await second).toMatchObject({ attempted: 2, done: 2, failed: 0 });
  });

  it("does not start a download whose grant arrives after a cancel", async () => {
    const h = harness(1);
    let release!: () => void;
    const real = h.grant.getMockImplementation()!;
    h.grant.mockImplementationOnce(async (id) => {
      await new Promise<void>((resolve) => (release = resolve));
      return real(id);
    });
    const pass = h.sync();
    await flush();
    h.coordinator.cancelAll();
    release();
    expect(await pass).toMatchObject({ done: 0, failed: 1 });
    expect(h.platform.downloadAndStore).not.toHaveBeenCalled();
    expect(h.log).toEqual(["queued i0", "failed i0:i0-v1: download cancelled"]);
  });

  it("commits the artifacts that finish close together in one change, and the rest when the pass ends", async () => {
    const h = harness(5);
    const pass = h.sync();
    await flush();
    for (const id of ["i0", "i1", "i2"]) {
      h.calls.find((c) => c.req.itemId === id)!.resolve();
      await flush();
    }
    await vi.advanceTimersByTimeAsync(COMMIT_EVERY_MS);
    expect(h.log.filter((line) => line.startsWith("state"))).toEqual(["state i0,i1,i2"]);
    expect(h.log.filter((line) => line.startsWith("done"))).toHaveLength(3);
    h.calls.find((c) => c.req.itemId === "i3")!.resolve();
    h.calls.find((c) => c.req.itemId === "i4")!.resolve();
    // The pass answers with every record committed, without waiting for the timer.
    await pass;
    expect(h.log.filter((line) => line.startsWith("state"))).toEqual([
      "state i0,i1,i2",
      "state i0,i1,i2,i3,i4",
    ]);
  });

  it("never brings back a record the owner removed during the pass", async () => {
    const held = { versionId: "gone-v1", state: "ready" as const, path: "/blobs/gone.bin" };
    const h = harness(2, { ...emptyLocalState(), versions: { gone: held } });
    const pass = h.sync();
    await flush();
    h.calls[0]!.resolve();
    await vi.advanceTimersByTimeAsync(COMMIT_EVERY_MS);
    expect(Object.keys(h.local().versions).sort()).toEqual(["gone", "i0"]);
    // A catalogue apply purges "gone" while i1 is still downloading.
    const { gone: _purged, ...rest } = h.local().versions;
    h.setLocal({ ...h.local(), versions: rest, catalogContentHash: "hash-2" });
    h.calls[1]!.resolve();
    await pass;
    expect(Object.keys(h.local().versions).sort()).toEqual(["i0", "i1"]);
    expect(h.local().catalogContentHash).toBe("hash-2");
  });

  it("answers an empty plan at once without a callback", async () => {
    const h = harness(0);
    const outcome = await h.sync();
    expect(outcome).toEqual({
      attempted: 0,
      done: 0,
      failed: 0,
      deferred: 0,
      bytesDownloaded: 0,
      actions: ["This device has no catalog yet. Syncing the portfolio before you can present."],
      catalogSynced: false,
    });
    expect(h.log).toEqual([]);
  });

  it("evicts a stored artifact and forgets its record; a failed delete changes nothing", async () => {
    const local = {
      ...emptyLocalState(),
      versions: {
        a: { versionId: "v", state: "ready" as const },
        b: { versionId: "w", state: "ready" as const },
      },
    };
    const h = harness(0, local);
    // An artifact committed while the file was being deleted stays recorded.
    vi.mocked(h.platform.deleteBlob).mockImplementationOnce(async () => {
      h.setLocal({
        ...local,
        versions: { ...local.versions, c: { versionId: "x", state: "ready" } },
      });
    });
    const after = await h.coordinator.evict(blob("a", "v"), local);
    expect(Object.keys(after.versions)).toEqual(["b", "c"]);
    vi.mocked(h.platform.deleteBlob).mockRejectedValueOnce("database error: locked");
    await expect(h.coordinator.evict(blob("b", "w"), local)).rejects.toBe("database error: locked");
    expect(h.log).toEqual(["state b,c"]);
  });
});
