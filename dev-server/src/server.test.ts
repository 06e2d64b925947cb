import { createHash } from "node:crypto";
import fs from "node:fs/promises";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { CatalogManifest } from "@halvex/shared/domain";
import { emptyLocalState } from "@halvex/shared/domain";
import { resolvePlayability } from "@halvex/shared/gates";
import {
  nominalRuntimeMs,
  payloadBytesFor,
  pickPresentationArtifact,
  pickThumbnailArtifact,
} from "@halvex/shared/manifest";
import { planRemovals, planSync } from "@halvex/shared/sync";
import { DEFAULT_LINK_ORIGIN } from "./demo/generate";
import { DEFAULT_DATA_DIR, ensureMedia, startDevServer, type RunningServer } from "./index";
import { settingsFromEnv } from "./settings";

const PASSWORDS = {
  super_admin: "Orbit-Lantern-42!",
  admin: "Copper-Meadow-17!",
  operator: "Quartz-Harbor-58!",
  rep: "Velvet-Summit-63!",
};
const EMAILS = {
  super_admin: "nadia@example.com",
  admin: "omar@example.com",
  operator: "priya@example.com",
  rep: "leo@example.com",
};
type Role = keyof typeof PASSWORDS;

let server: RunningServer;
let now = Date.parse("2026-12-13T08:00:00.000Z");

beforeAll(async () => {
  await ensureMedia(DEFAULT_DATA_DIR);
  server = await startDevServer({
    port: 0,
    settings: {
      accessTokenTtlSeconds: 60,
      refreshTokenTtlSeconds: 3600,
      grantTtlSeconds: 120,
      accounts: (Object.keys(PASSWORDS) as Role[]).map((role) => ({
        id: `usr_${role}`,
        name: {
          super_admin: "Nadia Haddad",
          admin: "Omar Reyes",
          operator: "Priya Nair",
          rep: "Leo Brandt",
        }[role],
        email: EMAILS[role],
        role,
        password: PASSWORDS[role],
        mustChangePassword: role === "operator",
      })),
    },
    clock: () => now,
  });
}, 120_000);

afterAll(async () => {
  await server?.close();
});

interface Answer {
  status: number;
  body: any;
  headers: Headers;
}

async function call(
  method: string,
  route: string,
  options: { token?: string; body?: unknown; headers?: Record<string, string> } = {},
): Promise<Answer> {
  const headers: Record<string, string> = { ...options.headers };
  if (options.token) headers.authorization = `Bearer ${options.token}`;
  if (options.body !== undefined) headers["content-type"] = "application/json";
  const response = await fetch(`${server.url}${route}`, {
    method,
    headers,
    body: options.body === undefined ? undefined : JSON.stringify(options.body),
  });
  const text = await response.text();
  let body: unknown = null;
  try {
    body = text === "" ? null : JSON.parse(text);
  } catch {
    body = text;
  }
  return { status: response.status, body, headers: response.headers };
}

async function signIn(role: Role, deviceName = "Test laptop") {
  const answer = await call("POST", "/api/auth/login", {
    body: {
      email: EMAILS[role],
      password: PASSWORDS[role],
      deviceName,
      platform: "windows",
      appVersion: "0.1.11",
    },
  });
  expect(answer.status).toBe(200);
  return answer.body as { accessToken: string; refreshToken: string; user: any; device: any };
}

describe("sign-in and tokens", () => {
  it("signs in with the right password and refuses a wrong one or a bad body", async () => {
    const good = await signIn("rep");
    expect(Object.keys(good)).toEqual([
      "accessToken",
      "accessTokenExpiresIn",
      "refreshToken",
      "device",
      "user",
    ]);
    expect(good.user).toEqual({
      id: "usr_rep",
      name: "Leo Brandt",
      email: "leo@example.com",
      role: "rep",
      mustChangePassword: false,
    });
    expect(good.device).toMatchObject({ name: "Test laptop", platform: "windows" });

    for (const [email, password] of [
      ["leo@example.com", "Wrong-Password-99!"],
      ["nobody@example.com", PASSWORDS.rep],
    ]) {
      const bad = await call("POST", "/api/auth/login", {
        body: { email, password, deviceName: "x", platform: "web" },
      });
      expect(bad.status).toBe(401);
      expect(bad.body).toEqual({ error: "That email and password do not match an account." });
    }

    const invalid = await call("POST", "/api/auth/login", {
      body: { email: "not-an-address", password: "", deviceName: "x", platform: "linux" },
    });
    expect(invalid.status).toBe(400);
    expect(invalid.body.error).toBe("Request body failed validation");
    expect(invalid.body.details.map((d: { path: string }) => d.path)).toEqual([
      "email",
      "password",
      "platform",
    ]);
  });

  it("lets an expired access token go and a refresh issue a working one", async () => {
    const session = await signIn("rep");
    expect((await call("GET", "/api/sync/manifest", { token: session.accessToken })).status).toBe(
      200,
    );
    now += 61_000;
    const expired = await call("GET", "/api/sync/manifest", { token: session.accessToken });
    expect(expired.status).toBe(401);
    expect(expired.body.error).toBe("Your session has expired.");

    const refreshed = await call("POST", "/api/auth/refresh", {
      body: { refreshToken: session.refreshToken },
    });
    expect(refreshed.status).toBe(200);
    expect(Object.keys(refreshed.body)).toEqual(["accessToken", "accessTokenExpiresIn", "user"]);
    expect(refreshed.body.accessToken).not.toBe(session.accessToken);
    const retried = await call("GET", "/api/sync/manifest", { token: refreshed.body.accessToken });
    expect(retried.status).toBe(200);

    // The sign-in's refresh token serves every launch until it runs out.
    const again = await call("POST", "/api/auth/refresh", {
      body: { refreshToken: session.refreshToken },
    });
    expect(again.status).toBe(200);
    now += 3_601_000;
    const stale = await call("POST", "/api/auth/refresh", {
      body: { refreshToken: session.refreshToken },
    });
    expect(stale).toMatchObject({
      status: 401,
      body: { error: "Session expired. Sign in again." },
    });
    const unknown = await call("POST", "/api/auth/refresh", { body: { refreshToken: "made-up" } });
    expect(unknown.status).toBe(401);
    const missing = await call("GET", "/api/sync/manifest");
    expect(missing.status).toBe(401);
  });

  it("keeps an account on an administrator's password to the password change", async () => {
    const first = await signIn("operator", "Laptop A");
    const second = await signIn("operator", "Laptop B");
    expect(first.user.mustChangePassword).toBe(true);

    for (const [method, route] of [
      ["GET", "/api/sync/manifest"],
      ["GET", "/api/facets"],
      ["GET", "/api/artifacts/art_tower_1_source/download"],
    ] as const) {
      const refused = await call(method, route, { token: first.accessToken });
      expect(refused.status).toBe(403);
      expect(refused.body.error).toMatch(/^Choose your own password/);
    }
    // A launch still learns who the account is.
    const refreshed = await call("POST", "/api/auth/refresh", {
      body: { refreshToken: first.refreshToken },
    });
    expect(refreshed.body.user.mustChangePassword).toBe(true);

    const cases: [unknown, string, string][] = [
      [
        { currentPassword: "", newPassword: "Fresh-Garden-Path-7" },
        "currentPassword",
        "Enter your current password",
      ],
      [
        { currentPassword: PASSWORDS.operator, newPassword: "short1!A" },
        "newPassword",
        "A password must be at least 12 characters",
      ],
      [
        { currentPassword: "Not-The-Current-1!", newPassword: "Fresh-Garden-Path-7" },
        "currentPassword",
        "Your current password is not correct",
      ],
      [
        { currentPassword: PASSWORDS.operator, newPassword: "Priya-Garden-Path-7" },
        "newPassword",
        "A password must not be your own name or email address",
      ],
      [
        { currentPassword: PASSWORDS.operator, newPassword: PASSWORDS.operator },
        "newPassword",
        "Choose a new password, not the one you have now",
      ],
    ];
    for (const [body, field, message] of cases) {
      const refused = await call("POST", "/api/auth/password", { token: first.accessToken, body });
      expect(refused.status).toBe(400);
      expect(refused.body.details).toEqual([{ path: field, message }]);
    }

    const changed = await call("POST", "/api/auth/password", {
      token: first.accessToken,
      body: { currentPassword: PASSWORDS.operator, newPassword: "Fresh-Garden-Path-7" },
    });
    expect(changed).toMatchObject({ status: 200, body: { otherDevicesSignedOut: 1 } });
    expect((await call("GET", "/api/sync/manifest", { token: first.accessToken })).status).toBe(
      200,
    );

    // The other laptop is signed out: its bearer stops and its refresh is refused with a reason.
    expect((await call("GET", "/api/facets", { token: second.accessToken })).status).toBe(401);
    const revoked = await call("POST", "/api/auth/refresh", {
      body: { refreshToken: second.refreshToken },
    });
    expect(revoked).toMatchObject({
      status: 403,
      body: { error: "This device was signed out. Sign in again." },
    });
  });

  it("refuses roles below a route's rank", async () => {
    const rep = await signIn("rep");
    const admin = await signIn("admin");
    const body = { facet: "sectors", value: "  Smart Ports & Logistics " };
    const refused = await call("POST", "/api/facets", { token: rep.accessToken, body });
    expect(refused).toMatchObject({
      status: 403,
      body: { error: "Your role does not allow this." },
    });
    const removedByRep = await call("DELETE", "/api/facets", { token: rep.accessToken, body });
    expect(removedByRep.status).toBe(403);

    const added = await call("POST", "/api/facets", { token: admin.accessToken, body });
    expect(added.body).toEqual({ facet: "sectors", value: "smart-ports-logistics", added: true });
    const twice = await call("POST", "/api/facets", { token: admin.accessToken, body });
    expect(twice.body.added).toBe(false);
    const builtIn = await call("POST", "/api/facets", {
      token: admin.accessToken,
      body: { facet: "regions", value: "UAE" },
    });
    expect(builtIn.body).toEqual({ facet: "regions", value: "uae", added: false });

    const listed = await call("GET", "/api/facets", { token: rep.accessToken });
    expect(listed.body.added.sectors).toEqual(["smart-cities", "smart-ports-logistics"]);

    // A value items still carry is refused with the reason; an unused one goes.
    const inUse = await call("DELETE", "/api/facets", {
      token: admin.accessToken,
      body: { facet: "sectors", value: "smart-cities" },
    });
    expect(inUse).toMatchObject({
      status: 409,
      body: {
        error: "“Smart Cities” is still on 1 item. Take it off that item first, then remove it.",
      },
    });
    const removed = await call("DELETE", "/api/facets", {
      token: admin.accessToken,
      body: { facet: "sectors", value: "smart-ports-logistics" },
    });
    expect(removed.body).toEqual({ removed: true, usedBy: 0 });
    const after = await call("GET", "/api/facets", { token: rep.accessToken });
    expect(after.body.added.sectors).toEqual(["smart-cities"]);
    const nothing = await call("POST", "/api/facets", {
      token: admin.accessToken,
      body: { facet: "sectors", value: "!!!" },
    });
    expect(nothing.status).toBe(400);
    expect(nothing.body.details).toEqual([
      { path: "value", message: "A facet value is lowercase words joined by dashes" },
    ]);
  });
});

describe("catalogue", () => {
  let token: string;
  let manifest: CatalogManifest;

  beforeAll(async () => {
    token = (await signIn("rep")).accessToken;
    manifest = (await call("GET", "/api/sync/manifest", { token })).body;
  });

  it("projects only presentable published items, by the shared rules", async () => {
    expect(manifest.workspaceId).toBe("ws_halvex_demo");
    expect(manifest.items.map((item) => item.itemId)).toEqual([
      "itm_harbour",
      "itm_stadium",
      "itm_tower",
      "itm_museum",
      "itm_overview",
      "itm_twin",
      "itm_rollout",
    ]);
    const presenting: Record<string, string> = {};
    for (const item of manifest.items) {
      expect(item.status).toBe("published");
      const presentation = pickPresentationArtifact(item.kind, item.artifacts)!;
      expect(item.presentationArtifactId).toBe(presentation.id);
      expect(item.payloadBytes).toBe(payloadBytesFor(presentation, item.artifacts));
      expect(item.runtimeMs).toBe(nominalRuntimeMs(item.kind, presentation, item.artifacts));
      presenting[item.itemId] = presentation.role;
    }
    expect(presenting).toMatchObject({
      itm_harbour: "proxy",
      itm_twin: "rendition",
      itm_stadium: "source",
    });
    // Covers: a thumbnail wins over a poster listed before it; a poster alone serves; none.
    const covers = Object.fromEntries(
      manifest.items.map((item) => [
        item.itemId,
        pickThumbnailArtifact(item.artifacts)?.id ?? null,
      ]),
    );
    expect(covers).toMatchObject({
      itm_twin: "art_twin_1_thumb",
      itm_stadium: "art_stadium_1_poster",
      itm_museum: null,
    });
    expect(manifest.removed.map((entry) => entry.itemId)).toEqual([
      "itm_retired_pitch",
      "itm_pilot_teaser",
    ]);

    // A device's planner sees every item as missing, and an older harbour copy as outdated.
    const fresh = planSync(manifest, emptyLocalState());
    expect(fresh.downloads).toHaveLength(7);
    const older = {
      ...emptyLocalState(),
      versions: {
        itm_harbour: { versionId: "ver_harbour_1", state: "ready" as const },
        itm_retired_pitch: { versionId: "ver_retired_1", state: "ready" as const },
      },
    };
    expect(resolvePlayability(manifest.items[0]!, older)).toBe("stale");
    expect(planSync(manifest, older).downloads[0]).toMatchObject({
      itemId: "itm_harbour",
      reason: "outdated",
      artifactId: "art_harbour_2_proxy",
      thumbnailArtifactId: "art_harbour_2_thumb",
    });
    expect(planRemovals(manifest, older).due.map((task) => task.itemId)).toEqual([
      "itm_retired_pitch",
    ]);

    // The content hash follows content only.
    const later = (await call("GET", "/api/sync/manifest", { token })).body as CatalogManifest;
    expect(later.contentHash).toBe(manifest.contentHash);
    expect(later.revision).toBe(manifest.revision);
  });

  it("grants signed, short-lived addresses that serve byte ranges of that file only", async () => {
    const proxy = manifest.items[0]!.artifacts.find((a) => a.id === "art_harbour_2_proxy")!;
    const grant = (await call("GET", "/api/artifacts/art_harbour_2_proxy/download", { token }))
      .body;
    expect(grant).toMatchObject({
      artifactId: proxy.id,
      filename: proxy.filename,
      mime: "video/mp4",
      sizeBytes: proxy.sizeBytes,
      checksumSha256: proxy.checksumSha256,
    });
    const url = new URL(grant.url);
    expect(url.origin).toBe(server.url);

    const whole = await fetch(url);
    expect(whole.status).toBe(200);
    expect(whole.headers.get("accept-ranges")).toBe("bytes");
    expect(whole.headers.get("content-length")).toBe(String(proxy.sizeBytes));
    const bytes = Buffer.from(await whole.arrayBuffer());
    expect(createHash("sha256").update(bytes).digest("hex")).toBe(proxy.checksumSha256);

    const part = await fetch(url, { headers: { range: "bytes=100-" } });
    expect(part.status).toBe(206);
    expect(part.headers.get("content-range")).toBe(
      `bytes 100-${proxy.sizeBytes - 1}/${proxy.sizeBytes}`,
    );
    expect(Buffer.from(await part.arrayBuffer()).equals(bytes.subarray(100))).toBe(true);
    const head = await fetch(url, { method: "HEAD", headers: { range: "bytes=0-99" } });
    expect(head.status).toBe(206);
    expect(head.headers.get("content-length")).toBe("100");
    const past = await fetch(url, { headers: { range: `bytes=${proxy.sizeBytes}-` } });
    expect(past.status).toBe(416);
    expect(past.headers.get("content-range")).toBe(`bytes */${proxy.sizeBytes}`);

    // The signature covers the artifact, its file name and the expiry.
    const other = await call("GET", "/api/artifacts/art_harbour_2_thumb/download", { token });
    const otherUrl = new URL(other.body.url);
    const tampered: string[] = [
      `${otherUrl.pathname}${url.search}`,
      `${url.pathname}?expires=${Number(url.searchParams.get("expires")) + 3600}&signature=${url.searchParams.get("signature")}`,
      `${url.pathname}?expires=${url.searchParams.get("expires")}&signature=${"0".repeat(64)}`,
      url.pathname,
    ];
    for (const address of tampered) {
      const refused = await call("GET", address);
      expect(refused).toMatchObject({
        status: 403,
        body: { error: "This download link is not valid." },
      });
    }
    now += 121_000;
    const expired = await fetch(url);
    expect(expired.status).toBe(403);
    expect(await expired.json()).toEqual({ error: "This download link has expired." });
  });

  it("paces granted file bodies and logs their ranges when asked", async () => {
    const settings = server.context.settings;
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    settings.throttleBytesPerSecond = 10_000;
    settings.logRanges = true;
    try {
      const rep = (await signIn("rep")).accessToken;
      const grant = (
        await call("GET", "/api/artifacts/art_harbour_2_thumb/download", { token: rep })
      ).body;
      const started = Date.now();
      const part = await fetch(grant.url, { headers: { range: "bytes=1000-" } });
      const bytes = Buffer.from(await part.arrayBuffer());
      expect(part.status).toBe(206);
      expect(bytes.length).toBe(grant.sizeBytes - 1000);
      // About 0.4 s of body at 10,000 bytes a second.
      expect(Date.now() - started).toBeGreaterThanOrEqual(300);
      expect(log).toHaveBeenCalledWith("range art_harbour_2_thumb bytes=1000-");
    } finally {
      settings.throttleBytesPerSecond = 0;
      settings.logRanges = false;
      log.mockRestore();
    }
  });

  it("keeps unpublished files to the studio", async () => {
    const rep = (await signIn("rep")).accessToken;
    const admin = (await signIn("admin")).accessToken;
    for (const id of ["art_clinic_1_source", "art_harbour_1_source", "art_nothing"]) {
      const refused = await call("GET", `/api/artifacts/${id}/download`, { token: rep });
      expect(refused).toMatchObject({
        status: 404,
        body: { error: "That file is not available." },
      });
    }
    const studio = await call("GET", "/api/artifacts/art_clinic_1_source/download", {
      token: admin,
    });
    expect(studio.status).toBe(200);
  });

  it("links the overview deck to the public clip, an outside player and a web page", async () => {
    const pdf = await fs.readFile(
      path.join(DEFAULT_DATA_DIR, "artifacts/overview-v2.pdf"),
      "latin1",
    );
    const links = [...pdf.matchAll(/\/URI \(([^)]*)\)/g)].map((match) => match[1]);
    expect(links).toContain(`${DEFAULT_LINK_ORIGIN}/media/clips/harbour-walkthrough-clip.webm`);
    expect(links.some((link) => link?.startsWith("https://www.youtube.com/watch?v="))).toBe(true);
    expect(links).toContain("https://www.example.com/case-studies/harbour-district");
    const clip = await fetch(`${server.url}/media/clips/harbour-walkthrough-clip.webm`, {
      headers: { range: "bytes=0-15" },
    });
    expect(clip.status).toBe(206);
    expect((await clip.arrayBuffer()).byteLength).toBe(16);
    expect((await fetch(`${server.url}/media/clips/..%2Fmedia.json`)).status).toBe(404);
  });
});

describe("suggestions, facets and telemetry", () => {
  let token: string;
  beforeAll(async () => {
    token = (await signIn("rep")).accessToken;
  });

  it("suggests a deterministic plan for a buyer context", async () => {
    const context = {
      sector: "real-estate",
      serviceLine: null,
      audience: "c-suite",
      projectStage: "pre-launch",
      region: "uae",
      budgetBand: null,
      objections: ["trust-reference", "scope-creep"],
      meetingMinutes: 15,
    };
    const answer = await call("POST", "/api/run-of-shows/suggest", { token, body: { context } });
    expect(answer.status).toBe(200);
    expect(Object.keys(answer.body)).toEqual(["slots", "notes", "totalSeconds", "targetSeconds"]);
    expect(answer.body.targetSeconds).toBe(900);
    expect(answer.body.totalSeconds).toBeLessThanOrEqual(900);
    // Real estate in the UAE (or global): harbour, tower, overview; the twin deck is Saudi/GCC.
    expect(answer.body.slots.map((s: { itemId: string }) => s.itemId).sort()).toEqual([
      "itm_harbour",
      "itm_overview",
      "itm_tower",
    ]);
    expect(answer.body.slots[0]).toMatchObject({ itemId: "itm_harbour", arc: "hook" });
    expect(answer.body.notes).toContain("Nothing in this plan answers the Scope Creep objection.");
    const again = await call("POST", "/api/run-of-shows/suggest", { token, body: { context } });
    expect(again.body).toEqual(answer.body);

    const refused = await call("POST", "/api/run-of-shows/suggest", {
      token,
      body: { context: { ...context, meetingMinutes: 3 } },
    });
    expect(refused.status).toBe(400);
    expect(refused.body.details).toEqual([
      { path: "context.meetingMinutes", message: "Must be from 5 to 480" },
    ]);
  });

  it("lists the workspace's facet values", async () => {
    const answer = await call("GET", "/api/facets", { token });
    expect(answer.status).toBe(200);
    expect(Object.keys(answer.body.added)).toEqual(["sectors", "serviceLines", "regions"]);
    expect(answer.body.added.regions).toEqual(["north-africa"]);
  });

  it("takes presentation events once each and refuses a bad batch", async () => {
    const event = {
      itemId: "itm_tower",
      versionId: "ver_tower_1",
      runOfShowId: null,
      startedAt: "2026-12-13T09:00:00.000Z",
      endedAt: "2026-12-13T09:00:05.000Z",
      dwellMs: 5000,
      repRating: 1,
    };
    const batch = {
      events: [event, { ...event, startedAt: "2026-12-13T09:01:00.000Z", repRating: null }],
    };
    expect((await call("POST", "/api/events", { token, body: batch })).body).toEqual({
      accepted: 2,
    });
    expect((await call("POST", "/api/events", { token, body: batch })).body).toEqual({
      accepted: 0,
    });
    expect(server.context.telemetry.events.filter((e) => e.itemId === "itm_tower")).toHaveLength(2);

    const bad = await call("POST", "/api/events", {
      token,
      body: { events: [{ ...event, dwellMs: -1, repRating: 2 }] },
    });
    expect(bad.status).toBe(400);
    expect(bad.body.details.map((d: { path: string }) => d.path)).toEqual([
      "events.0.dwellMs",
      "events.0.repRating",
    ]);
    expect((await call("POST", "/api/events", { token, body: { events: [] } })).status).toBe(400);

    // A dwell no meeting can have is refused, so the board's averages stay numbers.
    for (const dwellMs of [1e308, 86_400_001]) {
      const absurd = await call("POST", "/api/events", {
        token,
        body: { events: [{ ...event, startedAt: "2026-12-13T09:02:00.000Z", dwellMs }] },
      });
      expect([dwellMs, absurd.status]).toEqual([dwellMs, 400]);
    }
    // A time is a short text: half a megabyte of it is not stored.
    const long = "2026-12-13T09:03:00.000Z".padEnd(500_000, "0");
    for (const field of ["startedAt", "endedAt"]) {
      const huge = await call("POST", "/api/events", {
        token,
        body: { events: [{ ...event, [field]: long }] },
      });
      expect([field, huge.status, huge.body.details]).toEqual([
        field,
        400,
        [{ path: `events.0.${field}`, message: "Must be at most 40 characters" }],
      ]);
    }
    expect(server.context.telemetry.events.filter((e) => e.itemId === "itm_tower")).toHaveLength(2);
  });
});

describe("http", () => {
  it("answers CORS only for the program's own origins", async () => {
    for (const origin of ["halvex://localhost", "http://localhost:5173", "http://127.0.0.1:4173"]) {
      const preflight = await fetch(`${server.url}/api/sync/manifest`, {
        method: "OPTIONS",
        headers: {
          origin,
          "access-control-request-method": "GET",
          "access-control-request-headers": "authorization",
        },
      });
      expect(preflight.status).toBe(204);
      expect(preflight.headers.get("access-control-allow-origin")).toBe(origin);
      expect(preflight.headers.get("access-control-allow-headers")).toMatch(/Authorization/);
    }
    for (const origin of ["https://evil.example", "http://localhost.evil.example:80", "null"]) {
      const answer = await fetch(`${server.url}/api/auth/refresh`, {
        method: "POST",
        headers: { origin, "content-type": "application/json" },
        body: JSON.stringify({ refreshToken: "x" }),
      });
      expect(answer.headers.get("access-control-allow-origin")).toBeNull();
    }
  });

  it("answers an unknown address with a bare 404 and a broken body with a reason", async () => {
    const missing = await call("GET", "/api/nothing-here");
    expect(missing.status).toBe(404);
    expect(missing.body.error).toBeUndefined();
    const broken = await fetch(`${server.url}/api/auth/login`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: "{not json",
    });
    expect(broken.status).toBe(400);
    expect(await broken.json()).toEqual({ error: "The request body is not valid JSON." });
  });

  it("reads forced suggestion answers in order and refuses an entry it does not know", () => {
    expect(
      settingsFromEnv({ HALVEX_DEV_SUGGEST_FAULTS: "401, ok,503,drop,hang" }).suggestFaults,
    ).toEqual([401, "ok", 503, "drop", "hang"]);
    expect(settingsFromEnv({}).suggestFaults).toEqual([]);
    expect(() => settingsFromEnv({ HALVEX_DEV_SUGGEST_FAULTS: "200" })).toThrow(
      /HALVEX_DEV_SUGGEST_FAULTS/,
    );
  });
});
