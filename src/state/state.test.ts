import { emptyLocalState } from "@halvex/shared/domain";
import { describe, expect, it } from "vitest";
import { blob, item, manifest } from "./catalogue.fixture";
import {
  initialState,
  mirrorKey,
  moveTo,
  moveWithin,
  reducer,
  type Action,
  type AppState,
  type SessionDevice,
  type SessionUser,
} from "./state";
import type { DownloadEntry } from "../lib/downloads";

const user: SessionUser = {
  id: "u1",
  name: "Rep",
  email: "rep@example.com",
  role: "rep",
  mustChangePassword: true,
};
const device: SessionDevice = { id: "d1", name: "Laptop", platform: "windows" };
const catalogue = manifest([item({ id: "a" })]);
const local = { ...emptyLocalState(), catalogContentHash: "h" };
const entry: DownloadEntry = {
  key: "a:v1",
  itemId: "a",
  title: "A",
  phase: "downloading",
  bytesDone: 10,
  totalBytes: 100,
};

/** A busy record: a session, a download, covers, a plan and a presentation under way. */
function busy(): AppState {
  return {
    ...initialState(),
    status: "ready",
    error: "old error",
    notice: "old notice",
    user,
    device,
    manifest: catalogue,
    local,
    blobs: { a: blob("a", "v0") },
    thumbnails: { "a:v1:art:thumb": "blob:a" },
    sync: { running: true, actions: ["x"], lastSyncedAt: "2026-01-01T00:00:00Z", passes: 3 },
    mirroredKey: "k",
    downloads: { [entry.key]: entry },
    selectedItemId: "a",
    planned: ["a", "b", "c"],
    presenting: {
      active: true,
      index: 1,
      queue: ["a", "b", "c"],
      blank: true,
      startedAtMs: 1000,
      elapsedMs: 500,
      slotStartedAtMs: 1200,
      deckPage: 4,
    },
    stageUrl: "asset://a",
    addedFacets: { sectors: ["space"], serviceLines: [], regions: [] },
  };
}

type Row = [
  name: string,
  from: () => AppState,
  action: Action,
  expected: Partial<AppState> | "same",
];

const rows: Row[] = [
  [
    "booting clears the error, keeps the notice",
    busy,
    { type: "booting" },
    {
      status: "booting",
      error: null,
      notice: "old notice",
    },
  ],
  [
    "signed-out keeps plan, mirror and covers, resets the rest",
    busy,
    { type: "signed-out", notice: "Bye" },
    {
      ...initialState(),
      status: "signed-out",
      notice: "Bye",
      error: null,
      planned: ["a", "b", "c"],
      local,
      blobs: { a: blob("a", "v0") },
      thumbnails: { "a:v1:art:thumb": "blob:a" },
    },
  ],
  [
    "signed-in without covers keeps them",
    busy,
    { type: "signed-in", user, device, manifest: catalogue, local: emptyLocalState(), blobs: {} },
    {
      status: "ready",
      error: null,
      notice: "old notice",
      local: emptyLocalState(),
      blobs: {},
      thumbnails: { "a:v1:art:thumb": "blob:a" },
    },
  ],
  [
    "signed-in with covers replaces them",
    busy,
    { type: "signed-in", user, device, manifest: catalogue, local, blobs: {}, thumbnails: {} },
    { status: "ready", error: null, local, blobs: {}, thumbnails: {} },
  ],
  [
    "pending-password drops the catalogue, keeps covers",
    busy,
    { type: "pending-password", user, device, local, blobs: {} },
    {
      status: "ready",
      error: null,
      manifest: null,
      blobs: {},
      thumbnails: { "a:v1:art:thumb": "blob:a" },
    },
  ],
  [
    "password-set clears the flag",
    busy,
    { type: "password-set" },
    {
      user: { ...user, mustChangePassword: false },
    },
  ],
  ["password-set without a user", initialState, { type: "password-set" }, "same"],
  ["mirrored", busy, { type: "mirrored", key: "k2" }, { mirroredKey: "k2" }],
  [
    "blobs without covers keeps them",
    busy,
    { type: "blobs", blobs: {} },
    {
      blobs: {},
      thumbnails: { "a:v1:art:thumb": "blob:a" },
    },
  ],
  [
    "sync-status running only keeps the rest",
    busy,
    { type: "sync-status", running: true },
    {
      sync: { running: true, actions: ["x"], lastSyncedAt: "2026-01-01T00:00:00Z", passes: 3 },
    },
  ],
  [
    "sync-status with null time keeps the old time",
    busy,
    {
      type: "sync-status",
      running: false,
      actions: ["y"],
      lastSyncedAt: null,
      passes: 4,
    },
    { sync: { running: false, actions: ["y"], lastSyncedAt: "2026-01-01T00:00:00Z", passes: 4 } },
  ],
  [
    "download-queued replaces a failed entry",
    () =>
      reducer(busy(), {
        type: "download-failed",
        key: "a:v1",
        error: "boom",
      }),
    { type: "download-queued", entry: { ...entry, phase: "queued", bytesDone: 0 } },
    {
      downloads: { "a:v1": { ...entry, phase: "queued", bytesDone: 0 } },
    },
  ],
  [
    "download-progress updates the entry",
    busy,
    {
      type: "download-progress",
      key: "a:v1",
      phase: "verifying",
      bytesDone: 100,
      totalBytes: 100,
    },
    { downloads: { "a:v1": { ...entry, phase: "verifying", bytesDone: 100 } } },
  ],
  [
    "download-progress without an entry",
    busy,
    {
      type: "download-progress",
      key: "zz",
      phase: "verifying",
      bytesDone: 1,
      totalBytes: 1,
    },
    "same",
  ],
  [
    "download-done stores the blob over the older version and the cover",
    busy,
    {
      type: "download-done",
      key: "a:v1",
      blob: blob("a", "v1"),
      thumbnailHandle: "/t.jpg",
      thumbnailUrl: "asset://t",
    },
    {
      downloads: {},
      blobs: { a: blob("a", "v1") },
      thumbnails: { "a:v1:art:thumb": "blob:a", "/t.jpg": "asset://t" },
    },
  ],
  [
    "download-done with a handle but no address leaves covers",
    initialState,
    {
      type: "download-done",
      key: "x:v",
      blob: blob("x", "v"),
      thumbnailHandle: "/t.jpg",
      thumbnailUrl: null,
    },
    { downloads: {}, blobs: { x: blob("x", "v") }, thumbnails: {} },
  ],
  [
    "download-failed marks the entry",
    busy,
    { type: "download-failed", key: "a:v1", error: "bad" },
    {
      downloads: { "a:v1": { ...entry, phase: "failed", error: "bad" } },
    },
  ],
  [
    "download-failed without an entry",
    busy,
    { type: "download-failed", key: "zz", error: "x" },
    "same",
  ],
  ["download-cleared", busy, { type: "download-cleared", key: "a:v1" }, { downloads: {} }],
  [
    "thumbnail already held",
    busy,
    { type: "thumbnail", key: "a:v1:art:thumb", url: "blob:a" },
    "same",
  ],
  [
    "thumbnail new address",
    busy,
    { type: "thumbnail", key: "a:v1:art:thumb", url: "blob:b" },
    {
      thumbnails: { "a:v1:art:thumb": "blob:b" },
    },
  ],
  ["select-item", busy, { type: "select-item", itemId: null }, { selectedItemId: null }],
  ["plan-add already planned", busy, { type: "plan-add", itemId: "b" }, "same"],
  ["plan-add appends", busy, { type: "plan-add", itemId: "d" }, { planned: ["a", "b", "c", "d"] }],
  [
    "plan-add-many adds only new ones, in order",
    busy,
    { type: "plan-add-many", itemIds: ["d", "a", "e", "d"] },
    { planned: ["a", "b", "c", "d", "e"] },
  ],
  ["plan-add-many adding nothing", busy, { type: "plan-add-many", itemIds: ["a", "c"] }, "same"],
  ["plan-remove", busy, { type: "plan-remove", itemId: "b" }, { planned: ["a", "c"] }],
  ["plan-move first entry up", busy, { type: "plan-move", itemId: "a", delta: -1 }, "same"],
  ["plan-move absent entry", busy, { type: "plan-move", itemId: "zz", delta: 1 }, "same"],
  [
    "plan-move down",
    busy,
    { type: "plan-move", itemId: "a", delta: 2 },
    { planned: ["b", "c", "a"] },
  ],
  ["plan-move-to its own place", busy, { type: "plan-move-to", itemId: "c", index: 7 }, "same"],
  [
    "plan-move-to the front",
    busy,
    { type: "plan-move-to", itemId: "c", index: -4 },
    {
      planned: ["c", "a", "b"],
    },
  ],
  [
    "plan-set copies duplicates",
    busy,
    { type: "plan-set", itemIds: ["x", "x"] },
    {
      planned: ["x", "x"],
    },
  ],
  ["plan-clear empty", initialState, { type: "plan-clear" }, "same"],
  ["plan-clear", busy, { type: "plan-clear" }, { planned: [] }],
  ["notice null clears", busy, { type: "notice", notice: null }, { notice: null }],
  [
    "a notice true while the Stage window stays closed",
    busy,
    { type: "notice", notice: "closed", lasts: "stage-closed" },
    { notice: "closed", noticeLasts: "stage-closed" },
  ],
  ["error", busy, { type: "error", error: "e" }, { error: "e" }],
  [
    "present-start does not clamp",
    busy,
    {
      type: "present-start",
      queue: ["x"],
      index: 5,
      stageUrl: "asset://x",
      nowMs: 9000,
    },
    {
      stageUrl: "asset://x",
      presenting: {
        active: true,
        index: 5,
        queue: ["x"],
        blank: false,
        startedAtMs: 9000,
        elapsedMs: 0,
        slotStartedAtMs: 9000,
        deckPage: 1,
      },
    },
  ],
  [
    "present-start of a presentation taken up again keeps its clock",
    busy,
    {
      type: "present-start",
      queue: ["x"],
      index: 0,
      stageUrl: "asset://x",
      nowMs: 9000,
      startedAtMs: 1000,
    },
    {
      stageUrl: "asset://x",
      presenting: {
        active: true,
        index: 0,
        queue: ["x"],
        blank: false,
        startedAtMs: 1000,
        elapsedMs: 8000,
        slotStartedAtMs: 9000,
        deckPage: 1,
      },
    },
  ],
  [
    "present-goto past the end lands on the last",
    busy,
    {
      type: "present-goto",
      index: 9,
      stageUrl: "asset://c",
      nowMs: 5000,
    },
    {
      stageUrl: "asset://c",
      presenting: { ...busy().presenting, index: 2, slotStartedAtMs: 5000, deckPage: 1 },
    },
  ],
  [
    "present-goto negative lands on 0",
    busy,
    {
      type: "present-goto",
      index: -3,
      stageUrl: null,
      nowMs: 5000,
    },
    {
      stageUrl: null,
      presenting: { ...busy().presenting, index: 0, slotStartedAtMs: 5000, deckPage: 1 },
    },
  ],
  [
    "present-goto on an empty queue",
    initialState,
    {
      type: "present-goto",
      index: 3,
      stageUrl: null,
      nowMs: 1,
    },
    { presenting: { ...initialState().presenting, index: 0, slotStartedAtMs: 1 } },
  ],
  [
    "present-blank",
    busy,
    { type: "present-blank", blank: false },
    {
      presenting: { ...busy().presenting, blank: false },
    },
  ],
  [
    "present-deck-page below 1",
    busy,
    { type: "present-deck-page", page: -2 },
    {
      presenting: { ...busy().presenting, deckPage: 1 },
    },
  ],
  [
    "present-stop keeps queue, index, times and page",
    busy,
    { type: "present-stop" },
    {
      stageUrl: null,
      presenting: { ...busy().presenting, active: false, blank: false, slotStartedAtMs: null },
    },
  ],
  ["stage-url", busy, { type: "stage-url", stageUrl: null }, { stageUrl: null }],
  [
    "tick",
    busy,
    { type: "tick", nowMs: 4000 },
    {
      presenting: { ...busy().presenting, elapsedMs: 3000 },
    },
  ],
  [
    "tick without a start",
    initialState,
    { type: "tick", nowMs: 4000 },
    {
      presenting: initialState().presenting,
    },
  ],
  [
    "facets",
    busy,
    { type: "facets", added: { sectors: [], serviceLines: ["x"], regions: [] } },
    {
      addedFacets: { sectors: [], serviceLines: ["x"], regions: [] },
    },
  ],
  ["unknown action", busy, { type: "no-such-action" } as unknown as Action, "same"],
];

describe("reducer", () => {
  it.each(rows)("%s", (_name, from, action, expected) => {
    const before = from();
    const snapshot = structuredClone(before);
    const after = reducer(before, action);
    expect(before).toEqual(snapshot); // the argument is never changed
    if (expected === "same") {
      expect(after).toBe(before);
    } else {
      expect(after).not.toBe(before);
      expect(after).toEqual({ ...before, ...expected });
    }
  });

  const start: Action = { type: "present-start", queue: ["a"], index: 0, stageUrl: "u", nowMs: 1 };
  const goto: Action = { type: "present-goto", index: 0, stageUrl: "u", nowMs: 1 };
  const opened: Action = { type: "stage-opened" };
  const stop: Action = { type: "present-stop" };
  it.each([
    ["stage-closed", "stage-opened", opened, false],
    ["stage-closed", "present-goto", goto, true],
    ["stage-closed", "present-stop", stop, false],
    ["stage-closed", "present-start", start, false],
    ["presenting", "stage-opened", opened, true],
    ["presenting", "present-goto", goto, true],
    ["presenting", "present-stop", stop, false],
    [undefined, "stage-opened", opened, true],
    [undefined, "present-stop", stop, true],
  ] as const)("a notice lasting %s, then %s: kept %s", (lasts, _name, action, kept) => {
    const posted = reducer(busy(), { type: "notice", notice: "fact", lasts });
    expect(reducer(posted, action).notice).toBe(kept ? "fact" : null);
  });

  it("shares untouched branches with the old record", () => {
    const before = busy();
    const after = reducer(before, { type: "notice", notice: "hi" });
    expect(after.presenting).toBe(before.presenting);
    expect(after.downloads).toBe(before.downloads);
    expect(after.planned).toBe(before.planned);
  });
});

describe("list movers and the mirror key", () => {
  const list = ["A", "B", "C"];
  it.each([
    ["moveWithin first up", () => moveWithin(list, 0, -1), ["A", "B", "C"]],
    ["moveWithin last down", () => moveWithin(list, 2, 1), ["A", "B", "C"]],
    ["moveWithin first by +2", () => moveWithin(list, 0, 2), ["B", "C", "A"]],
    ["moveTo first to 9", () => moveTo(list, 0, 9), ["B", "C", "A"]],
    ["moveTo last to -4", () => moveTo(list, 2, -4), ["C", "A", "B"]],
    ["moveTo from -1", () => moveTo(list, -1, 0), ["A", "B", "C"]],
  ])("%s", (_name, run, expected) => {
    const result = run();
    expect(result).toEqual(expected);
    expect(result).not.toBe(list);
    expect(list).toEqual(["A", "B", "C"]);
  });

  it("names nobody and no device when signed out", () => {
    expect(mirrorKey({ userId: null, deviceId: null, contentHash: "h" })).toBe(
      "nobody:no-device:h",
    );
    expect(mirrorKey({ userId: "u", deviceId: "d", contentHash: "h" })).toBe("u:d:h");
  });
});
