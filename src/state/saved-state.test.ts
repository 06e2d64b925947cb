import { describe, expect, it, vi } from "vitest";
import { emptyLocalState } from "@halvex/shared/domain";
import { item, manifest } from "@halvex/shared/fixtures.test-util";
import { deferred, makeEngine, until } from "./engine.test-util";
import { selectMirrorProgress, selectRows, emptyFilters } from "./queries";
import { parseSavedState, SavedDocumentWriter, STORAGE_VERSION, WRITE_PACE } from "./saved-state";

const BLOB = {
  itemId: "a",
  versionId: "a-v2",
  artifactId: "a-p",
  handle: "/blobs/a",
  sizeBytes: 10,
  checksumSha256: "ab",
  mime: "video/mp4",
  filename: "a.mp4",
  verifiedAt: "1",
};
const READY = { versionId: "a-v2", state: "ready", path: "/blobs/a" };

function doc(over: Record<string, unknown>): string {
  return JSON.stringify({ version: STORAGE_VERSION, ...over });
}

describe("a damaged saved document", () => {
  it.each([
    ["a null version entry", { local: { versions: { a: READY, b: null } } }],
    [
      "a version in an unknown state",
      { local: { versions: { a: READY, b: { versionId: "x", state: "lost" } } } },
    ],
    ["a version entry that is a list", { local: { versions: { a: READY, b: [1] } } }],
    [
      "a version without its identifier",
      { local: { versions: { a: READY, b: { state: "ready" } } } },
    ],
  ])("drops %s and keeps the rest", (_name, over) => {
    const saved = parseSavedState(doc({ blobs: { a: BLOB }, ...over }));
    expect(saved.local.versions).toEqual({ a: READY });
    expect(saved.blobs).toEqual({ a: BLOB });
  });

  it("drops bad blobs, run-of-show entries and pins, and reads wrong-typed members as empty", () => {
    const saved = parseSavedState(
      doc({
        local: {
          catalogContentHash: 7,
          catalogRevision: "3",
          versions: "many",
          pinned: ["a", null, 3],
          lastSyncAt: {},
        },
        blobs: {
          a: BLOB,
          b: null,
          c: { ...BLOB, itemId: "c", handle: 12 },
          d: { ...BLOB, itemId: "not-d" },
          e: "text",
        },
        planned: ["a", null, { id: "b" }, "b"],
        telemetry: { pending: "none" },
      }),
    );
    expect(saved.local).toEqual({
      catalogContentHash: null,
      catalogRevision: 0,
      versions: {},
      pinned: ["a"],
      lastSyncAt: null,
    });
    expect(saved.blobs).toEqual({ a: BLOB });
    expect(saved.planned).toEqual(["a", "b"]);
    expect(saved.telemetry).toBeNull();
    expect(parseSavedState(doc({ local: null, blobs: [BLOB], planned: "a" }))).toMatchObject({
      blobs: {},
      planned: [],
    });
  });

  it("no longer stops the window: it reaches the library with the good records kept", async () => {
    const h = makeEngine();
    h.platform.signedIn();
    h.platform.saved = doc({
      local: { versions: { a: READY, b: null, c: { state: 7 } } },
      blobs: { a: BLOB, b: null },
      planned: ["a", null],
    });
    h.server.manifest = manifest([item("a"), item("b")]);
    h.engine.start();
    await until(
      () => h.engine.getState().status === "ready" && h.engine.getState().sync.passes > 0,
    );
    const state = h.engine.getState();
    expect(state.planned).toEqual(["a"]);
    expect(selectMirrorProgress(state).done).toBe(true);
    expect(
      selectRows(state, emptyFilters())
        .map((row) => row.item.itemId)
        .sort(),
    ).toEqual(["a", "b"]);
  });
});

describe("saved-document writes", () => {
  function document(planned: string[]) {
    return {
      version: STORAGE_VERSION,
      local: emptyLocalState(),
      blobs: {},
      planned,
      telemetry: { pending: [], droppedCount: 0 },
    };
  }

  it("keep one write in flight and one more carrying the latest document, each caller answered", async () => {
    const gate = deferred<void>();
    const written: string[][] = [];
    const writer = new SavedDocumentWriter(async (text) => {
      written.push(JSON.parse(text).planned);
      if (written.length === 1) await gate.promise;
    });
    const first = writer.save(document(["a"]), false);
    const waiting = [2, 3, 4].map((n) => writer.save(document(["a", String(n)]), false));
    expect(written).toEqual([["a"]]);
    gate.resolve();
    await Promise.all([first, ...waiting]);
    expect(written).toEqual([["a"], ["a", "4"]]);
  });

  it("report a failed write to the callers it carried, and the next write repairs it", async () => {
    let fail = true;
    const writer = new SavedDocumentWriter(async () => {
      if (fail) throw "database error: disk full";
    });
    await expect(writer.save(document([]))).rejects.toThrow(
      "Could not save the library on this laptop (database error: disk full).",
    );
    fail = false;
    await expect(writer.save(document(["a"]))).resolves.toBeUndefined();
  });

  it("pace unurgent writes by their cost, and an urgent write ends the wait", async () => {
    vi.useFakeTimers();
    try {
      let now = 0;
      const starts: number[] = [];
      const writer = new SavedDocumentWriter(
        async () => {
          starts.push(now);
          now += 10; // every write costs 10 ms
        },
        () => now,
      );
      await writer.save(document(["a"]), false);
      const paced = writer.save(document(["b"]), false);
      writer.save(document(["c"]), false).catch(() => undefined);
      await vi.advanceTimersByTimeAsync(0);
      // The second write waits 9 times the first one's cost.
      expect(starts).toEqual([0]);
      await vi.advanceTimersByTimeAsync(10 * WRITE_PACE - 1);
      expect(starts).toEqual([0]);
      await vi.advanceTimersByTimeAsync(1);
      await paced;
      expect(starts).toEqual([0, 10]);

      writer.save(document(["d"]), false).catch(() => undefined);
      await vi.advanceTimersByTimeAsync(5);
      await writer.save(document(["e"]));
      expect(starts).toEqual([0, 10, 20]);
    } finally {
      vi.useRealTimers();
    }
  });
});
