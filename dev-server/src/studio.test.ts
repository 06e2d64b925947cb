import { createHash, randomBytes } from "node:crypto";
import fs from "node:fs/promises";
import net from "node:net";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { CatalogManifest } from "@halvex/shared/domain";
import { DEFAULT_DATA_DIR, ensureMedia, startDevServer, type RunningServer } from "./index";

const ACCOUNTS = {
  admin: { email: "omar@example.com", password: "Copper-Meadow-17!", role: "admin", must: false },
  operator: {
    email: "priya@example.com",
    password: "Quartz-Harbor-58!",
    role: "operator",
    must: false,
  },
  rep: { email: "leo@example.com", password: "Velvet-Summit-63!", role: "rep", must: false },
  pending: {
    email: "nadia@example.com",
    password: "Orbit-Lantern-42!",
    role: "super_admin",
    must: true,
  },
} as const;
type Who = keyof typeof ACCOUNTS;

const MAX_UPLOAD = 1_000_000;
let server: RunningServer;
let now = Date.parse("2026-12-13T08:00:00.000Z");
const tokens = {} as Record<Who, string>;

beforeAll(async () => {
  await ensureMedia(DEFAULT_DATA_DIR);
  server = await startDevServer({
    port: 0,
    settings: {
      accessTokenTtlSeconds: 24 * 3600,
      uploadTtlSeconds: 600,
      maxUploadBytes: MAX_UPLOAD,
      accounts: (Object.keys(ACCOUNTS) as Who[]).map((who) => ({
        id: `usr_${who}`,
        name: {
          admin: "Omar Reyes",
          operator: "Priya Nair",
          rep: "Leo Brandt",
          pending: "Nadia Haddad",
        }[who],
        email: ACCOUNTS[who].email,
        role: ACCOUNTS[who].role,
        password: ACCOUNTS[who].password,
        mustChangePassword: ACCOUNTS[who].must,
      })),
    },
    clock: () => now,
  });
  for (const who of Object.keys(ACCOUNTS) as Who[]) {
    const answer = await call("POST", "/api/auth/login", {
      body: {
        email: ACCOUNTS[who].email,
        password: ACCOUNTS[who].password,
        deviceName: who,
        platform: "web",
      },
    });
    tokens[who] = answer.body.accessToken;
  }
}, 120_000);

afterAll(async () => {
  await server?.close();
});

async function call(
  method: string,
  route: string,
  options: { who?: Who; body?: unknown } = {},
): Promise<{ status: number; body: any }> {
  const headers: Record<string, string> = {};
  if (options.who) headers.authorization = `Bearer ${tokens[options.who]}`;
  if (options.body !== undefined) headers["content-type"] = "application/json";
  const response = await fetch(`${server.url}${route}`, {
    method,
    headers,
    body: options.body === undefined ? undefined : JSON.stringify(options.body),
  });
  const text = await response.text();
  return { status: response.status, body: text === "" ? null : JSON.parse(text) };
}

async function put(url: string, bytes: Uint8Array) {
  const response = await fetch(url, {
    method: "PUT",
    body: bytes as unknown as BodyInit,
    headers: { "content-type": "video/mp4" },
  });
  const text = await response.text();
  return { status: response.status, body: text === "" ? null : JSON.parse(text) };
}

const sha = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");
const URL_SAFE = /^[A-Za-z0-9_-]+$/;

async function newItem(title = "Harbour crane timelapse") {
  const created = await call("POST", "/api/items", {
    who: "admin",
    body: { title, kind: "video" },
  });
  expect(created.status).toBe(201);
  const detail = await call("GET", `/api/items/${created.body.id}`, { who: "admin" });
  return { id: created.body.id as string, versionId: detail.body.currentVersion.id as string };
}

const announcement = (
  item: { id: string; versionId: string },
  fields: { filename?: string; mime?: string; sizeBytes?: number } = {},
) =>
  call("POST", "/api/artifacts/upload", {
    who: "admin",
    body: {
      itemId: item.id,
      versionId: item.versionId,
      role: "source",
      filename: "crane.mp4",
      mime: "video/mp4",
      sizeBytes: 100,
      checksumSha256: "a".repeat(64),
      ...fields,
    },
  });

async function announce(
  item: { id: string; versionId: string },
  bytes: Uint8Array,
  filename = "crane.mp4",
  checksum = sha(bytes),
  mime = filename.endsWith(".pdf") ? "application/pdf" : "video/mp4",
) {
  const answer = await call("POST", "/api/artifacts/upload", {
    who: "admin",
    body: {
      itemId: item.id,
      versionId: item.versionId,
      role: "source",
      filename,
      mime,
      sizeBytes: bytes.length,
      checksumSha256: checksum.toUpperCase(),
    },
  });
  expect(answer.status).toBe(201);
  return answer.body as { artifactId: string; uploadUrl: string };
}

/**
 * A PUT written by hand: the head, then `sent` bytes of body, and no more. Answers the status line
 * the server gave, or "no answer" when it gave none within 20 seconds (it is still reading: a
 * busy machine answers within seconds).
 */
function rawPut(url: string, head: Record<string, string>, sent: number): Promise<string> {
  const address = new URL(url);
  return new Promise((resolve) => {
    const socket = net.connect(Number(address.port), address.hostname);
    let answer = "";
    const timer = setTimeout(() => finish("no answer"), 20_000);
    const finish = (line: string) => {
      clearTimeout(timer);
      socket.destroy();
      resolve(line);
    };
    socket.on("data", (data) => {
      answer += data.toString("latin1");
      if (answer.includes("\r\n")) finish(answer.split("\r\n")[0]!);
    });
    socket.on("error", () => finish(answer.split("\r\n")[0] || "connection lost"));
    const lines = Object.entries(head).map(([name, value]) => `${name}: ${value}`);
    socket.write(
      `PUT ${address.pathname}${address.search} HTTP/1.1\r\nhost: ${address.host}\r\n${lines.join("\r\n")}\r\n\r\n`,
    );
    const body = randomBytes(sent);
    socket.write(head["transfer-encoding"] ? `${sent.toString(16)}\r\n` : "");
    socket.write(body);
  });
}

const readings = { durationMs: 4000, width: 1280, height: 720, pageCount: null };
const commit = (artifactId: string) =>
  call("POST", `/api/artifacts/${encodeURIComponent(artifactId)}/commit`, {
    who: "admin",
    body: readings,
  });
/** Random bytes of `size` sent into the item's master place; answers the upload's identifier. */
async function uploaded(item: { id: string; versionId: string }, size: number): Promise<string> {
  const bytes = randomBytes(size);
  const ticket = await announce(item, bytes);
  expect((await put(ticket.uploadUrl, bytes)).status).toBe(200);
  return ticket.artifactId;
}

/** Holds the server's next file removal until released, so a request can arrive meanwhile. */
function holdNextRemoval() {
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  const remove = fs.rm;
  const rm = vi.spyOn(fs, "rm").mockImplementationOnce(async (...args) => {
    await held;
    return remove(...args);
  });
  return {
    reached: () => vi.waitFor(() => expect(rm).toHaveBeenCalled(), { timeout: 30_000 }),
    release: () => release(),
    restore: () => {
      release();
      rm.mockRestore();
    },
  };
}

const manifest = async (): Promise<CatalogManifest> =>
  (await call("GET", "/api/sync/manifest", { who: "rep" })).body;

describe("studio routes refuse what a library server refuses", () => {
  it("as one table", async () => {
    const bytes = randomBytes(4096);
    const item = await newItem();
    const cases: Array<[string, () => Promise<{ status: number; body: any }>, number, string]> = [
      ["no bearer", () => call("GET", "/api/items?take=200"), 401, "Sign in to continue."],
      [
        "a rep",
        () => call("GET", "/api/items?take=200", { who: "rep" }),
        403,
        "Your role does not allow this.",
      ],
      [
        "an operator",
        () => call("DELETE", `/api/items/${item.id}/purge`, { who: "operator" }),
        403,
        "Your role does not allow this.",
      ],
      [
        "a rep announcing an upload",
        () => call("POST", "/api/artifacts/upload", { who: "rep", body: {} }),
        403,
        "Your role does not allow this.",
      ],
      [
        "an account that must change its password",
        () => call("POST", "/api/items", { who: "pending", body: { title: "x", kind: "video" } }),
        403,
        "Choose your own password before you continue. Until then only the password change is open.",
      ],
      [
        "wrong checksum at commit",
        async () => {
          const ticket = await announce(item, bytes, "crane.mp4", sha(randomBytes(8)));
          expect((await put(ticket.uploadUrl, bytes)).status).toBe(200);
          return commit(ticket.artifactId);
        },
        409,
        "The file in storage is not the file that was announced (4096 of 4096 bytes arrived, with a different checksum), so it was not kept. Upload it again.",
      ],
      [
        "a cut upload at commit",
        async () => {
          const ticket = await announce(item, bytes);
          expect((await put(ticket.uploadUrl, bytes.subarray(0, 1000))).status).toBe(200);
          return commit(ticket.artifactId);
        },
        409,
        "The file in storage is not the file that was announced (1000 of 4096 bytes arrived), so it was not kept. Upload it again.",
      ],
      [
        "a commit before anything was stored",
        async () => commit((await announce(item, bytes)).artifactId),
        409,
        "Storage has not received this file, so there is nothing to confirm. Upload it again.",
      ],
      [
        "a reused upload address",
        async () => {
          const ticket = await announce(item, bytes);
          expect((await put(ticket.uploadUrl, bytes)).status).toBe(200);
          return put(ticket.uploadUrl, bytes);
        },
        403,
        "This upload address was already used.",
      ],
      [
        "an expired upload address",
        async () => {
          const ticket = await announce(item, bytes);
          now += 601_000;
          try {
            return await put(ticket.uploadUrl, bytes);
          } finally {
            now -= 601_000;
          }
        },
        403,
        "This upload address has expired.",
      ],
      [
        "an altered upload address",
        async () => {
          const ticket = await announce(item, bytes);
          // The first digit is changed to another one: replacing it with a fixed digit left a
          // signature that already began with it untouched.
          const altered = ticket.uploadUrl.replace(
            /signature=(.)/,
            (_, first: string) => `signature=${first === "0" ? "1" : "0"}`,
          );
          expect(altered).not.toBe(ticket.uploadUrl);
          return put(altered, bytes);
        },
        403,
        "This upload address is not valid.",
      ],
      [
        "a body larger than announced",
        async () => put((await announce(item, bytes)).uploadUrl, randomBytes(5000)),
        413,
        "The file is larger than was announced, so it was not kept.",
      ],
      [
        "an upload into another item's version",
        () =>
          call("POST", "/api/artifacts/upload", {
            who: "admin",
            body: {
              itemId: "itm_harbour",
              versionId: item.versionId,
              role: "source",
              filename: "a.mp4",
              mime: "video/mp4",
              sizeBytes: 1,
              checksumSha256: "a".repeat(64),
            },
          }),
        404,
        "That version does not belong to this item.",
      ],
    ];
    for (const [name, run, status, error] of cases) {
      const answer = await run();
      expect([name, answer.status, answer.body?.error], name).toEqual([name, status, error]);
    }
    // None of the refused uploads reached the item.
    const detail = await call("GET", `/api/items/${item.id}`, { who: "admin" });
    expect(detail.body.currentVersion.artifacts).toEqual([]);
  });

  it("takes only the file types and sizes the catalogue knows, and says why not", async () => {
    const item = await newItem();
    const TYPE =
      "This type of file cannot be uploaded. Upload a video, an image, a PDF, or a PowerPoint or Keynote deck.";
    const SIZE =
      "This file is larger than the library takes: files up to 976.6 KB can be uploaded.";
    const cases: Array<[Record<string, unknown>, Array<[string, string]>]> = [
      [{ filename: "page.html", mime: "text/html" }, [["mime", TYPE]]],
      [{ filename: "logo.svg", mime: "image/svg+xml" }, [["mime", TYPE]]],
      [{ filename: "run.js", mime: "text/javascript" }, [["mime", TYPE]]],
      [{ mime: "video/mp4\r\nX-Injected: 1" }, [["mime", TYPE]]],
      [{ filename: "notes.txt", mime: "application/octet-stream" }, [["mime", TYPE]]],
      [{ sizeBytes: 1e300 }, [["sizeBytes", SIZE]]],
      [{ sizeBytes: 2 ** 53 + 2 }, [["sizeBytes", SIZE]]],
      [{ sizeBytes: MAX_UPLOAD + 1 }, [["sizeBytes", SIZE]]],
      [
        { filename: "a.html", mime: "text/html", sizeBytes: MAX_UPLOAD + 1 },
        [
          ["mime", TYPE],
          ["sizeBytes", SIZE],
        ],
      ],
    ];
    for (const [fields, reasons] of cases) {
      const answer = await announcement(item, fields);
      const seen = (answer.body.details ?? []).map((d: any) => [d.path, d.message]);
      expect([fields, answer.status, seen]).toEqual([fields, 400, reasons]);
    }
    for (const fields of [
      { sizeBytes: MAX_UPLOAD },
      { filename: "clip.webm", mime: "application/octet-stream" },
      { filename: "still.PNG", mime: "Image/PNG" },
      { filename: "talk.key", mime: "application/octet-stream" },
    ]) {
      expect([fields, (await announcement(item, fields)).status]).toEqual([fields, 201]);
    }
  });

  it("serves stored files with their known type and no sniffing", async () => {
    const item = await newItem();
    const bytes = new Uint8Array(Buffer.from("<html><script>alert(1)</script></html>"));
    const ticket = await announce(item, bytes, "clip.webm", sha(bytes), "application/octet-stream");
    expect((await put(ticket.uploadUrl, bytes)).status).toBe(200);
    expect((await commit(ticket.artifactId)).status).toBe(200);
    const grant = await call("GET", `/api/artifacts/${ticket.artifactId}/download`, {
      who: "admin",
    });
    expect(grant.body.mime).toBe("video/webm");
    const file = await fetch(grant.body.url);
    expect([file.headers.get("content-type"), file.headers.get("x-content-type-options")]).toEqual([
      "video/webm",
      "nosniff",
    ]);
  });

  it("stops a PUT at the announced size", async () => {
    const item = await newItem();
    const bytes = randomBytes(1000);
    const heads: Array<Record<string, string>> = [
      { "content-length": String(50 * 1024 * 1024) },
      { "transfer-encoding": "chunked" },
    ];
    for (const head of heads) {
      const ticket = await announce(item, bytes);
      // Past the announced size, but far short of what the head promises: the server must answer
      // without waiting for the rest.
      expect([head, await rawPut(ticket.uploadUrl, head, 4000)]).toEqual([
        head,
        "HTTP/1.1 413 Payload Too Large",
      ]);
      const upload = server.context.uploads.get(ticket.artifactId)!;
      await expect(fs.access(upload.filePath)).rejects.toThrow();
    }
  });

  it("removes bytes never confirmed once their address expires", async () => {
    const item = await newItem();
    const bytes = randomBytes(100);
    const ticket = await announce(item, bytes);
    expect((await put(ticket.uploadUrl, bytes)).status).toBe(200);
    const upload = server.context.uploads.get(ticket.artifactId)!;
    await fs.access(upload.filePath);
    now += 599_000;
    try {
      await server.context.uploads.sweep();
      await fs.access(upload.filePath);
      now += 1_000;
      await server.context.uploads.sweep();
      await expect(fs.access(upload.filePath)).rejects.toThrow();
      expect((await commit(ticket.artifactId)).body.error).toBe(
        "This upload's address expired before it was confirmed, so nothing of it is kept. Upload it again.",
      );
    } finally {
      now -= 600_000;
    }
  });

  it("lets one of two simultaneous commits of an upload win", async () => {
    const item = await newItem();
    // A second file of the same role replaces the first, which is where a commit waits.
    for (const round of [1, 2]) {
      const bytes = randomBytes(100 + round);
      const ticket = await announce(item, bytes);
      expect((await put(ticket.uploadUrl, bytes)).status).toBe(200);
      const answers = await Promise.all([commit(ticket.artifactId), commit(ticket.artifactId)]);
      expect(answers.map((a) => [a.status, a.body.error]).sort()).toEqual([
        [200, undefined],
        [409, "That upload is already confirmed."],
      ]);
    }
  });

  it("keeps one of two different uploads committed for the same role at once, and nothing of the other", async () => {
    const item = await newItem();
    // An earlier file of the role to replace: the first commit waits on its removal.
    expect((await commit(await uploaded(item, 100))).status).toBe(200);
    const winner = await uploaded(item, 101);
    const loser = await uploaded(item, 102);
    const loserFile = server.context.uploads.get(loser)!.filePath;
    const removal = holdNextRemoval();
    try {
      const winning = commit(winner);
      await removal.reached();
      expect(await commit(loser)).toEqual({
        status: 409,
        body: {
          error:
            "Another upload was confirmed in this file's place on the version at the same moment and kept, so this one was not. Upload it again if it is the one to keep.",
        },
      });
      removal.release();
      expect((await winning).status).toBe(200);
    } finally {
      removal.restore();
    }
    const detail = await call("GET", `/api/items/${item.id}`, { who: "admin" });
    expect(detail.body.currentVersion.artifacts.map((a: { id: string }) => a.id)).toEqual([winner]);
    const download = (id: string) =>
      call("GET", `/api/artifacts/${id}/download`, { who: "admin" }).then((a) => a.status);
    expect([await download(winner), await download(loser)]).toEqual([200, 404]);
    expect(server.context.uploads.get(loser)).toBeUndefined();
    await expect(fs.access(loserFile)).rejects.toThrow();
  });

  it("leaves nothing of an upload committed while its item is deleted for ever", async () => {
    const item = await newItem();
    expect((await commit(await uploaded(item, 100))).status).toBe(200);
    const late = await uploaded(item, 101);
    const lateFile = server.context.uploads.get(late)!.filePath;
    // The purge waits on removing the first file while the commit arrives.
    const removal = holdNextRemoval();
    try {
      const purging = call("DELETE", `/api/items/${item.id}/purge`, { who: "admin" });
      await removal.reached();
      expect((await commit(late)).status).toBe(404);
      removal.release();
      expect((await purging).status).toBe(200);
    } finally {
      removal.restore();
    }
    const download = await call("GET", `/api/artifacts/${late}/download`, {
      who: "admin",
    });
    expect(download.status).toBe(404);
    await expect(fs.access(lateFile)).rejects.toThrow();
    expect((await call("DELETE", `/api/items/${item.id}/purge`, { who: "admin" })).status).toBe(
      404,
    );
  });

  it("frees the place for later commits when a commit fails, and keeps a commit whose old file will not go", async () => {
    const item = await newItem();
    const first = await uploaded(item, 100);
    const add = vi.spyOn(server.context.catalog, "addArtifact").mockImplementationOnce(() => {
      throw new Error("the catalogue is broken");
    });
    try {
      expect((await commit(first)).status).toBe(500);
    } finally {
      add.mockRestore();
    }
    // Nothing of the failed commit was kept, so the same upload is confirmed on a second try.
    expect((await commit(first)).status).toBe(200);
    const second = await uploaded(item, 101);
    const rm = vi.spyOn(fs, "rm").mockRejectedValueOnce(new Error("the disk is read-only"));
    try {
      expect(await commit(second)).toEqual({
        status: 200,
        body: { id: second, status: "committed" },
      });
    } finally {
      rm.mockRestore();
    }
    expect((await commit(await uploaded(item, 102))).status).toBe(200);
    const detail = await call("GET", `/api/items/${item.id}`, { who: "admin" });
    expect(detail.body.currentVersion.artifacts).toHaveLength(1);
  });

  it("refuses a committed upload's address and a second commit", async () => {
    const item = await newItem();
    const bytes = randomBytes(100);
    const ticket = await announce(item, bytes);
    expect((await put(ticket.uploadUrl, bytes)).status).toBe(200);
    expect((await commit(ticket.artifactId)).status).toBe(200);
    expect((await commit(ticket.artifactId)).body.error).toBe("That upload is already confirmed.");
    expect((await put(ticket.uploadUrl, bytes)).status).toBe(403);
  });
});

describe("the studio's catalogue reaches representatives", () => {
  it("creates, uploads, publishes, then deletes for ever into the manifest's removed list", async () => {
    const start = await manifest();
    const item = await newItem("Tower Crane Deck");
    expect(item.id).toMatch(URL_SAFE);
    expect(item.versionId).toMatch(URL_SAFE);

    const deck = new Uint8Array(Buffer.from("%PDF-1.7 stand-in deck bytes"));
    const ticket = await announce(item, deck, "tower.pdf");
    expect(ticket.artifactId).toMatch(URL_SAFE);
    expect(new URL(ticket.uploadUrl).origin).toBe(server.url);
    expect((await put(ticket.uploadUrl, deck)).status).toBe(200);
    expect(await commit(ticket.artifactId)).toEqual({
      status: 200,
      body: { id: ticket.artifactId, status: "committed" },
    });

    const read = await call("GET", `/api/items/${item.id}`, { who: "admin" });
    expect(read.body).toMatchObject({ kind: "deck", status: "draft", playableArtifacts: 1 });
    const drafts = await call("GET", "/api/items?take=200", { who: "admin" });
    expect(drafts.body.items.find((row: any) => row.id === item.id)).toMatchObject({
      hasMedia: true,
      versionNo: 1,
      versionId: item.versionId,
      presentationArtifactId: ticket.artifactId,
    });

    expect(
      (
        await call("PATCH", `/api/items/${item.id}`, {
          who: "admin",
          body: { status: "published" },
        })
      ).body,
    ).toEqual({
      id: item.id,
      status: "published",
    });
    const published = await manifest();
    expect(published.revision).toBeGreaterThan(start.revision);
    const entry = published.items.find((i) => i.itemId === item.id)!;
    expect(entry.artifacts[0]).toMatchObject({ sizeBytes: deck.length, checksumSha256: sha(deck) });

    // A representative may fetch the committed bytes through a download grant.
    const grant = await call("GET", `/api/artifacts/${ticket.artifactId}/download`, { who: "rep" });
    const file = new Uint8Array(await (await fetch(grant.body.url)).arrayBuffer());
    expect(sha(file)).toBe(sha(deck));

    const stored = path.join(server.context.uploads.dir, `${ticket.artifactId}.bin`);
    await fs.access(stored);
    const purged = await call("DELETE", `/api/items/${item.id}/purge`, { who: "admin" });
    expect(purged.body).toMatchObject({
      id: item.id,
      title: "Tower Crane Deck",
      versions: 1,
      files: 1,
      filesLeft: 0,
      viewings: 0,
    });
    expect(purged.body.devices).toBeGreaterThanOrEqual(4);
    await expect(fs.access(stored)).rejects.toThrow();

    const after = await manifest();
    expect(after.revision).toBeGreaterThan(published.revision);
    expect(after.items.some((i) => i.itemId === item.id)).toBe(false);
    expect(after.removed.at(-1)).toMatchObject({ itemId: item.id, title: "Tower Crane Deck" });
    expect((await call("GET", `/api/items/${item.id}`, { who: "admin" })).status).toBe(404);
    expect(
      (await call("GET", `/api/artifacts/${ticket.artifactId}/download`, { who: "rep" })).status,
    ).toBe(404);
  });

  it("counts only a file a representative could be given as playable, never a cover alone", async () => {
    const item = await newItem("Quay night cover");
    const send = async (role: string, filename: string, mime: string) => {
      const bytes = new Uint8Array(randomBytes(64));
      const ticket = await call("POST", "/api/artifacts/upload", {
        who: "admin",
        body: {
          ...item,
          itemId: item.id,
          role,
          filename,
          mime,
          sizeBytes: 64,
          checksumSha256: sha(bytes),
        },
      });
      expect((await put(ticket.body.uploadUrl, bytes)).status).toBe(200);
      expect((await commit(ticket.body.artifactId)).status).toBe(200);
    };
    const seen = async () => {
      const detail = await call("GET", `/api/items/${item.id}`, { who: "admin" });
      const board = await call("GET", "/api/publish-board", { who: "admin" });
      return {
        playable: detail.body.playableArtifacts,
        unplayable: board.body.unplayable.find((row: any) => row.id === item.id)?.reason ?? null,
        manifest: (await manifest()).items.some((entry) => entry.itemId === item.id),
      };
    };
    await send("thumbnail", "quay.jpg", "image/jpeg");
    await call("PATCH", `/api/items/${item.id}`, { who: "admin", body: { status: "published" } });
    expect(await seen()).toEqual({ playable: 0, unplayable: "no-upload", manifest: false });
    await send("source", "quay.mp4", "video/mp4");
    expect(await seen()).toEqual({ playable: 1, unplayable: null, manifest: true });
    await call("DELETE", `/api/items/${item.id}/purge`, { who: "admin" });
  });

  it("archives on one path and lists removed items only when asked by name", async () => {
    const item = await newItem("Retired reel");
    expect((await call("DELETE", `/api/items/${item.id}`, { who: "admin" })).body).toEqual({
      archived: true,
    });
    const live = await call("GET", "/api/items?take=200", { who: "admin" });
    const removed = await call("GET", "/api/items?take=200&status=archived", { who: "admin" });
    expect(live.body.items.some((row: any) => row.id === item.id)).toBe(false);
    expect(removed.body.items.map((row: any) => row.status)).toContain("archived");
    expect(removed.body.total).toBe(removed.body.items.length);
    const version = await call("POST", `/api/items/${item.id}/versions`, {
      who: "admin",
      body: { changelog: "Recut" },
    });
    expect(version).toMatchObject({ status: 201, body: { versionNo: 2 } });
    expect(version.body.id).toMatch(URL_SAFE);
    const short = await call("POST", `/api/items/${item.id}/versions`, {
      who: "admin",
      body: { changelog: "x" },
    });
    expect(short.body.details).toEqual([
      { path: "changelog", message: "Must be at least 3 characters" },
    ]);
  });
});
