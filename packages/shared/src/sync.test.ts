import { describe, expect, it } from "vitest";
import type { LocalLibraryState } from "./domain";
import { emptyLocalState } from "./domain";
import { item, local, manifest } from "./fixtures.test-util";
import { forgetRemoved, planRemovals, planSync, verifyChecksum, type RemovalTask } from "./sync";

const MB = 1024 * 1024;
const older = (id: string) => ({ versionId: `${id}-v1`, state: "ready" as const });
const current = (id: string) => ({ versionId: `${id}-v2`, state: "ready" as const });
const summary = (tasks: { itemId: string; reason: string; priority: number }[]) =>
  tasks.map((t) => `${t.itemId}:${t.reason}:${t.priority}`);

describe("planSync reasons and priorities", () => {
  it("an outdated item is priority 2 unless pinned by version or asked for", () => {
    const m = manifest([item("a")]);
    const held = { a: older("a") };
    expect(summary(planSync(m, local(held)).downloads)).toEqual(["a:outdated:2"]);
    expect(summary(planSync(m, local(held, { pinned: ["a-v2"] })).downloads)).toEqual([
      "a:pinned:1",
    ]);
    expect(summary(planSync(m, local(held), { prefetchItemIds: ["a"] }).downloads)).toEqual([
      "a:pinned:1",
    ]);
  });

  it("a retrying item asked for is retry at priority 1, after the pinned ones", () => {
    const m = manifest([item("r", { size: 1 }), item("p", { size: 500 }), item("m")]);
    const plan = planSync(m, local(), { prefetchItemIds: ["r", "p"], retryItemIds: ["r", "m"] });
    expect(summary(plan.downloads)).toEqual(["p:pinned:1", "r:retry:1", "m:retry:3"]);
  });

  it("orders outdated before missing, then smallest first, then title", () => {
    const m = manifest([
      item("big", { size: 10 * MB }),
      item("small", { size: 2 * MB }),
      item("old", { size: 500 * MB }),
      item("t2", { size: 2 * MB, title: "beta" }),
      item("t1", { size: 2 * MB, title: "Alpha" }),
    ]);
    const plan = planSync(m, local({ old: older("old") }));
    expect(plan.downloads.map((t) => t.itemId)).toEqual(["old", "t1", "t2", "small", "big"]);
  });

  it("skips ready and unpublished items and items whose presentation artifact is missing", () => {
    const m = manifest([
      item("ready"),
      item("gone", { status: "archived" }),
      item("broken", { presentationArtifactId: "nope" }),
    ]);
    const plan = planSync(m, local({ ready: current("ready") }));
    expect(plan.downloads).toEqual([]);
    expect(plan.actions).toEqual(["1 item still to download."]);
  });

  it("builds the task from the presentation artifact and its cover", () => {
    const [task] = planSync(manifest([item("a", { size: 5000 })]), local()).downloads;
    expect(task).toEqual({
      key: "a:a-v2",
      itemId: "a",
      versionId: "a-v2",
      artifactId: "a-p",
      thumbnailArtifactId: "a-t",
      title: "Title a",
      kind: "video",
      filename: "a-p.bin",
      mime: "video/mp4",
      sizeBytes: 5000,
      totalBytes: 6000,
      checksumSha256: "ab".repeat(32),
      priority: 3,
      reason: "missing",
    });
    const [bare] = planSync(manifest([item("b", { thumb: false })]), local()).downloads;
    expect(bare).toMatchObject({ thumbnailArtifactId: null, totalBytes: 100 });
  });
});

describe("planSync byte cap", () => {
  it("defers what does not fit and keeps walking for smaller tasks", () => {
    const m = manifest([
      item("a80", { size: 80 * MB, thumb: false }),
      item("a50", { size: 50 * MB, thumb: false }),
      item("a10", { size: 10 * MB, thumb: false }),
    ]);
    const plan = planSync(m, local(), { maxBytes: 100 * MB });
    expect(plan.downloads.map((t) => t.itemId)).toEqual(["a10", "a50"]);
    expect(plan.deferred.map((t) => t.itemId)).toEqual(["a80"]);
    expect(plan.downloadsBytes).toBe(60 * MB);
    expect(plan.deferredBytes).toBe(80 * MB);
    expect(plan.actions.at(-1)).toBe("Deferring 1 download until the current batch finishes.");
  });

  it("schedules a pinned task past the cap and defers everything after it", () => {
    const m = manifest([
      item("pin", { size: 5 * 1024 * MB, thumb: false }),
      item("x", { size: 1, thumb: false }),
      item("y", { size: 2, thumb: false }),
    ]);
    const plan = planSync(m, local(), { maxBytes: 1024 * MB, prefetchItemIds: ["pin"] });
    expect(plan.downloads.map((t) => t.itemId)).toEqual(["pin"]);
    expect(plan.deferred.map((t) => t.itemId)).toEqual(["x", "y"]);
    expect(plan.actions.at(-1)).toBe("Deferring 2 downloads until the current batch finishes.");
  });
});

describe("planSync actions", () => {
  it("a fully mirrored library", () => {
    const plan = planSync(manifest([item("a")]), local({ a: current("a") }));
    expect(plan.actions).toEqual(["Library is fully up to date and ready to present."]);
    expect(plan.binary.severity).toBe("ok");
  });

  it("a device with no catalogue yet lists the gate first, then the counts", () => {
    const plan = planSync(manifest([item("a"), item("b"), item("c")]), {
      ...emptyLocalState(),
      versions: { a: older("a") },
    });
    expect(plan.actions).toEqual([
      "This device has no catalog yet. Syncing the portfolio before you can present.",
      "Replacing 1 outdated item.",
      "2 items still to download.",
    ]);
  });
});

describe("planRemovals", () => {
  const removed = [
    { itemId: "rec", title: "Recorded", purgedAt: "2025-01-01T00:00:00Z" },
    { itemId: "none", title: "Never held", purgedAt: "2025-01-02T00:00:00Z" },
    { itemId: "held", title: "Held only", purgedAt: "2025-01-03T00:00:00Z" },
    { itemId: "show", title: "On screen", purgedAt: "2025-01-04T00:00:00Z" },
  ];
  const state = local(
    {
      rec: { versionId: "rec-v1", state: "ready" },
      show: { versionId: "show-v4", state: "ready" },
    },
    { pinned: ["rec-v1"] },
  );

  it("plans what is recorded or held, holds back what is on screen, in manifest order", () => {
    const plan = planRemovals(manifest([], { removed }), state, {
      heldItemIds: new Set(["held"]),
      deferItemIds: ["show"],
    });
    expect(plan.due).toEqual([
      { ...removed[0], versionId: "rec-v1", pinnedVersionId: "rec-v1" },
      { ...removed[2], versionId: null, pinnedVersionId: null },
    ]);
    expect(plan.deferred).toEqual([{ ...removed[3], versionId: "show-v4", pinnedVersionId: null }]);
    const next = planRemovals(manifest([], { removed }), state, { heldItemIds: ["held"] });
    expect(next.due.map((t) => t.itemId)).toEqual(["rec", "held", "show"]);
    expect(next.deferred).toEqual([]);
  });

  it("plans an item a download may have left a partial file of, recorded or not", () => {
    const plan = planRemovals(manifest([], { removed }), state, {
      partialItemIds: ["none", "rec"],
    });
    expect(plan.due).toEqual([
      { ...removed[0], versionId: "rec-v1", pinnedVersionId: "rec-v1" },
      { ...removed[1], versionId: null, pinnedVersionId: null },
      { ...removed[3], versionId: "show-v4", pinnedVersionId: null },
    ]);
  });

  it("reads a manifest without a removal list as having none", () => {
    const { removed: _drop, ...old } = manifest([], { removed });
    expect(planRemovals(old as never, state)).toEqual({ due: [], deferred: [] });
    expect(planRemovals({ ...old, removed: null } as never, state)).toEqual({
      due: [],
      deferred: [],
    });
  });
});

describe("forgetRemoved", () => {
  const state: LocalLibraryState = local(
    { a: current("a"), b: current("b") },
    { pinned: ["a-v2", "x", "a-v2", "x", "b-v2"] },
  );

  it("returns the very same state for an empty list", () => {
    expect(forgetRemoved(state, [])).toBe(state);
  });

  it("drops the records and pins of what was deleted and de-duplicates the rest", () => {
    const task: RemovalTask = {
      itemId: "a",
      title: "A",
      purgedAt: "2025-01-01T00:00:00Z",
      versionId: "a-v2",
      pinnedVersionId: "a-v2",
    };
    const after = forgetRemoved(state, [task]);
    expect(after.versions).toEqual({ b: current("b") });
    expect(after.pinned).toEqual(["x", "b-v2"]);
    expect(after.catalogContentHash).toBe(state.catalogContentHash);
    expect(state.versions.a).toBeDefined();
    expect(state.pinned).toHaveLength(5);
  });
});

describe("verifyChecksum", () => {
  it.each([
    ["  ABCDEF0123\n", "abcdef0123", true],
    ["abc", "abcd", false],
    ["abc", "abd", false],
    ["", "", true],
  ])("%j vs %j → %s", (actual, expected, result) => {
    expect(verifyChecksum(actual, expected)).toBe(result);
  });
});
