import { describe, expect, it } from "vitest";
import { item, manifest } from "@halvex/shared/fixtures.test-util";
import { makeEngine, until } from "./engine.test-util";
import { selectMirrorProgress, selectRows, emptyFilters } from "./queries";
import { parseSavedState, STORAGE_VERSION } from "./saved-state";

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
