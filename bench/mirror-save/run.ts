// The mirror's pace over many small items, with the saved document written as the program writes
// it: the store drives a whole pass against a stand-in library server and a stand-in host whose
// transfers take a fixed time and whose saved-state writes go to a file on disk and are synced.
//   source scripts/node-env.sh; npx tsx bench/mirror-save/run.ts [items] [transfer-ms]
// Target: items per second flat over the pass (the last window within 15 % of the first).
import { open, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { item, manifest } from "@halvex/shared/fixtures.test-util";
import { emptyAddedFacets } from "@halvex/shared/vocab";
import type { DownloadRequest, Platform, StoredBlob } from "../../src/platform/types";
import { PresenterEngine } from "../../src/state/engine";

const ITEMS = Number(process.argv[2] ?? 20_000);
const TRANSFER_MS = Number(process.argv[3] ?? 5);
const WINDOWS = 10;

const USER = {
  id: "u1",
  name: "Rep",
  email: "rep@example.com",
  role: "rep",
  mustChangePassword: false,
};
const DEVICE = { id: "d1", name: "Bench", platform: "windows" };

function json(body: unknown): Response {
  return new Response(JSON.stringify(body), { headers: { "content-type": "application/json" } });
}

function blobFor(req: DownloadRequest): StoredBlob {
  return {
    itemId: req.itemId,
    versionId: req.versionId,
    artifactId: req.artifactId,
    handle: `/data/blobs/${req.itemId}-${req.versionId}-${req.artifactId}.mp4`,
    sizeBytes: req.totalBytes,
    checksumSha256: req.checksumSha256,
    mime: req.mime,
    filename: req.filename,
    verifiedAt: "1767225600",
  };
}

async function main(): Promise<void> {
  const folder = await mkdtemp(join(tmpdir(), "halvex-mirror-save-"));
  const statePath = join(folder, "state.json");
  const catalogue = manifest(
    Array.from({ length: ITEMS }, (_, i) => item(`item-${i}`, { size: 1000, thumb: false })),
  );
  const secrets = new Map<string, string>([
    ["token.accessToken", "a"],
    ["token.refreshToken", "r"],
    ["pendingUser", JSON.stringify(USER)],
    ["pendingDevice", JSON.stringify(DEVICE)],
  ]);
  let saved = null as string | null;
  let writes = 0;
  let bytesWritten = 0;
  let writeMs = 0;
  const stub = async () => undefined;
  const platform: Platform = {
    kind: "desktop",
    capabilities: {
      multiWindow: true,
      globalShortcuts: true,
      resumableDownloads: true,
      nativeFileStorage: true,
      nativePlayback: true,
      openExternal: false,
    },
    init: stub,
    secureGet: async (key) => secrets.get(key) ?? null,
    secureSet: async (key, value) => void secrets.set(key, value),
    secureDelete: async (key) => void secrets.delete(key),
    readLocalState: async () => saved,
    // As the host does it: the whole text into the database file, synced.
    writeLocalState: async (text) => {
      const began = performance.now();
      const file = await open(statePath, "w");
      try {
        await file.writeFile(text);
        await file.sync();
      } finally {
        await file.close();
      }
      saved = text;
      writes += 1;
      bytesWritten += text.length;
      writeMs += performance.now() - began;
    },
    sha256Hex: async () => "",
    downloadAndStore: async (req, onProgress) => {
      onProgress({ phase: "connecting", bytesDone: 0, totalBytes: req.totalBytes });
      await new Promise((resolve) => setTimeout(resolve, TRANSFER_MS));
      onProgress({ phase: "downloading", bytesDone: req.totalBytes, totalBytes: req.totalBytes });
      return { blob: blobFor(req), thumbnailHandle: null };
    },
    resolveUrl: async (blob) => `asset://${blob.handle}`,
    deleteBlob: stub,
    listBlobs: async () => [],
    purgeItemFiles: async () => ({ files: 0, bytes: 0, filesLeft: 0 }),
    registerShortcuts: async () => [],
    unregisterShortcuts: stub,
    shortcutLabel: () => "",
    isStageWindow: () => false,
    openStageWindow: stub,
    closeStageWindow: async () => ({ existed: false, labels: [] }),
    setStageFullscreen: stub,
    windowReport: async () => [],
    stageMounted: stub,
    broadcastStage: stub,
    onStageState: () => () => undefined,
    requestStageState: stub,
    openExternal: stub,
    onStageRequest: () => () => undefined,
    reportStagePlayback: stub,
    onStagePlayback: () => () => undefined,
  };
  const byArtifact = new Map(
    catalogue.items.flatMap((entry) => entry.artifacts.map((a) => [a.id, a] as const)),
  );
  const fetch = async (input: string): Promise<Response> => {
    const path = new URL(input).pathname;
    if (path === "/api/auth/refresh") return json({ accessToken: "a2", user: USER });
    if (path === "/api/sync/manifest") return json(catalogue);
    if (path === "/api/facets") return json({ added: emptyAddedFacets() });
    if (path === "/api/events") return json({ accepted: 0 });
    const grant = /^\/api\/artifacts\/([^/]+)\/download$/.exec(path);
    if (grant) {
      const artifact = byArtifact.get(decodeURIComponent(grant[1]!))!;
      return json({
        url: `https://storage.test/${artifact.id}`,
        artifactId: artifact.id,
        filename: artifact.filename,
        mime: artifact.mime,
        sizeBytes: artifact.sizeBytes,
        checksumSha256: artifact.checksumSha256,
      });
    }
    return new Response(JSON.stringify({ error: "not here" }), { status: 404 });
  };

  const engine = new PresenterEngine({
    platform,
    fetch,
    baseUrl: "http://server.test",
    windowTarget: undefined,
    userAgent: "bench",
  });
  // Finished files are committed in batches: each change of the local state stamps every record
  // it added with its time. Only the changes are counted over, not every state change.
  const finishedAt: number[] = [];
  let local = engine.getState().local;
  let records = Object.keys(local.versions).length;
  const tenth = Math.floor(ITEMS / WINDOWS);
  engine.subscribe(() => {
    const next = engine.getState().local;
    if (next === local) return;
    local = next;
    const count = Object.keys(next.versions).length;
    const added = count - records;
    records = count;
    if (!engine.getState().sync.running || added <= 0) return;
    const now = performance.now();
    const before = finishedAt.length;
    for (let i = 0; i < added; i += 1) finishedAt.push(now);
    // Each tenth as it completes, so a long run shows its trend before it ends.
    if (Math.floor(finishedAt.length / tenth) > Math.floor(before / tenth)) {
      const first = finishedAt[finishedAt.length - tenth]!;
      const rate = ((tenth - 1) / Math.max(1, now - first)) * 1000;
      console.log(`  ${finishedAt.length} items: ${rate.toFixed(0)} items/s over the last tenth`);
    }
  });
  const started = performance.now();
  engine.start();
  await new Promise<void>((resolve) => {
    const check = setInterval(() => {
      if (engine.getState().sync.passes > 0) {
        clearInterval(check);
        resolve();
      }
    }, 50);
  });
  const total = performance.now() - started;
  engine.stop();

  const size = Math.floor(finishedAt.length / WINDOWS);
  const rates: number[] = [];
  for (let w = 0; w < WINDOWS; w += 1) {
    const first = finishedAt[w * size]!;
    const last = finishedAt[(w + 1) * size - 1]!;
    rates.push(((size - 1) / Math.max(1, last - first)) * 1000);
  }
  const ratio = rates.at(-1)! / rates[0]!;
  console.log(`items ${ITEMS}, transfer ${TRANSFER_MS} ms, 3 at a time`);
  console.log(`pass ${(total / 1000).toFixed(1)} s, ${finishedAt.length} items ready`);
  console.log(
    `items per second by tenth of the pass: ${rates.map((r) => r.toFixed(0)).join(", ")}`,
  );
  console.log(`last tenth / first tenth: ${ratio.toFixed(2)}`);
  console.log(
    `saved-document writes ${writes}, ${(bytesWritten / 1e6).toFixed(1)} MB in all, ${(writeMs / 1000).toFixed(1)} s writing; final document ${((saved?.length ?? 0) / 1e6).toFixed(2)} MB`,
  );
  await rm(folder, { recursive: true, force: true });
  process.exit(ratio >= 0.85 ? 0 : 1);
}

void main();
