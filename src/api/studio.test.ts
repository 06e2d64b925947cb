import { describe, expect, it } from "vitest";
import { ApiClient, type TokenStore } from "./client";
import { studioApi } from "./studio";
import { STUDIO_ANSWERS } from "./studio.fixture";

interface Call {
  url: string;
  method: string;
  auth: string | null;
  body: string | undefined;
}

function clientAnswering(status: number, body?: unknown) {
  const calls: Call[] = [];
  const tokens: TokenStore = {
    read: async (key) => (key === "accessToken" ? "tok" : "ref"),
    write: async () => undefined,
    clear: async () => undefined,
  };
  const client = new ApiClient("http://srv", tokens, async (url, init = {}) => {
    calls.push({
      url,
      method: init.method ?? "GET",
      auth: new Headers(init.headers).get("authorization"),
      body: typeof init.body === "string" ? init.body : undefined,
    });
    return new Response(body === undefined ? "" : JSON.stringify(body), { status });
  });
  return { client, calls };
}

type Case = [
  name: string,
  run: (client: ApiClient) => Promise<unknown>,
  method: string,
  path: string,
  body: unknown,
  fallback: string,
];

const patch = { title: "T", status: "published" as const };
const announce = {
  itemId: "i",
  versionId: "v",
  role: "source" as const,
  filename: "a.mp4",
  mime: "video/mp4",
  sizeBytes: 3,
  checksumSha256: "a".repeat(64),
};
const readings = { durationMs: 1000, width: 2, height: 3, pageCount: null };

// Every call of the table: method, path with the identifier escaped, body, and the sentence a
// failure without a reason of the server's own gives.
const CASES: Case[] = [
  [
    "board",
    (c) => studioApi.board(c),
    "GET",
    "/api/publish-board",
    undefined,
    "Could not load the studio board",
  ],
  [
    "items",
    (c) => studioApi.items(c),
    "GET",
    "/api/items?take=200",
    undefined,
    "Could not load the catalogue",
  ],
  [
    "items removed",
    (c) => studioApi.items(c, { status: "archived" }),
    "GET",
    "/api/items?take=200&status=archived",
    undefined,
    "Could not load the catalogue",
  ],
  [
    "item",
    (c) => studioApi.item(c, "a/b?c"),
    "GET",
    "/api/items/a%2Fb%3Fc",
    undefined,
    "Could not load that item",
  ],
  [
    "saveItem",
    (c) => studioApi.saveItem(c, "../x", patch),
    "PATCH",
    "/api/items/..%2Fx",
    patch,
    "Could not save",
  ],
  [
    "archiveItem",
    (c) => studioApi.archiveItem(c, "x/purge"),
    "DELETE",
    "/api/items/x%2Fpurge",
    undefined,
    "Could not archive",
  ],
  [
    "purgeItem",
    (c) => studioApi.purgeItem(c, "x y"),
    "DELETE",
    "/api/items/x%20y/purge",
    undefined,
    "Could not delete that item",
  ],
  [
    "createVersion",
    (c) => studioApi.createVersion(c, "i#1", { changelog: "New cut" }),
    "POST",
    "/api/items/i%231/versions",
    { changelog: "New cut" },
    "Could not create the version",
  ],
  [
    "createItem",
    (c) => studioApi.createItem(c, { title: "T", kind: "video", summary: null, clientName: null }),
    "POST",
    "/api/items",
    { title: "T", kind: "video", summary: null, clientName: null },
    "Could not create the item",
  ],
  [
    "presignUpload",
    (c) => studioApi.presignUpload(c, announce),
    "POST",
    "/api/artifacts/upload",
    announce,
    "Could not start the upload",
  ],
  [
    "commitArtifact",
    (c) => studioApi.commitArtifact(c, "art/../1", readings),
    "POST",
    "/api/artifacts/art%2F..%2F1/commit",
    readings,
    "Could not confirm the upload",
  ],
  ["users", (c) => studioApi.users(c), "GET", "/api/reps", undefined, "Could not load the team"],
  [
    "invite",
    (c) => studioApi.invite(c, { email: "e@x.io", name: "N", role: "rep", password: "p" }),
    "POST",
    "/api/reps",
    { email: "e@x.io", name: "N", role: "rep", password: "p" },
    "Could not add that person",
  ],
  [
    "setUserActive",
    (c) => studioApi.setUserActive(c, "u/1", false),
    "PATCH",
    "/api/reps/u%2F1",
    { active: false },
    "Could not change access",
  ],
  [
    "removeUser",
    (c) => studioApi.removeUser(c, "u?x"),
    "DELETE",
    "/api/reps/u%3Fx",
    undefined,
    "Could not remove that account",
  ],
  [
    "resetPassword",
    (c) => studioApi.resetPassword(c, "u 1", "pw"),
    "POST",
    "/api/reps/u%201/password",
    { password: "pw" },
    "Could not reset that password",
  ],
];

describe("studioApi", () => {
  it.each(CASES)(
    "%s speaks its method, path and body with the bearer",
    async (name, run, method, path, body) => {
      const { client, calls } = clientAnswering(200, STUDIO_ANSWERS[name]);
      await expect(run(client)).resolves.toEqual(STUDIO_ANSWERS[name]);
      expect(calls).toEqual([
        {
          url: `http://srv${path}`,
          method,
          auth: "Bearer tok",
          body: body === undefined ? undefined : JSON.stringify(body),
        },
      ]);
    },
  );

  it.each(CASES)(
    "%s fails with its own sentence when the server gives no reason",
    async (_n, run, _m, _p, _b, fallback) => {
      const { client } = clientAnswering(500, {});
      await expect(run(client)).rejects.toMatchObject({
        status: 500,
        message: `${fallback} (500)`,
      });
      const missing = clientAnswering(404);
      await expect(run(missing.client)).rejects.toMatchObject({
        message: `${fallback}: nothing is served at that address (404). The console may be older than this app.`,
      });
      const reasoned = clientAnswering(400, {
        error: "Request body failed validation",
        details: [{ path: "title", message: "Required" }],
      });
      await expect(run(reasoned.client)).rejects.toMatchObject({ message: "Required" });
    },
  );

  // Every answer but the access change's, which nothing reads, is checked where it enters.
  it.each(CASES.filter(([name]) => name !== "setUserActive"))(
    "%s refuses an answer that is not its record, with its sentence and the reason",
    async (name, run, _m, _p, _b, fallback) => {
      const good = STUDIO_ANSWERS[name] as Record<string, unknown>;
      const [first] = Object.keys(good);
      for (const answer of [undefined, [], { ...good, [first!]: { nested: true } }]) {
        const { client } = clientAnswering(200, answer);
        const failure = (await run(client).catch((error: unknown) => error)) as Error;
        expect(failure.message).toMatch(
          new RegExp(`^${fallback}: the library server's answer could not be read \\(.+\\)\\.$`),
        );
      }
    },
  );
});
