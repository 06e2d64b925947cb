import { describe, expect, it } from "vitest";
import { ApiClient, ApiError, apiPath, baseUrlFrom, type TokenStore } from "./client";

type Answer = { status: number; body?: unknown; raw?: string };
type Handler = (url: string, init: RequestInit) => Answer | Promise<Answer>;

interface Call {
  url: string;
  method: string;
  auth: string | null;
  body: unknown;
}

function fakeServer(handler: Handler) {
  const calls: Call[] = [];
  const fetch = async (url: string, init: RequestInit = {}) => {
    const headers = new Headers(init.headers);
    calls.push({
      url,
      method: init.method ?? "GET",
      auth: headers.get("authorization"),
      body: typeof init.body === "string" ? JSON.parse(init.body) : undefined,
    });
    const answer = await handler(url, init);
    const text = answer.raw ?? (answer.body === undefined ? "" : JSON.stringify(answer.body));
    return new Response(answer.status === 204 ? null : text, { status: answer.status });
  };
  return { calls, fetch };
}

function memoryTokens(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  const store: TokenStore = {
    read: async (key) => values.get(key) ?? null,
    write: async (key, value) => void values.set(key, value),
    clear: async () => {
      values.delete("accessToken");
      values.delete("refreshToken");
    },
  };
  return { values, store };
}

const user = {
  id: "u1",
  name: "Rep",
  email: "rep@example.com",
  role: "rep",
  mustChangePassword: false,
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("refresh once on 401", () => {
  it("retries once with the new token and hands back a second 401", async () => {
    const tokens = memoryTokens({ accessToken: "old", refreshToken: "r1" });
    const server = fakeServer((url) =>
      url.endsWith("/api/auth/refresh")
        ? { status: 200, body: { accessToken: "new", accessTokenExpiresIn: 900, user } }
        : { status: 401, body: { error: "Device revoked" } },
    );
    const client = new ApiClient("http://srv", tokens.store, server.fetch);
    const failure = await client.getJson("/api/items/x").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ status: 401, message: "Device revoked" });
    expect(server.calls.map((c) => [c.url, c.auth])).toEqual([
      ["http://srv/api/items/x", "Bearer old"],
      ["http://srv/api/auth/refresh", null],
      ["http://srv/api/items/x", "Bearer new"],
    ]);
    expect(tokens.values.get("accessToken")).toBe("new");
  });

  it("shares one refresh among concurrent 401s, and a refusal rejects them all and clears the tokens", async () => {
    for (const refused of [false, true]) {
      const tokens = memoryTokens({ accessToken: "old", refreshToken: "r1" });
      const gate = deferred<void>();
      const server = fakeServer(async (url, init) => {
        if (url.endsWith("/api/auth/refresh")) {
          await gate.promise;
          return refused
            ? { status: 401, body: { error: "Refresh token revoked" } }
            : { status: 200, body: { accessToken: "new", accessTokenExpiresIn: 900, user } };
        }
        const auth = new Headers(init.headers).get("authorization");
        return auth === "Bearer new" ? { status: 200, body: { ok: 1 } } : { status: 401 };
      });
      const client = new ApiClient("http://srv", tokens.store, server.fetch);
      const calls = [1, 2, 3, 4, 5].map((n) =>
        client.getJson(`/api/n/${n}`).then(
          (value) => ({ value }),
          (error: unknown) => ({ error }),
        ),
      );
      await new Promise((r) => setTimeout(r, 10));
      gate.resolve();
      const outcomes = await Promise.all(calls);
      expect(server.calls.filter((c) => c.url.endsWith("/refresh"))).toHaveLength(1);
      if (refused) {
        const errors = outcomes.map((o) => ("error" in o ? o.error : null));
        expect(new Set(errors).size).toBe(1);
        expect(errors[0]).toMatchObject({ status: 401, message: "Refresh token revoked" });
        expect(tokens.values.size).toBe(0);
        expect(server.calls).toHaveLength(6);
      } else {
        expect(outcomes).toEqual(Array(5).fill({ value: { ok: 1 } }));
        expect(server.calls).toHaveLength(11);
      }
    }
  });

  it.each([
    { status: 400, clears: true, message: "Session expired. Sign in again." },
    { status: 403, clears: true, message: "Session expired. Sign in again." },
    {
      status: 500,
      clears: false,
      message: "The library server could not renew the session (500). Try again.",
    },
    {
      status: 429,
      clears: false,
      message: "The library server could not renew the session (429). Try again.",
    },
  ])(
    "a refresh answered $status clears the tokens: $clears",
    async ({ status, clears, message }) => {
      const tokens = memoryTokens({ accessToken: "a", refreshToken: "r" });
      const server = fakeServer(() => ({ status, raw: "<html>" }));
      const client = new ApiClient("http://srv", tokens.store, server.fetch);
      await expect(client.refreshSession()).rejects.toMatchObject({ status, message });
      expect(tokens.values.has("refreshToken")).toBe(!clears);
    },
  );

  it("keeps the tokens when the refresh cannot reach the server", async () => {
    const tokens = memoryTokens({ accessToken: "a", refreshToken: "r" });
    const client = new ApiClient("http://srv", tokens.store, async () => {
      throw new TypeError("Failed to fetch");
    });
    await expect(client.refreshSession()).rejects.toThrow("Failed to fetch");
    expect(tokens.values.size).toBe(2);
  });

  it("fails without a request when no refresh token (or an empty one) is stored", async () => {
    for (const initial of [{}, { refreshToken: "" }] as Record<string, string>[]) {
      const tokens = memoryTokens(initial);
      const server = fakeServer(() => ({ status: 200 }));
      const client = new ApiClient("http://srv", tokens.store, server.fetch);
      expect(await client.hasStoredRefreshToken()).toBe("refreshToken" in initial);
      await expect(client.refreshSession()).rejects.toMatchObject({
        status: 401,
        message: "No stored session. Sign in again.",
      });
      expect(server.calls).toHaveLength(0);
    }
  });

  it("never puts a token back when signing out during a refresh", async () => {
    const tokens = memoryTokens({ accessToken: "old", refreshToken: "r1" });
    const gate = deferred<void>();
    const server = fakeServer(async () => {
      await gate.promise;
      return { status: 200, body: { accessToken: "new", accessTokenExpiresIn: 900, user } };
    });
    const client = new ApiClient("http://srv", tokens.store, server.fetch);
    const refreshing = client.refreshSession().catch((e: unknown) => e);
    await new Promise((r) => setTimeout(r, 5));
    await client.signOut();
    gate.resolve();
    expect(await refreshing).toMatchObject({ status: 401 });
    expect(tokens.values.size).toBe(0);
  });

  it("does not hand a new session the refresh still running for the old one", async () => {
    const tokens = memoryTokens({ accessToken: "old", refreshToken: "r1" });
    const gate = deferred<void>();
    const server = fakeServer(async (url, init) => {
      const sent = JSON.parse(String(init.body)) as { refreshToken?: string };
      if (sent.refreshToken === "r1") await gate.promise;
      return url.endsWith("/api/auth/refresh")
        ? { status: 200, body: { accessToken: `for-${sent.refreshToken}`, user } }
        : {
            status: 200,
            body: {
              accessToken: "A2",
              refreshToken: "r2",
              device: { id: "d", name: "L", platform: "web" },
              user,
            },
          };
    });
    const client = new ApiClient("http://srv", tokens.store, server.fetch);
    const stale = client.refreshSession().catch((e: unknown) => e);
    await new Promise((r) => setTimeout(r, 5));
    await client.login("e@x.com", "pw", "Laptop", "web", "0.1.11");
    expect(await client.refreshSession()).toMatchObject({ accessToken: "for-r2" });
    gate.resolve();
    expect(await stale).toMatchObject({ status: 401 });
    expect(tokens.values.get("accessToken")).toBe("for-r2");
  });
});

describe("reading failures", () => {
  const details = [{ path: "password", message: "A" }, { message: "B" }, { path: 3 }];
  it.each([
    {
      name: "server error with field reasons",
      answer: { status: 400, body: { error: "Request body failed validation", details } },
      message: "A. B",
      details: [
        { path: "password", message: "A" },
        { path: "", message: "B" },
      ],
    },
    {
      name: "bare 404",
      answer: { status: 404, raw: "<html>not found</html>" },
      message:
        "Could not load that item: nothing is served at that address (404). The console may be older than this app.",
      details: [],
    },
    {
      name: "empty 404",
      answer: { status: 404, raw: "" },
      message:
        "Could not load that item: nothing is served at that address (404). The console may be older than this app.",
      details: [],
    },
    {
      name: "HTML 500",
      answer: { status: 500, raw: "<html>oops</html>" },
      message: "Could not load that item (500)",
      details: [],
    },
    {
      name: "server sentence",
      answer: { status: 409, body: { error: "That title is taken" } },
      message: "That title is taken",
      details: [],
    },
  ])("readJson: $name", async ({ answer, message, details: expected }) => {
    const server = fakeServer(() => answer);
    const client = new ApiClient(
      "http://srv",
      memoryTokens({ accessToken: "t" }).store,
      server.fetch,
    );
    const error = (await client
      .getJson("/api/items/1", "Could not load that item")
      .catch((e: unknown) => e)) as ApiError;
    expect(error).toBeInstanceOf(ApiError);
    expect(error.name).toBe("ApiError");
    expect(error.message).toBe(message);
    expect(error.details).toEqual(expected);
    if (expected.length) expect(error.fieldError("password")).toBe("A");
  });

  it.each([
    {
      op: "getManifest",
      answer: { status: 403, body: { error: "No" } },
      message: "Could not fetch the portfolio catalog",
    },
    {
      op: "suggest",
      answer: { status: 500, body: { error: "No" } },
      message: "Could not build a suggestion",
    },
    {
      op: "grant",
      answer: { status: 410, body: { error: "Gone for good" } },
      message: "Gone for good",
    },
    {
      op: "grant",
      answer: { status: 502, raw: "<html>" },
      message: "Could not obtain a download link",
    },
    {
      op: "login",
      answer: { status: 401, body: { error: "Wrong password" } },
      message: "Wrong password",
    },
    { op: "login", answer: { status: 502, raw: "<html>" }, message: "Sign-in failed (502)" },
  ])("$op answered $answer.status reads as: $message", async ({ op, answer, message }) => {
    const server = fakeServer(() => answer);
    const client = new ApiClient(
      "http://srv",
      memoryTokens({ accessToken: "t" }).store,
      server.fetch,
    );
    const run = {
      getManifest: () => client.getManifest(),
      suggest: () => client.suggestRunOfShow({} as never),
      grant: () => client.getDownloadGrant("a"),
      login: () => client.login("e@x.com", "pw", "Laptop", "web", "0.1.11"),
    }[op]!;
    await expect(run()).rejects.toMatchObject({ status: answer.status, message, details: [] });
  });

  it("a 2xx with an empty body resolves getJson with null", async () => {
    const server = fakeServer(() => ({ status: 204 }));
    const client = new ApiClient("http://srv", memoryTokens().store, server.fetch);
    expect(await client.getJson("/api/x")).toBeNull();
  });
});

describe("requests", () => {
  it("escapes identifiers put into paths", async () => {
    const server = fakeServer(() => ({
      status: 200,
      body: {
        url: "u",
        artifactId: "a/../b?c",
        filename: "f",
        mime: "m",
        sizeBytes: 1,
        checksumSha256: "x",
      },
    }));
    const client = new ApiClient(
      "http://srv",
      memoryTokens({ accessToken: "t" }).store,
      server.fetch,
    );
    await client.getDownloadGrant("a/../b?c#d");
    expect(server.calls[0]?.url).toBe("http://srv/api/artifacts/a%2F..%2Fb%3Fc%23d/download");
    expect(apiPath`/api/items/${"x y"}/versions/${7}`).toBe("/api/items/x%20y/versions/7");
  });

  it("sign-in sends no bearer, stores both tokens and is never retried", async () => {
    const tokens = memoryTokens({ accessToken: "stale" });
    const server = fakeServer(() => ({
      status: 200,
      body: {
        accessToken: "A",
        accessTokenExpiresIn: 900,
        refreshToken: "R",
        device: { id: "d", name: "L", platform: "web" },
        user,
      },
    }));
    const client = new ApiClient("http://srv", tokens.store, server.fetch);
    await client.login("e@x.com", "pw", "Laptop", "web", "0.1.11");
    expect(server.calls[0]).toMatchObject({
      auth: null,
      body: {
        email: "e@x.com",
        password: "pw",
        deviceName: "Laptop",
        platform: "web",
        appVersion: "0.1.11",
      },
    });
    expect(Object.keys(server.calls[0]!.body as object)).toEqual([
      "email",
      "password",
      "deviceName",
      "platform",
      "appVersion",
    ]);
    expect(Object.fromEntries(tokens.values)).toEqual({ accessToken: "A", refreshToken: "R" });
    await client.getJson("/api/x").catch(() => undefined);
    expect(server.calls[1]?.auth).toBe("Bearer A");
  });

  it("recordEvents sends exactly the wire members and never rejects", async () => {
    const event = {
      id: "local",
      deviceId: "",
      itemId: "i",
      versionId: null,
      runOfShowId: null,
      startedAt: "2026-01-01T10:00:00.000Z",
      endedAt: "2026-01-01T10:00:02.000Z",
      dwellMs: 2000,
      repRating: 1 as const,
    };
    const server = fakeServer(() => ({ status: 201, body: { accepted: 1 } }));
    const client = new ApiClient(
      "http://srv",
      memoryTokens({ accessToken: "t" }).store,
      server.fetch,
    );
    expect(await client.recordEvents([])).toBe(true);
    expect(server.calls).toHaveLength(0);
    expect(await client.recordEvents([event])).toBe(true);
    const sent = (server.calls[0]?.body as { events: object[] }).events[0]!;
    expect(Object.keys(sent)).toEqual([
      "itemId",
      "versionId",
      "runOfShowId",
      "startedAt",
      "endedAt",
      "dwellMs",
      "repRating",
    ]);

    const failing = new ApiClient(
      "http://srv",
      memoryTokens({ accessToken: "t" }).store,
      async () => {
        throw new TypeError("offline");
      },
    );
    expect(await failing.recordEvents([event])).toBe(false);
    const refused = new ApiClient(
      "http://srv",
      memoryTokens({ accessToken: "t" }).store,
      fakeServer(() => ({ status: 500 })).fetch,
    );
    expect(await refused.recordEvents([event])).toBe(false);
  });

  it.each([
    ["https://lib.example.com/", "https://lib.example.com"],
    ["https://lib.example.com//", "https://lib.example.com/"],
    ["", "http://localhost:3000"],
  ])("base address %j becomes %j", async (setting, expected) => {
    expect(baseUrlFrom(setting)).toBe(expected);
    const server = fakeServer(() => ({ status: 200, body: {} }));
    const client = new ApiClient(baseUrlFrom(setting), memoryTokens().store, server.fetch);
    await client.getJson("/api/facets");
    expect(server.calls[0]?.url).toBe(`${expected}/api/facets`);
  });
});

describe("success answers are checked where they enter", () => {
  const device = { id: "d", name: "L", platform: "web" };
  const session = { accessToken: "A", refreshToken: "R", device, user };

  it.each([
    ["no user", { ...session, user: undefined }, "user: Required"],
    ["a role nobody has", { ...session, user: { ...user, role: "god" } }, "user.role"],
    ["a device that is text", { ...session, device: "laptop" }, "device: Must be an object"],
    ["a refresh token that is a number", { ...session, refreshToken: 7 }, "refreshToken"],
    ["a list", [session], "accessToken: Required"],
  ])("a sign-in answer with %s is refused and stores no token", async (_name, body, reason) => {
    const tokens = memoryTokens();
    const server = fakeServer(() => ({ status: 200, body }));
    const client = new ApiClient("http://srv", tokens.store, server.fetch);
    const failure = await client.login("e@x.com", "pw", "L", "web", "0.1.11").catch((e) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure.message).toMatch(
      /^Sign-in failed: the library server's answer could not be read \(/,
    );
    expect(failure.message).toContain(reason);
    expect(tokens.values.size).toBe(0);
  });

  it("a refresh answer without an account stores no access token", async () => {
    const tokens = memoryTokens({ refreshToken: "r1" });
    const server = fakeServer(() => ({ status: 200, body: { accessToken: "new" } }));
    const client = new ApiClient("http://srv", tokens.store, server.fetch);
    const failure = await client.refreshSession().catch((e) => e);
    expect(failure.message).toContain("user: Required");
    expect(tokens.values.has("accessToken")).toBe(false);
  });

  it("a grant without a size is refused", async () => {
    const server = fakeServer(() => ({
      status: 200,
      body: { url: "u", artifactId: "a", filename: "f", mime: "m", checksumSha256: "x" },
    }));
    const client = new ApiClient(
      "http://srv",
      memoryTokens({ accessToken: "t" }).store,
      server.fetch,
    );
    await expect(client.getDownloadGrant("a")).rejects.toThrow(
      "Could not obtain a download link: the library server's answer could not be read (sizeBytes: Required).",
    );
  });

  it("a catalogue keeps its readable items, drops the rest, and is refused without an item list", async () => {
    const good = {
      itemId: "a",
      title: "Alpha",
      kind: "video",
      status: "published",
      currentVersionId: "a-v1",
      artifacts: [{ id: "a-p", role: "proxy", sizeBytes: 10, checksumSha256: "ab" }],
      presentationArtifactId: "a-p",
      payloadBytes: 10,
      runtimeMs: 1000,
    };
    const catalogue = {
      revision: 2,
      workspaceId: "ws",
      contentHash: "h",
      items: [
        good,
        null,
        { ...good, itemId: "b", payloadBytes: "10" },
        { ...good, itemId: "c", presentationArtifactId: "missing" },
        { ...good, itemId: "d", tags: { facets: { sectors: ["energy", 3], years: "2024" } } },
        { ...good, itemId: "e", tags: { facets: { deliveryTypes: ["no-such-type"] } } },
      ],
    };
    let body: unknown = catalogue;
    const server = fakeServer(() => ({ status: 200, body }));
    const client = new ApiClient(
      "http://srv",
      memoryTokens({ accessToken: "t" }).store,
      server.fetch,
    );
    const manifest = await client.getManifest();
    expect(manifest.items.map((item) => item.itemId)).toEqual(["a", "e"]);
    expect(manifest.removed).toEqual([]);
    expect(manifest.items[0]?.tags.facets.sectors).toEqual([]);
    expect(manifest.items[1]?.tags.facets.deliveryTypes).toEqual([]);
    expect(manifest.items[0]?.artifacts[0]).toMatchObject({ durationMs: null, filename: "" });

    for (const items of [undefined, "items", { a: good }]) {
      body = { ...catalogue, items };
      await expect(client.getManifest()).rejects.toThrow(
        /^Could not fetch the portfolio catalog: the library server's answer could not be read \(items: /,
      );
    }
  });

  it.each([
    ["an empty body", { status: 200 }],
    ["no content", { status: 204 }],
    ["a count that is not a number", { status: 200, body: { otherDevicesSignedOut: "two" } }],
  ])("a password change accepted with %s is a success", async (_name, answer: Answer) => {
    const server = fakeServer(() => answer);
    const client = new ApiClient(
      "http://srv",
      memoryTokens({ accessToken: "t" }).store,
      server.fetch,
    );
    await expect(client.changePassword("old", "new")).resolves.toEqual({
      otherDevicesSignedOut: 0,
    });
  });
});
