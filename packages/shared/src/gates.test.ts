import { describe, expect, it } from "vitest";
import { emptyLocalState } from "./domain";
import { item, local, manifest } from "./fixtures.test-util";
import {
  applyCatalogSync,
  assessLibraryHealth,
  evaluateBinaryGate,
  evaluateCatalogGate,
  resolvePlayability,
} from "./gates";

describe("catalogue gate", () => {
  it("a device that never applied a manifest, then after one apply", () => {
    const remote = manifest([]);
    const fresh = emptyLocalState();
    expect(evaluateCatalogGate(remote, fresh)).toEqual({
      synced: false,
      localContentHash: null,
      remoteContentHash: "hash-7",
      remoteRevision: 7,
      revisionsBehind: 7,
      reason: "no-local-catalog",
      message: "This device has no catalog yet. Syncing the portfolio before you can present.",
    });
    const applied = applyCatalogSync(fresh, remote, "2025-01-31T09:05:00.000Z");
    expect(applied).toEqual({
      ...fresh,
      catalogContentHash: "hash-7",
      catalogRevision: 7,
      lastSyncAt: "2025-01-31T09:05:00.000Z",
    });
    expect(evaluateCatalogGate(remote, applied)).toMatchObject({
      synced: true,
      revisionsBehind: 0,
      reason: "up-to-date",
      message: "Portfolio catalog is up to date.",
    });
  });

  it("the hash decides, never the revision; revisions behind never go negative", () => {
    const changed = evaluateCatalogGate(
      manifest([]),
      local({}, { catalogContentHash: "old", catalogRevision: 9 }),
    );
    expect(changed).toMatchObject({ synced: false, reason: "content-changed", revisionsBehind: 0 });
    expect(changed.message).toBe(
      "The portfolio has changed. Syncing the latest catalog before you can present.",
    );
    const sameHash = evaluateCatalogGate(manifest([], { revision: 12 }), local());
    expect(sameHash).toMatchObject({ synced: true, reason: "up-to-date", revisionsBehind: 5 });
  });

  it("stamps the sync time in UTC ISO form by default", () => {
    expect(applyCatalogSync(emptyLocalState(), manifest([])).lastSyncAt).toMatch(
      /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/,
    );
  });
});

describe("resolvePlayability", () => {
  const it1 = item("a");
  it.each([
    ["no entry", {}, "absent"],
    ["current and ready", { a: { versionId: "a-v2", state: "ready" } }, "ready"],
    ["current but stale", { a: { versionId: "a-v2", state: "stale" } }, "absent"],
    ["current but downloading", { a: { versionId: "a-v2", state: "downloading" } }, "absent"],
    ["older and failed", { a: { versionId: "a-v1", state: "failed" } }, "stale"],
    ["older and queued", { a: { versionId: "a-v1", state: "queued" } }, "stale"],
  ] as const)("%s → %s", (_label, versions, expected) => {
    expect(resolvePlayability(it1, local(versions as never))).toBe(expected);
  });

  it("an item that is not published is unpublished whatever is held", () => {
    const draft = item("a", { status: "draft" });
    expect(resolvePlayability(draft, local({ a: { versionId: "a-v2", state: "ready" } }))).toBe(
      "unpublished",
    );
  });

  it("an item identifier that names an Object member is absent", () => {
    expect(resolvePlayability(item("constructor"), local())).toBe("absent");
  });
});

describe("library health and the media gate", () => {
  it("an empty manifest: all zeros and a critical gate", () => {
    const health = assessLibraryHealth(manifest([]), local());
    expect(health).toEqual({
      totalCount: 0,
      ready: 0,
      stale: 0,
      absent: 0,
      playableCount: 0,
      outdatedCount: 0,
      staleItemIds: [],
      bytesRemaining: 0,
    });
    expect(evaluateBinaryGate(health)).toEqual({
      canPresent: false,
      severity: "critical",
      message: "No published items are available. An operator needs to publish portfolio items.",
      outdatedCount: 0,
    });
  });

  it("counts each playability, sums what is still owed and sorts stale ids by code unit", () => {
    const items = [
      item("b", { size: 10 }),
      item("Z", { size: 20 }),
      item("r", { size: 40 }),
      item("x", { size: 80 }),
      item("u", { status: "archived" }),
    ];
    const health = assessLibraryHealth(
      manifest(items),
      local({
        b: { versionId: "b-v1", state: "ready" },
        Z: { versionId: "Z-v1", state: "ready" },
        r: { versionId: "r-v2", state: "ready" },
      }),
    );
    expect(health).toEqual({
      totalCount: 5,
      ready: 1,
      stale: 2,
      absent: 1,
      playableCount: 3,
      outdatedCount: 2,
      staleItemIds: ["Z", "b"],
      bytesRemaining: 10 + 20 + 80 + 3000,
    });
  });

  const health = (over: Partial<ReturnType<typeof assessLibraryHealth>>) => ({
    ...assessLibraryHealth(manifest([]), local()),
    totalCount: 5,
    ...over,
  });

  it.each([
    [
      { absent: 5 },
      false,
      "critical",
      "Nothing has been downloaded to this device yet. Connect once to pull the portfolio.",
    ],
    [{ stale: 1, outdatedCount: 1, playableCount: 1 }, true, "warn", "1 item outdated · syncing"],
    [
      { stale: 2, outdatedCount: 2, playableCount: 2, absent: 3 },
      true,
      "warn",
      "2 items outdated · syncing",
    ],
    [{ ready: 2, playableCount: 2, absent: 3 }, true, "info", "3 items not downloaded yet"],
    [{ ready: 4, playableCount: 4, absent: 1 }, true, "info", "1 item not downloaded yet"],
    [{ ready: 5, playableCount: 5 }, true, "ok", "Library is fully up to date."],
  ])("%j → %s %s", (over, canPresent, severity, message) => {
    expect(evaluateBinaryGate(health(over))).toMatchObject({ canPresent, severity, message });
  });
});
