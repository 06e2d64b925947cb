import { afterEach, describe, expect, it, vi } from "vitest";
import { item, manifest } from "@halvex/shared/fixtures.test-util";
import type { CatalogManifest } from "@halvex/shared/domain";
import {
  DEVICE,
  FakePlatform,
  FakeServer,
  USER,
  deferred,
  makeEngine,
  settle,
  until,
} from "./engine.test-util";
import { deletedNowSentence, parseSavedState, STORAGE_VERSION } from "./engine";

afterEach(() => {
  vi.useRealTimers();
});

const CATALOGUE = manifest([item("a"), item("b")]);

describe("boot", () => {
  type Case = {
    name: string;
    prepare: (p: FakePlatform, s: FakeServer) => void;
    status: "signed-out" | "ready" | "booting";
    notice?: string | null;
    error?: RegExp | null;
    manifestRead: boolean;
    after?: (h: ReturnType<typeof makeEngine>) => void;
  };
  const cases: Case[] = [
    {
      name: "no stored refresh token: signed out, the account is never read",
      prepare: () => undefined,
      status: "signed-out",
      notice: null,
      manifestRead: false,
      after: ({ platform }) => expect(platform.calls).not.toContain("secureGet pendingUser"),
    },
    {
      name: "tokens but no stored device: signed out, tokens kept",
      prepare: (p) => {
        p.signedIn();
        p.secrets.delete("pendingDevice");
      },
      status: "signed-out",
      notice: null,
      manifestRead: false,
      after: ({ platform }) => expect(platform.secrets.has("token.refreshToken")).toBe(true),
    },
    {
      name: "a 403 from the refresh: signed out with the server's words, tokens forgotten",
      prepare: (p, s) => {
        p.signedIn();
        s.refresh = {
          status: 403,
          body: { error: "This device was signed out by an administrator." },
        };
      },
      status: "signed-out",
      notice: "This device was signed out by an administrator.",
      manifestRead: false,
      after: ({ platform }) => {
        expect(platform.secrets.has("token.refreshToken")).toBe(false);
        expect(platform.secrets.has("pendingUser")).toBe(true);
      },
    },
    {
      name: "a 403 whose token deletion fails still ends on the sign-in screen",
      prepare: (p, s) => {
        p.signedIn();
        p.failSecretDelete = "token.accessToken";
        s.refresh = { status: 403, body: { error: "Account closed." } };
      },
      status: "signed-out",
      notice: "Account closed.",
      manifestRead: false,
    },
    {
      name: "no network: signed out without a message, everything kept",
      prepare: (p, s) => {
        p.signedIn();
        p.saved = JSON.stringify({ version: 1, local: {}, blobs: {}, planned: ["a"] });
        s.offline = true;
      },
      status: "signed-out",
      notice: null,
      error: null,
      manifestRead: true,
      after: ({ platform, engine }) => {
        expect(platform.secrets.get("token.refreshToken")).toBe("refresh-1");
        expect(platform.secrets.has("pendingUser")).toBe(true);
        expect(engine.getState().planned).toEqual(["a"]);
        expect(platform.writes).toEqual([]);
      },
    },
    {
      name: "the refresh says the password must change: first-password, no catalogue",
      prepare: (p, s) => {
        p.signedIn();
        s.refresh = {
          body: {
            accessToken: "x",
            accessTokenExpiresIn: 900,
            user: { ...USER, mustChangePassword: true },
          },
        };
      },
      status: "ready",
      manifestRead: false,
      after: ({ engine, platform }) => {
        expect(engine.getState().user?.mustChangePassword).toBe(true);
        expect(JSON.parse(platform.secrets.get("pendingUser")!).mustChangePassword).toBe(true);
      },
    },
    {
      name: "a database failure reading the saved state is shown as such, not as a refusal",
      prepare: (p) => {
        p.signedIn();
        p.failRead = "database error: disk I/O error";
      },
      status: "signed-out",
      notice: null,
      error: /database error: disk I\/O error/,
      manifestRead: false,
      after: ({ platform }) => expect(platform.secrets.has("token.refreshToken")).toBe(true),
    },
    {
      name: "the Stage window only initialises the platform",
      prepare: (p) => {
        p.signedIn();
        p.stage = true;
      },
      status: "booting",
      manifestRead: false,
      after: ({ platform, server }) => {
        expect(platform.calls).toEqual(["init"]);
        expect(server.requests).toEqual([]);
      },
    },
    {
      name: "a stored session: ready with the catalogue, mirrored and saved",
      prepare: (p, s) => {
        p.signedIn();
        s.manifest = CATALOGUE;
      },
      status: "ready",
      manifestRead: true,
      after: ({ engine, platform }) => {
        const state = engine.getState();
        expect(state.manifest?.contentHash).toBe("hash-7");
        expect(Object.keys(state.blobs).sort()).toEqual(["a", "b"]);
        const doc = JSON.parse(platform.saved!);
        expect(Object.keys(doc)).toEqual(["version", "local", "blobs", "planned", "telemetry"]);
        expect(doc.local.versions.a.state).toBe("ready");
      },
    },
  ];

  it.each(cases)("$name", async (c) => {
    const h = makeEngine();
    c.prepare(h.platform, h.server);
    h.engine.start();
    if (c.status === "booting") await settle();
    else
      await until(
        () => h.engine.getState().status !== "booting" && !h.engine.getState().sync.running,
      );
    await settle();
    const state = h.engine.getState();
    expect(state.status).toBe(c.status);
    if (c.notice !== undefined) expect(state.notice).toBe(c.notice);
    if (c.error === null) expect(state.error).toBeNull();
    if (c.error) expect(state.error).toMatch(c.error);
    expect(h.server.count("GET /api/sync/manifest") > 0).toBe(c.manifestRead);
    c.after?.(h);
  });
});

describe("saved state", () => {
  const planned = ["x", "y"];
  it.each([
    ["another version", JSON.stringify({ version: 2, local: {}, blobs: {}, planned }), []],
    ["the text null", "null", []],
    ["empty text", "", []],
    ["bad JSON", "{not json", []],
    ["no version", JSON.stringify({ local: {}, blobs: {}, planned }), []],
    ["version 1", JSON.stringify({ version: 1, local: {}, blobs: {}, planned }), planned],
  ])("%s", (_name, text, expected) => {
    expect(parseSavedState(text).planned).toEqual(expected);
  });

  it("restores local state and blobs without a run of show when `planned` is absent", () => {
    const blob = { itemId: "a", versionId: "a-v2", artifactId: "a-p", handle: "/h" };
    const doc = parseSavedState(
      JSON.stringify({
        version: STORAGE_VERSION,
        local: {
          catalogContentHash: "h",
          catalogRevision: 3,
          versions: { a: { versionId: "a-v2", state: "ready" } },
          pinned: [],
          lastSyncAt: null,
        },
        blobs: { a: blob },
      }),
    );
    expect(doc.planned).toEqual([]);
    expect(doc.local.catalogRevision).toBe(3);
    expect(doc.blobs.a).toEqual(blob);
  });

  it("another version leaves the telemetry queue empty", async () => {
    const event = {
      deviceId: "",
      itemId: "a",
      versionId: null,
      runOfShowId: null,
      startedAt: "",
      endedAt: "",
      dwellMs: 2000,
      repRating: null,
      accountId: "u1",
    };
    for (const [version, size] of [
      [2, 0],
      [1, 1],
    ] as const) {
      const h = makeEngine();
      h.platform.saved = JSON.stringify({
        version,
        local: {},
        blobs: {},
        telemetry: { pending: [event], droppedCount: 0 },
      });
      h.engine.start();
      await until(() => h.engine.getState().status === "signed-out");
      expect(h.engine.telemetry.size()).toBe(size);
    }
  });
});

describe("saved document", () => {
  it("is written whole, in member order, and a restart restores it", async () => {
    const h = await ready(CATALOGUE);
    h.engine.setPlan(["b", "a"]);
    await settle();
    const text = h.platform.saved!;
    expect(text.startsWith('{"version":1,"local":{')).toBe(true);
    expect(Object.keys(JSON.parse(text))).toEqual([
      "version",
      "local",
      "blobs",
      "planned",
      "telemetry",
    ]);
    const again = makeEngine();
    again.platform.saved = text;
    again.engine.start();
    await until(() => again.engine.getState().status === "signed-out");
    const state = again.engine.getState();
    expect(state.planned).toEqual(["b", "a"]);
    expect(state.blobs).toEqual(h.engine.getState().blobs);
    expect(state.local).toEqual(h.engine.getState().local);
  });
});

/** A harness signed in over `catalogue`, with its first automatic pass finished. */
async function ready(catalogue: CatalogManifest) {
  const h = makeEngine();
  h.platform.signedIn();
  h.server.manifest = catalogue;
  h.engine.start();
  await until(() => h.engine.getState().status === "ready" && h.engine.getState().sync.passes > 0);
  await settle();
  return h;
}

describe("catalogue apply", () => {
  it("never moves back to a lower revision of the same workspace, and applies another workspace", async () => {
    const h = await ready(manifest([item("a")], { revision: 7 }));
    const writes = h.platform.writes.length;
    const older = manifest([item("a"), item("z")], { revision: 6, contentHash: "hash-6" });
    await h.engine.applyManifest(older, h.engine.getState().local);
    expect(h.engine.getState().manifest?.revision).toBe(7);
    expect(h.platform.writes.length).toBe(writes);

    const rebuilt = manifest([item("a")], {
      revision: 3,
      workspaceId: "ws2",
      contentHash: "hash-ws2",
    });
    await h.engine.applyManifest(rebuilt, h.engine.getState().local);
    expect(h.engine.getState().manifest?.workspaceId).toBe("ws2");
    expect(h.engine.getState().local.catalogRevision).toBe(3);
  });

  it("marks a ready copy of a superseded version stale and keeps it", async () => {
    const h = await ready(manifest([item("a")]));
    const next = manifest([item("a", { currentVersionId: "a-v3" })], {
      revision: 8,
      contentHash: "h8",
    });
    h.engine.stop(); // no automatic pass for this check
    await h.engine.applyManifest(next, h.engine.getState().local);
    expect(h.engine.getState().local.versions.a).toMatchObject({
      versionId: "a-v2",
      state: "stale",
    });
    expect(h.engine.getState().blobs.a).toBeDefined();
  });

  it("announces deleted items with the freed size, and without it when nothing was freed", async () => {
    const h = await ready(manifest([item("a"), item("b"), item("c")]));
    h.engine.stop();
    const destroyed = manifest([item("c")], {
      revision: 8,
      contentHash: "h8",
      removed: [
        { itemId: "a", title: "Alpha", purgedAt: "" },
        { itemId: "b", title: "Beta", purgedAt: "" },
      ],
    });
    h.platform.purges.set("a", { files: 2, bytes: 1024, filesLeft: 0 });
    h.platform.purges.set("b", { files: 1, bytes: 512, filesLeft: 0 });
    const result = await h.engine.applyManifest(destroyed, h.engine.getState().local);
    h.engine.announceRemovals(result.removals, result.bytes);
    const state = h.engine.getState();
    expect(state.notice).toBe(
      "Removed by the studio: “Alpha”, “Beta”. 1.5 KB of local copies deleted.",
    );
    expect(state.blobs.a).toBeUndefined();
    expect(state.local.versions.a).toBeUndefined();

    h.engine.announceRemovals(result.removals, 0);
    expect(h.engine.getState().notice).toBe("Removed by the studio: “Alpha”, “Beta”.");
  });

  it.each([
    ["where downloads resume", true, 1],
    ["where nothing is left of a download", false, 0],
  ])(
    "sweeps what an earlier run's download may have left of a destroyed item, once and silently, %s",
    async (_where, resumable, sweeps) => {
      const h = makeEngine();
      h.platform.capabilities.resumableDownloads = resumable;
      h.platform.signedIn();
      h.server.manifest = manifest([item("a")], {
        removed: [{ itemId: "cut", title: "Cut short", purgedAt: "" }],
      });
      h.engine.start();
      await until(
        () => h.engine.getState().status === "ready" && h.engine.getState().sync.passes > 0,
      );
      await settle();
      h.engine.stop();
      await h.engine.applyManifest(h.server.manifest, h.engine.getState().local);
      expect(h.platform.calls.filter((c) => c === "purge cut")).toHaveLength(sweeps);
      expect(h.engine.getState().notice).toBeNull();
    },
  );

  it("sweeps a destroyed item whose download it left unfinished, until nothing is left", async () => {
    const h = makeEngine();
    h.platform.signedIn();
    // A download that is still running, as one cut off by the program's end would be.
    h.platform.download = () => new Promise(() => undefined);
    h.server.manifest = manifest([item("a")]);
    h.engine.start();
    await until(() => Object.values(h.engine.getState().downloads).some((d) => d.itemId === "a"));
    const destroyed = manifest([], {
      revision: 8,
      contentHash: "h8",
      removed: [{ itemId: "a", title: "Alpha", purgedAt: "" }],
    });
    h.platform.purges.set("a", { files: 0, bytes: 0, filesLeft: 1 });
    await h.engine.applyManifest(destroyed, h.engine.getState().local);
    h.platform.purges.set("a", { files: 1, bytes: 512, filesLeft: 0 });
    const result = await h.engine.applyManifest(destroyed, h.engine.getState().local);
    expect(result.removals).toEqual([]);
    await h.engine.applyManifest(destroyed, h.engine.getState().local);
    expect(h.platform.calls.filter((c) => c === "purge a")).toHaveLength(2);
  });

  it("announces an item deleted at start-up once, with its size, while the first pass runs beside it", async () => {
    const h = makeEngine();
    h.platform.signedIn();
    const blob = {
      itemId: "a",
      versionId: "a-v2",
      artifactId: "a-p",
      handle: "/a",
      sizeBytes: 2048,
    };
    h.platform.saved = JSON.stringify({
      version: STORAGE_VERSION,
      local: {
        catalogContentHash: "h7",
        catalogRevision: 7,
        versions: { a: { versionId: "a-v2", state: "ready" } },
        pinned: [],
        lastSyncAt: null,
      },
      blobs: { a: blob },
      planned: [],
    });
    h.server.manifest = manifest([item("b")], {
      revision: 8,
      contentHash: "h8",
      removed: [{ itemId: "a", title: "Alpha", purgedAt: "" }],
    });
    // The files go at the first purge; a later one finds nothing left. Each takes a while, as
    // the host's does, so the first pass's own apply comes while the start-up's still deletes.
    let left = { files: 2, bytes: 2048, filesLeft: 0 };
    h.platform.purgeItemFiles = async (itemId) => {
      h.platform.calls.push(`purge ${itemId}`);
      await settle(5);
      const answer = left;
      left = { files: 0, bytes: 0, filesLeft: 0 };
      return answer;
    };
    const notices: string[] = [];
    h.engine.subscribe(() => {
      const notice = h.engine.getState().notice;
      if (notice !== null && notices.at(-1) !== notice) notices.push(notice);
    });
    h.engine.start();
    await until(() => h.engine.getState().sync.passes === 1);
    await settle();
    expect(notices).toEqual(["Removed by the studio: “Alpha”. 2.0 KB of local copies deleted."]);
    expect(h.engine.getState().local.versions.a).toBeUndefined();
  });

  it("holds a destroyed item while it is in the run of show on screen, and deletes it afterwards", async () => {
    const h = await ready(manifest([item("a"), item("b")]));
    h.engine.stop();
    h.engine.dispatch({
      type: "present-start",
      queue: ["a", "b"],
      index: 0,
      stageUrl: null,
      nowMs: 0,
    });
    const destroyed = manifest([], {
      revision: 8,
      contentHash: "h8",
      removed: [{ itemId: "a", title: "Alpha", purgedAt: "" }],
    });
    await h.engine.applyManifest(destroyed, h.engine.getState().local);
    expect(h.platform.calls).not.toContain("purge a");
    expect(h.engine.getState().notice).toBe(
      "The studio destroyed an item that is in this session’s run of show. Its copy here is kept until the session ends and deleted at the next sync.",
    );
    expect(h.engine.getState().blobs.a).toBeDefined();

    h.engine.dispatch({ type: "present-stop" });
    await h.engine.applyManifest(destroyed, h.engine.getState().local);
    expect(h.platform.calls).toContain("purge a");
    expect(h.engine.getState().blobs.a).toBeUndefined();
  });

  it.each([
    [1, "Deleted 1 item the studio destroyed, here and now."],
    [2, "Deleted 2 items the studio destroyed, here and now."],
  ])("a pass that deleted %i item(s) says so by the count", (count, sentence) => {
    expect(deletedNowSentence(count)).toBe(sentence);
  });

  it("counts two deferred items in the plural", async () => {
    const h = await ready(manifest([item("a"), item("b")]));
    h.engine.stop();
    h.engine.dispatch({
      type: "present-start",
      queue: ["a", "b"],
      index: 0,
      stageUrl: null,
      nowMs: 0,
    });
    const removed = [
      { itemId: "a", title: "Alpha", purgedAt: "" },
      { itemId: "b", title: "Beta", purgedAt: "" },
    ];
    await h.engine.applyManifest(manifest([], { revision: 8, removed }), h.engine.getState().local);
    expect(h.engine.getState().notice).toBe(
      "The studio destroyed 2 items that are in this session’s run of show. Their copies here are kept until the session ends and deleted at the next sync.",
    );
  });

  it.each([
    [
      1,
      "1 file of items the studio destroyed could not be deleted because something has it open. Deleted at the next sync.",
    ],
    [
      2,
      "2 files of items the studio destroyed could not be deleted because something has them open. Deleted at the next sync.",
    ],
  ])("keeps the records of %i file(s) left behind and tries again", async (left, sentence) => {
    const h = await ready(manifest([item("a")]));
    h.engine.stop();
    const destroyed = manifest([], {
      revision: 8,
      removed: [{ itemId: "a", title: "Alpha", purgedAt: "" }],
    });
    h.platform.purges.set("a", { files: 0, bytes: 0, filesLeft: left });
    await h.engine.applyManifest(destroyed, h.engine.getState().local);
    expect(h.engine.getState().notice).toBe(sentence);
    expect(h.engine.getState().local.versions.a).toBeDefined();
    await h.engine.applyManifest(destroyed, h.engine.getState().local);
    expect(h.platform.calls.filter((c) => c === "purge a")).toHaveLength(2);
  });

  it("reports a failed purge and forgets nothing of that item", async () => {
    const h = await ready(manifest([item("a")]));
    h.engine.stop();
    h.platform.purges.set("a", "blob error: permission denied");
    const destroyed = manifest([], {
      revision: 8,
      removed: [{ itemId: "a", title: "Alpha", purgedAt: "" }],
    });
    await h.engine.applyManifest(destroyed, h.engine.getState().local);
    expect(h.engine.getState().error).toBe(
      "Could not delete the local copy of “Alpha”, which the studio removed from the catalogue: blob error: permission denied This will be tried again at the next sync.",
    );
    expect(h.engine.getState().blobs.a).toBeDefined();
  });

  it("keeps a download that finished while the apply was deleting files", async () => {
    const h = await ready(manifest([item("a")]));
    h.engine.stop();
    const purge = deferred<void>();
    const original = h.platform.purgeItemFiles.bind(h.platform);
    h.platform.purgeItemFiles = async (id) => {
      await purge.promise;
      return original(id);
    };
    const next = manifest([item("n")], {
      revision: 8,
      contentHash: "h8",
      removed: [{ itemId: "a", title: "Alpha", purgedAt: "" }],
    });
    const applying = h.engine.applyManifest(next, h.engine.getState().local);
    // A download of "n" lands while the purge waits.
    const blob = {
      itemId: "n",
      versionId: "n-v2",
      artifactId: "n-p",
      handle: "/n",
      sizeBytes: 1,
      checksumSha256: "",
      mime: "",
      filename: "",
      verifiedAt: "",
    };
    h.engine.dispatch({
      type: "download-done",
      key: "n:n-v2",
      blob,
      thumbnailHandle: null,
      thumbnailUrl: null,
    });
    h.engine.dispatch({
      type: "local",
      local: {
        ...h.engine.getState().local,
        versions: {
          ...h.engine.getState().local.versions,
          n: { versionId: "n-v2", state: "ready" },
        },
      },
    });
    purge.resolve();
    await applying;
    const state = h.engine.getState();
    expect(state.local.versions.n?.state).toBe("ready");
    expect(state.blobs.n).toBeDefined();
    expect(state.blobs.a).toBeUndefined();
    expect(JSON.parse(h.platform.saved!).local.versions.n.state).toBe("ready");
  });
});

describe("automatic mirror", () => {
  it("starts one pass per account, device and catalogue; a failed pass is not repeated for the same key", async () => {
    const h = makeEngine();
    h.platform.signedIn();
    h.server.manifest = CATALOGUE;
    h.platform.download = async () => {
      throw "network error: connection refused";
    };
    vi.useFakeTimers();
    h.engine.start();
    await vi.advanceTimersByTimeAsync(5_000);
    const state = h.engine.getState();
    expect(state.sync.passes).toBe(1);
    expect(state.sync.lastSyncedAt).not.toBeNull();
    expect(Object.values(state.downloads).every((d) => d.phase === "failed")).toBe(true);
    const reads = h.server.count("GET /api/sync/manifest");
    h.engine.dispatch({ type: "manifest", manifest: { ...CATALOGUE } });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(h.engine.getState().sync.passes).toBe(1);
    expect(h.server.count("GET /api/sync/manifest")).toBe(reads);
  });

  it("a pass whose catalogue read fails ends with one more pass, the failure sentence and the old time", async () => {
    const h = await ready(CATALOGUE);
    const before = h.engine.getState().sync;
    h.server.manifestRoute = { status: 500, body: { error: "Server busy" } };
    expect(await h.engine.syncNow()).toBeNull();
    const after = h.engine.getState();
    expect(after.sync.passes).toBe(before.passes + 1);
    expect(after.sync.actions).toEqual(["Sync failed."]);
    expect(after.sync.lastSyncedAt).toBe(before.lastSyncedAt);
    expect(after.error).toBe("Could not fetch the portfolio catalog");
  });

  it("answers null to a request while a pass runs and leaves the running pass alone", async () => {
    const h = await ready(manifest([item("a")]));
    const gate = deferred();
    h.server.manifestRoute = { body: manifest([item("a")]), gate: gate.promise };
    const first = h.engine.syncNow();
    expect(await h.engine.syncNow()).toBeNull();
    gate.resolve();
    expect(typeof (await first)).toBe("string");
  });

  it("starts no pass while presenting, and one after the presentation", async () => {
    const h = makeEngine();
    h.platform.signedIn();
    h.server.manifest = CATALOGUE;
    h.engine.start();
    await until(() => h.engine.getState().status === "ready");
    await settle();
    const passes = h.engine.getState().sync.passes;
    h.engine.dispatch({ type: "present-start", queue: [], index: 0, stageUrl: null, nowMs: 0 });
    h.engine.dispatch({
      type: "manifest",
      manifest: { ...CATALOGUE, contentHash: "h-new", revision: 8 },
    });
    await settle();
    expect(h.engine.getState().sync.passes).toBe(passes);
    h.engine.dispatch({ type: "present-stop" });
    h.engine.dispatch({
      type: "manifest",
      manifest: { ...CATALOGUE, contentHash: "h-new", revision: 8 },
    });
    await until(() => h.engine.getState().sync.passes === passes + 1);
  });

  it("signing out and back in starts a new pass, never downloading one artifact twice at once", async () => {
    const h = makeEngine();
    h.platform.signedIn();
    h.server.manifest = manifest([item("a")]);
    const release = deferred();
    h.platform.download = async (req, signal) => {
      // The host notices a cancellation only at its next chunk.
      await release.promise;
      if (signal?.aborted) throw "download cancelled";
      return {
        blob: {
          itemId: req.itemId,
          versionId: req.versionId,
          artifactId: req.artifactId,
          handle: "/a",
          sizeBytes: 1,
          checksumSha256: "",
          mime: "",
          filename: "",
          verifiedAt: "",
        },
        thumbnailHandle: null,
      };
    };
    h.engine.start();
    await until(() => h.platform.running.get("a:a-v2") === 1);
    await h.engine.signOut();
    await h.engine.signIn({
      email: "rita@example.com",
      password: "pw",
      sessionName: "Windows desktop",
    });
    await settle();
    expect(h.engine.getState().sync.running).toBe(true);
    release.resolve();
    await until(() => h.engine.getState().sync.passes === 1 && !h.engine.getState().sync.running);
    expect(h.platform.maxConcurrentPerKey).toBe(1);
    expect(h.engine.getState().local.versions.a?.state).toBe("ready");
  });

  it("a re-read waits at most 30 s for a running pass", async () => {
    const h = await ready(CATALOGUE);
    vi.useFakeTimers();
    h.engine.dispatch({ type: "sync-status", running: true });
    const reads = h.server.count("GET /api/sync/manifest");
    const reread = h.engine.refreshCatalogue();
    await vi.advanceTimersByTimeAsync(29_750);
    expect(h.server.count("GET /api/sync/manifest")).toBe(reads);
    await vi.advanceTimersByTimeAsync(250);
    await reread;
    expect(h.server.count("GET /api/sync/manifest")).toBe(reads + 1);
  });

  it("a re-read while signed out does nothing; one without a network posts the notice", async () => {
    const h = makeEngine();
    await h.engine.refreshCatalogue();
    expect(h.server.requests).toEqual([]);
    const r = await ready(CATALOGUE);
    r.server.offline = true;
    await r.engine.refreshCatalogue();
    expect(r.engine.getState().notice).toBe(
      "The catalogue was changed but could not be re-read (Failed to fetch). Press the mirror button to fetch it.",
    );
  });
});

describe("session roads", () => {
  it.each([
    [0, "Password changed. This device stays signed in."],
    [1, "Password changed. 1 other device was signed out; this one stays signed in."],
    [2, "Password changed. 2 other devices were signed out; this one stays signed in."],
  ])("a password change that signed out %i other devices", async (count, sentence) => {
    const h = await ready(CATALOGUE);
    h.server.password = { body: { otherDevicesSignedOut: count } };
    await h.engine.changePassword({ currentPassword: "a", newPassword: "b" });
    expect(h.engine.getState().notice).toBe(sentence);
  });

  it("an account that must change its password reads no catalogue until it has", async () => {
    const h = makeEngine();
    h.server.login = {
      body: {
        accessToken: "a",
        accessTokenExpiresIn: 900,
        refreshToken: "r",
        user: { ...USER, mustChangePassword: true },
        device: DEVICE,
      },
    };
    h.server.manifest = CATALOGUE;
    h.engine.start();
    await until(() => h.engine.getState().status === "signed-out");
    await h.engine.signIn({
      email: "rita@example.com",
      password: "pw",
      sessionName: "Windows desktop",
    });
    expect(h.engine.getState().status).toBe("ready");
    expect(h.server.count("GET /api/sync/manifest")).toBe(0);
    expect(h.platform.secrets.get("token.refreshToken")).toBe("r");
    expect(h.platform.secrets.has("pendingDevice")).toBe(true);

    await h.engine.changePassword({ currentPassword: "pw", newPassword: "new" });
    expect(JSON.parse(h.platform.secrets.get("pendingUser")!).mustChangePassword).toBe(false);
    await until(() => h.engine.getState().sync.passes === 1);
    expect(Object.keys(h.engine.getState().blobs).sort()).toEqual(["a", "b"]);
  });

  it("a refused sign-in shows the server's sentence", async () => {
    const h = makeEngine();
    h.server.login = {
      status: 401,
      body: { error: "That email and password do not match an account." },
    };
    await h.engine.signIn({
      email: "x@example.com",
      password: "no",
      sessionName: "Windows desktop",
    });
    expect(h.engine.getState()).toMatchObject({
      status: "signed-out",
      error: "That email and password do not match an account.",
    });
  });

  it("a failed credential write reads Sign-in failed; a failed database write says so instead", async () => {
    const h = makeEngine();
    h.platform.secureSet = async () => {
      throw "credential store error: locked";
    };
    await h.engine.signIn({
      email: "x@example.com",
      password: "pw",
      sessionName: "Windows desktop",
    });
    expect(h.engine.getState().error).toBe("Sign-in failed");

    const d = makeEngine();
    d.server.manifest = CATALOGUE;
    d.platform.failWrite = "database error: disk full";
    await d.engine.signIn({
      email: "x@example.com",
      password: "pw",
      sessionName: "Windows desktop",
    });
    expect(d.engine.getState().status).toBe("signed-out");
    expect(d.engine.getState().error).toBe(
      "Could not save the library on this laptop (database error: disk full).",
    );
  });

  it("a sign-in that fails after its catalogue arrived stops the pass it started", async () => {
    const h = makeEngine();
    h.server.manifest = CATALOGUE;
    h.platform.failWrite = "database error: disk full";
    const write = deferred();
    const fail = h.platform.writeLocalState.bind(h.platform);
    h.platform.writeLocalState = async (json: string) => {
      await write.promise;
      return fail(json);
    };
    const road = h.engine.signIn({ email: "x@example.com", password: "pw", sessionName: "W" });
    await until(() => h.engine.getState().sync.running);
    write.resolve();
    await road;
    await settle(60);
    const state = h.engine.getState();
    expect(state.status).toBe("signed-out");
    expect(state.sync).toEqual({ running: false, actions: [], lastSyncedAt: null, passes: 0 });
    expect(state.error).toBe(
      "Could not save the library on this laptop (database error: disk full).",
    );
  });

  it("signing out with a keyring that does not answer says so at once and waits one bound, not one per secret", async () => {
    const h = await ready(CATALOGUE);
    vi.useFakeTimers();
    // The host answers each call that the keyring leaves hanging when its own bound runs out.
    const unanswered: string[] = [];
    h.platform.secureDelete = (key: string) => {
      unanswered.push(key);
      return new Promise<void>((_resolve, reject) =>
        setTimeout(
          () =>
            reject("credential store unavailable: the keyring did not answer within 10 seconds"),
          10_000,
        ),
      );
    };
    const done = h.engine.signOut();
    expect(h.engine.getState().status).toBe("signing-out");
    await vi.advanceTimersByTimeAsync(10_000);
    const state = h.engine.getState();
    expect(state.status).toBe("signed-out");
    expect(state.error).toBe(
      "Signed out, but this laptop could not forget the sign-in (credential store unavailable: the keyring did not answer within 10 seconds). Sign in and out again to clear it.",
    );
    // The access token's deletion failed, so the refresh token's was never asked for.
    expect(unanswered.sort()).toEqual(["pendingDevice", "pendingUser", "token.accessToken"]);
    await done;
  });

  it("sign-out keeps the run of show and the mirror, forgets the credentials, and still signs out when a deletion fails", async () => {
    const h = await ready(CATALOGUE);
    h.engine.setPlan(["b", "a"]);
    await h.engine.signOut();
    let state = h.engine.getState();
    expect(state.status).toBe("signed-out");
    expect(state.planned).toEqual(["b", "a"]);
    expect(Object.keys(state.blobs).sort()).toEqual(["a", "b"]);
    expect([...h.platform.secrets.keys()]).toEqual([]);
    expect(JSON.parse(h.platform.saved!).planned).toEqual(["b", "a"]);

    const f = await ready(CATALOGUE);
    f.platform.failSecretDelete = "pendingUser";
    await f.engine.signOut();
    state = f.engine.getState();
    expect(state.status).toBe("signed-out");
    expect(state.user).toBeNull();
    expect(state.error).toMatch(/could not forget the sign-in \(credential store error: locked\)/);
    expect(f.platform.secrets.has("pendingDevice")).toBe(false);
  });
});

describe("run-of-show writers", () => {
  it("toggling twice in one tick adds then removes, saving twice; no-op edits save nothing", async () => {
    const h = makeEngine();
    const saves = () => h.platform.writes.length;
    h.engine.togglePlanItem("a");
    h.engine.togglePlanItem("a");
    await settle(2);
    expect(h.engine.getState().planned).toEqual([]);
    expect(saves()).toBe(2);
    h.engine.addManyToPlan(["a", "b", "a"]);
    await settle(2);
    expect(h.engine.getState().planned).toEqual(["a", "b"]);
    const n = saves();
    h.engine.addToPlan("a");
    h.engine.moveInPlan("a", -1);
    h.engine.moveInPlan("b", 1);
    h.engine.moveInPlan("zz", 1);
    h.engine.moveInPlanTo("a", 0);
    h.engine.addManyToPlan(["b"]);
    await settle(2);
    expect(saves()).toBe(n);
    h.engine.moveInPlanTo("a", 9);
    h.engine.removeFromPlan("zz");
    await settle(2);
    expect(h.engine.getState().planned).toEqual(["b", "a"]);
    expect(saves()).toBe(n + 2);
    h.engine.clearPlan();
    h.engine.clearPlan();
    await settle(2);
    expect(saves()).toBe(n + 3);
  });
});
