import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { UserRole } from "@halvex/shared/domain";
import { TEAM_RULES, type TeamAction } from "../../tests/fixtures/team-rules";
import { DEFAULT_DATA_DIR, ensureMedia, startDevServer, type RunningServer } from "./index";
import { LAST_SUPER_ADMIN, OWN_ACCOUNT, peopleRefusal } from "./state/people";

const PASSWORD = "Copper-Meadow-17!";
const SEEDS: { id: string; name: string; role: UserRole }[] = [
  { id: "usr_root", name: "Nadia Haddad", role: "super_admin" },
  { id: "usr_root2", name: "Ines Varga", role: "super_admin" },
  { id: "usr_admin", name: "Omar Reyes", role: "admin" },
  { id: "usr_operator", name: "Priya Nair", role: "operator" },
  { id: "usr_rep", name: "Leo Brandt", role: "rep" },
];
const emailOf = (id: string) => `${id.slice(4)}@example.com`;
const actorOf: Record<UserRole, string> = {
  super_admin: "usr_root",
  admin: "usr_admin",
  operator: "usr_operator",
  rep: "usr_rep",
};

let server: RunningServer;
let now = Date.parse("2026-12-13T08:00:00.000Z");
let counter = 0;
const tokens = {} as Record<string, string>;

async function call(method: string, route: string, token?: string | undefined, body?: unknown) {
  const headers: Record<string, string> = {};
  if (token) headers.authorization = `Bearer ${token}`;
  if (body !== undefined) headers["content-type"] = "application/json";
  const response = await fetch(`${server.url}${route}`, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text === "" ? null : JSON.parse(text) };
}

async function signIn(email: string, password = PASSWORD, deviceName = "laptop") {
  const answer = await call("POST", "/api/auth/login", undefined, {
    email,
    password,
    deviceName,
    platform: "web",
  });
  return answer.body as { accessToken: string; refreshToken: string };
}

/** A new account of the role, added by the super admin; answers its id. */
async function person(role: UserRole): Promise<string> {
  counter += 1;
  const answer = await call("POST", "/api/reps", tokens.usr_root, {
    email: `person${counter}@example.com`,
    name: `Person Number${counter}`,
    role,
    password: PASSWORD,
  });
  expect(answer.status).toBe(201);
  return answer.body.id;
}

beforeAll(async () => {
  await ensureMedia(DEFAULT_DATA_DIR);
  server = await startDevServer({
    port: 0,
    settings: {
      accessTokenTtlSeconds: 24 * 3600,
      accounts: SEEDS.map((seed) => ({
        ...seed,
        email: emailOf(seed.id),
        password: PASSWORD,
        mustChangePassword: false,
      })),
    },
    clock: () => now,
  });
  for (const seed of SEEDS) tokens[seed.id] = (await signIn(emailOf(seed.id))).accessToken;
}, 120_000);

afterAll(async () => {
  await server?.close();
});

const ROUTE: Record<TeamAction, (id: string) => [string, string, unknown]> = {
  reset: (id: string) => ["POST", `/api/reps/${id}/password`, { password: "Granite-Willow-84?" }],
  disable: (id: string) => ["PATCH", `/api/reps/${id}`, { active: false }],
  remove: (id: string) => ["DELETE", `/api/reps/${id}`, undefined],
};

describe("who may act on whom, as the server answers it", () => {
  // Removing the second super admin goes last: it is the only case that needs that account.
  const cases = [...TEAM_RULES].sort(
    (a, b) =>
      Number(a.target === "super_admin" && a.offered) -
      Number(b.target === "super_admin" && b.offered),
  );
  it.each(cases)("$actor → $target: $action offered=$offered", async (rule) => {
    const target = rule.target === "super_admin" ? "usr_root2" : await person(rule.target);
    const [method, route, body] = ROUTE[rule.action](target);
    const answer = await call(method, route, tokens[actorOf[rule.actor]], body);
    expect(answer.status).toBe(rule.offered ? 200 : 403);
    if (!rule.offered) expect(answer.body.error).toEqual(expect.any(String));
  });
});

describe("refusals the table does not show", () => {
  it("refuses every studio route below administrator rank", async () => {
    for (const [method, route] of [
      ["GET", "/api/reps"],
      ["POST", "/api/reps"],
      ["GET", "/api/publish-board"],
    ] as const) {
      for (const who of ["usr_operator", "usr_rep"]) {
        const body = method === "GET" ? undefined : {};
        expect((await call(method, route, tokens[who], body)).status).toBe(403);
      }
      expect((await call(method, route)).status).toBe(401);
    }
  });

  it("refuses acting on one's own account", async () => {
    for (const action of ["reset", "disable", "remove"] as const) {
      const [method, route, body] = ROUTE[action]("usr_admin");
      const answer = await call(method, route, tokens.usr_admin, body);
      expect(answer).toEqual({ status: 403, body: { error: OWN_ACCOUNT } });
    }
  });

  it("never removes or closes the last super admin", () => {
    const root = { id: "a", role: "super_admin" as const };
    const last = { id: "b", role: "super_admin" as const };
    expect(peopleRefusal(root, last, "remove", 0)).toBe(LAST_SUPER_ADMIN);
    expect(peopleRefusal(root, last, "remove", 1)).toBeNull();
  });

  it("invites only to a role strictly below the inviter's, and refuses a taken address", async () => {
    const invite = (token: string | undefined, role: UserRole, email: string) =>
      call("POST", "/api/reps", token, { email, name: "Mara Quist", role, password: PASSWORD });
    expect((await invite(tokens.usr_admin, "admin", "mara1@example.com")).status).toBe(403);
    expect((await invite(tokens.usr_root, "super_admin", "mara2@example.com")).status).toBe(403);
    expect((await invite(tokens.usr_admin, "operator", "mara3@example.com")).status).toBe(201);
    const taken = await invite(tokens.usr_admin, "rep", "MARA3@example.com");
    expect(taken.status).toBe(409);
    expect(taken.body.details).toEqual([{ path: "email", message: expect.any(String) }]);
  });

  it("gives every reason of a refused addition at once", async () => {
    const answer = await call("POST", "/api/reps", tokens.usr_admin, {
      email: "nope",
      name: "",
      password: "short",
    });
    expect(answer.status).toBe(400);
    expect(answer.body.details.map((d: { path: string }) => d.path).sort()).toEqual([
      "email",
      "name",
      "password",
    ]);
  });
});

describe("what the people routes do to devices", () => {
  it("a new person must choose a password at first sign-in", async () => {
    const id = await person("rep");
    const list = await call("GET", "/api/reps", tokens.usr_admin);
    const added = list.body.users.find((u: { id: string }) => u.id === id);
    expect(added).toMatchObject({ active: true, mustChangePassword: true, lastLoginAt: null });
    const session = await signIn(added.email);
    expect((await call("GET", "/api/sync/manifest", session.accessToken)).status).toBe(403);
  });

  it("a reset signs every device out and forces a new password", async () => {
    const id = await person("rep");
    const email = `person${counter}@example.com`;
    const first = await signIn(email, PASSWORD, "one");
    const second = await signIn(email, PASSWORD, "two");
    const reset = await call("POST", `/api/reps/${id}/password`, tokens.usr_admin, {
      password: "Granite-Willow-84?",
    });
    expect(reset.body).toEqual({ id, devicesSignedOut: 2 });
    for (const device of [first, second]) {
      expect((await call("POST", "/api/auth/refresh", undefined, device)).status).toBe(403);
    }
    expect(
      (
        await call("POST", "/api/auth/login", undefined, {
          email,
          password: PASSWORD,
          deviceName: "x",
          platform: "web",
        })
      ).status,
    ).toBe(401);
    const fresh = await signIn(email, "Granite-Willow-84?");
    const me = await call("POST", "/api/auth/refresh", undefined, fresh);
    expect(me.body.user.mustChangePassword).toBe(true);
  });

  it("a disabled or removed account's devices can no longer refresh", async () => {
    for (const [method, body] of [
      ["PATCH", { active: false }],
      ["DELETE", undefined],
    ] as const) {
      const id = await person("rep");
      const device = await signIn(`person${counter}@example.com`);
      const answer = await call(method, `/api/reps/${id}`, tokens.usr_admin, body);
      expect(answer.status).toBe(200);
      if (method === "DELETE") expect(answer.body.devicesRemoved).toBe(1);
      const refresh = await call("POST", "/api/auth/refresh", undefined, device);
      expect([401, 403]).toContain(refresh.status);
      // A closed account's device learns why, not only that it was signed out.
      if (method === "PATCH") {
        expect(refresh).toEqual({
          status: 403,
          body: {
            error: "This account has been disabled. Ask an administrator to restore access.",
          },
        });
      }
      expect((await call("GET", "/api/sync/manifest", device.accessToken)).status).toBe(401);
    }
  });

  it("enabling lets the account sign in again", async () => {
    const id = await person("operator");
    await call("PATCH", `/api/reps/${id}`, tokens.usr_admin, { active: false });
    expect(
      (
        await call("POST", "/api/auth/login", undefined, {
          email: `person${counter}@example.com`,
          password: PASSWORD,
          deviceName: "x",
          platform: "web",
        })
      ).status,
    ).toBe(403);
    await call("PATCH", `/api/reps/${id}`, tokens.usr_admin, { active: true });
    expect((await signIn(`person${counter}@example.com`)).accessToken).toEqual(expect.any(String));
  });
});

describe("the board", () => {
  it("is built from the real catalogue, uploads and what reps showed", async () => {
    const before = await call("GET", "/api/publish-board", tokens.usr_admin);
    expect(before.status).toBe(200);
    const board = before.body;
    expect(board.counts.published).toBeGreaterThan(0);
    const manifest = await call("GET", "/api/sync/manifest", tokens.usr_rep);
    const [first, second] = manifest.body.items as { itemId: string; title: string }[];
    const shown = (itemId: string, minute: number, dwellMs: number) => ({
      itemId,
      startedAt: `2026-12-13T09:${minute}:00.000Z`,
      endedAt: `2026-12-13T09:${minute}:30.000Z`,
      dwellMs,
    });
    const sent = await call("POST", "/api/events", tokens.usr_rep, {
      events: [
        shown(first!.itemId, 10, 1000),
        shown(first!.itemId, 11, 3000),
        shown(second!.itemId, 12, 500),
      ],
    });
    expect(sent.body).toEqual({ accepted: 3 });
    const after = (await call("GET", "/api/publish-board", tokens.usr_admin)).body;
    expect(after.mostShown.slice(0, 2)).toEqual([
      { itemId: first!.itemId, title: first!.title, shows: 2, avgDwellMs: 2000 },
      { itemId: second!.itemId, title: second!.title, shows: 1, avgDwellMs: 500 },
    ]);
  });

  it("lists a started upload that never finished, under the item it belongs to", async () => {
    const created = await call("POST", "/api/items", tokens.usr_admin, {
      title: "Quay lighting study",
      kind: "video",
    });
    const detail = await call("GET", `/api/items/${created.body.id}`, tokens.usr_admin);
    await call("PATCH", `/api/items/${created.body.id}`, tokens.usr_admin, {
      status: "published",
    });
    await call("POST", "/api/artifacts/upload", tokens.usr_admin, {
      itemId: created.body.id,
      versionId: detail.body.currentVersion.id,
      role: "source",
      filename: "quay.mp4",
      mime: "video/mp4",
      sizeBytes: 10,
      checksumSha256: "a".repeat(64),
    });
    const board = (await call("GET", "/api/publish-board", tokens.usr_admin)).body;
    expect(board.pendingUploads).toContainEqual(
      expect.objectContaining({ itemId: created.body.id, filename: "quay.mp4", bytes: 10 }),
    );
    expect(board.unplayable).toContainEqual({
      id: created.body.id,
      title: "Quay lighting study",
      kind: "video",
      reason: "unfinished-upload",
      filename: "quay.mp4",
    });
    expect(board.missingSignals).toContainEqual(expect.objectContaining({ id: created.body.id }));
  });
});
