// The program's own library-server client against this server: both sides of one wire.
import { createHash } from "node:crypto";
import { afterAll, beforeAll, expect, it } from "vitest";
import { emptyBuyerContext } from "@halvex/shared/domain";
import { ApiClient, ApiError, type TokenKey, type TokenStore } from "../../src/api/client";
import { facetApi } from "../../src/api/facets";
import { studioApi } from "../../src/api/studio";
import { DEFAULT_DATA_DIR, ensureMedia, startDevServer, type RunningServer } from "./index";

let server: RunningServer;
let now = Date.parse("2026-12-13T08:00:00.000Z");

function memoryTokens(): TokenStore & { held: Map<TokenKey, string> } {
  const held = new Map<TokenKey, string>();
  return {
    held,
    read: async (key) => held.get(key) ?? null,
    write: async (key, value) => void held.set(key, value),
    clear: async () => held.clear(),
  };
}

beforeAll(async () => {
  await ensureMedia(DEFAULT_DATA_DIR);
  server = await startDevServer({
    port: 0,
    settings: { accessTokenTtlSeconds: 60 },
    clock: () => now,
  });
}, 120_000);

afterAll(async () => {
  await server?.close();
});

it("serves the client's whole presenter road, refreshing an expired token on the way", async () => {
  const tokens = memoryTokens();
  const client = new ApiClient(server.url, tokens);
  const login = await client.login(
    "leo@example.com",
    "Velvet-Summit-63!",
    "Windows desktop",
    "windows",
    "0.1.11",
  );
  expect(login.user.role).toBe("rep");
  expect(tokens.held.get("refreshToken")).toBe(login.refreshToken);

  const manifest = await client.getManifest();
  expect(manifest.items.length).toBeGreaterThan(0);
  const item = manifest.items.find((entry) => entry.itemId === "itm_twin")!;

  now += 61_000;
  const grant = await client.getDownloadGrant(item.presentationArtifactId);
  expect(tokens.held.get("accessToken")).not.toBe(login.accessToken);
  const file = await fetch(grant.url);
  expect(file.status).toBe(200);
  expect((await file.arrayBuffer()).byteLength).toBe(grant.sizeBytes);

  const suggestion = await client.suggestRunOfShow(emptyBuyerContext(20));
  expect(suggestion.targetSeconds).toBe(1200);
  expect(suggestion.slots.length).toBeGreaterThan(0);

  const shown = {
    deviceId: "",
    itemId: item.itemId,
    versionId: item.currentVersionId,
    runOfShowId: null,
    startedAt: "2026-12-13T08:10:00.000Z",
    endedAt: "2026-12-13T08:10:04.000Z",
    dwellMs: 4000,
    repRating: null,
  };
  expect(await client.recordEvents([shown])).toBe(true);

  const facets = await client.getJson<{ added: Record<string, string[]> }>("/api/facets");
  expect(facets.added.sectors).toContain("smart-cities");
  const refused = await client
    .sendJson("POST", "/api/facets", { facet: "sectors", value: "x" }, "Could not add that value")
    .catch((error: unknown) => error);
  expect(refused).toBeInstanceOf(ApiError);
  expect((refused as ApiError).status).toBe(403);

  const weak = await client.changePassword("Velvet-Summit-63!", "short").catch((e: unknown) => e);
  expect((weak as ApiError).message).toBe("A password must be at least 12 characters");
});

it("carries the server's refusals to the client: a value still in use, a device signed out", async () => {
  const laptop = new ApiClient(server.url, memoryTokens());
  const other = memoryTokens();
  const tablet = new ApiClient(server.url, other);
  await laptop.login(
    "omar@example.com",
    "Copper-Meadow-17!",
    "Windows desktop",
    "windows",
    "0.1.11",
  );
  await tablet.login("omar@example.com", "Copper-Meadow-17!", "Mac desktop", "macos", "0.1.11");

  const inUse = await facetApi
    .remove(laptop, "sectors", "smart-cities")
    .catch((error: unknown) => error);
  expect(inUse).toBeInstanceOf(ApiError);
  expect(inUse).toMatchObject({
    status: 409,
    message: "“Smart Cities” is still on 1 item. Take it off that item first, then remove it.",
  });

  const changed = await laptop.changePassword("Copper-Meadow-17!", "Lantern-Quarry-Hill-8");
  expect(changed).toEqual({ otherDevicesSignedOut: 1 });
  // The other device's bearer is refused, its refresh too, with the reason; its tokens go.
  const refused = await tablet.getManifest().catch((error: unknown) => error);
  expect(refused).toMatchObject({
    status: 403,
    message: "This device was signed out. Sign in again.",
  });
  expect(other.held.size).toBe(0);
  expect((await laptop.getManifest()).items.length).toBeGreaterThan(0);
});

it("passes every studio answer of this server through the studio's checks", async () => {
  const admin = new ApiClient(server.url, memoryTokens());
  await admin.login("nadia@example.com", "Orbit-Lantern-42!", "Linux desktop", "web", "0.1.11");
  const board = await studioApi.board(admin);
  expect(board.counts.published).toBeGreaterThan(0);
  const list = await studioApi.items(admin);
  expect(list.items.length).toBe(list.total);
  for (const row of [
    ...list.items,
    ...(await studioApi.items(admin, { status: "archived" })).items,
  ]) {
    expect((await studioApi.item(admin, row.id)).id).toBe(row.id);
  }
  expect((await studioApi.users(admin)).users.length).toBeGreaterThan(0);

  const created = await studioApi.createItem(admin, { title: "Contract reel", kind: "video" });
  const version = await studioApi.createVersion(admin, created.id, { changelog: "Second cut" });
  const bytes = new TextEncoder().encode("stand-in video bytes");
  const ticket = await studioApi.presignUpload(admin, {
    itemId: created.id,
    versionId: version.id,
    role: "source",
    filename: "reel.mp4",
    mime: "video/mp4",
    sizeBytes: bytes.length,
    checksumSha256: createHash("sha256").update(bytes).digest("hex"),
  });
  expect((await fetch(ticket.uploadUrl, { method: "PUT", body: bytes })).status).toBe(200);
  const readings = { durationMs: 1000, width: 640, height: 360, pageCount: null };
  expect(await studioApi.commitArtifact(admin, ticket.artifactId, readings)).toEqual({
    id: ticket.artifactId,
    status: "committed",
  });
  expect(await studioApi.saveItem(admin, created.id, { status: "published" })).toEqual({
    id: created.id,
    status: "published",
  });
  expect(await studioApi.archiveItem(admin, created.id)).toEqual({ archived: true });
  expect((await studioApi.purgeItem(admin, created.id)).versions).toBe(2);
});
