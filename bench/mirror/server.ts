// The development library server with a large catalogue, for the end-to-end mirror bench: the demo
// workspace plus `items` published decks and images, alternately. Every copy has identifiers of its
// own (so the program stores it as a file of its own) and points at one shared file of its kind,
// made from the demo media, so the files and their checksums are real. Bench-only: the server
// itself has no such switch.
//
// A deck is one PDF; an image is a picture with a cover. The PDF is padded (after its end marker,
// which readers ignore) to the picture and its cover together, so every copy is as large as every
// other: the planner's smallest-first order then takes the copies by title, decks and images
// alternately, and each tenth of the pass is the same work.
// With "decks" as the third argument every item is a deck (the covers the page draws, one a deck,
// are then the bulk of its work). MIRROR_DECK=file.pdf makes every deck a copy of that file instead of
// the demo's rollout plan.
//   npx tsx bench/mirror/server.ts <port> <items> [mixed|decks]
// Prints "listening <port> <decks> <images>" once it answers.
import { createHash } from "node:crypto";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { ArtifactRef, VersionRef } from "@halvex/shared/domain";
import { DEFAULT_DATA_DIR, ensureMedia, startDevServer } from "../../dev-server/src/index";
import type { Catalog, StoredItem } from "../../dev-server/src/state/catalog";

const PORT = Number(process.argv[2] ?? 0);
const ITEMS = Number(process.argv[3] ?? 20_000);
const DECKS_ONLY = process.argv[4] === "decks";

interface BenchFile {
  path: string;
  sizeBytes: number;
  checksumSha256: string;
}

async function benchFile(path: string, bytes: Buffer): Promise<BenchFile> {
  await writeFile(path, bytes);
  const checksumSha256 = createHash("sha256").update(bytes).digest("hex");
  return { path, sizeBytes: bytes.length, checksumSha256 };
}

function template(catalog: Catalog, id: string): StoredItem {
  const found = catalog.item(id);
  if (!found?.item.currentVersion) throw new Error(`the demo has no item ${id}`);
  return found;
}

function fileOf(catalog: Catalog, stored: StoredItem, role: string): string {
  const ref = stored.item.currentVersion!.artifacts.find((a) => a.role === role)!;
  return catalog.artifact(ref.id)!.filePath;
}

async function main(): Promise<void> {
  await ensureMedia(DEFAULT_DATA_DIR, { log: () => undefined });
  const server = await startDevServer({ port: PORT, dataDir: DEFAULT_DATA_DIR });
  const catalog = server.context.catalog;
  const folder = await mkdtemp(join(tmpdir(), "halvex-bench-mirror-server-"));

  const deckTemplate = template(catalog, "itm_rollout");
  const imageTemplate = template(catalog, "itm_tower");
  const picture = await readFile(fileOf(catalog, imageTemplate, "source"));
  const cover = await readFile(fileOf(catalog, imageTemplate, "thumbnail"));
  const pdf = await readFile(process.env.MIRROR_DECK ?? fileOf(catalog, deckTemplate, "source"));
  const padding = Buffer.alloc(Math.max(0, picture.length + cover.length - pdf.length), "\n");
  const files = {
    deck: await benchFile(join(folder, "deck.pdf"), Buffer.concat([pdf, padding])),
    picture: await benchFile(join(folder, "picture.png"), picture),
    cover: await benchFile(join(folder, "cover.jpg"), cover),
  };

  const counts = { deck: 0, image: 0 };
  for (let n = 0; n < ITEMS; n += 1) {
    const kind = DECKS_ONLY || n % 2 === 0 ? "deck" : "image";
    const source = kind === "deck" ? deckTemplate : imageTemplate;
    // Letters, digits and "_" keep the host's file names plain, so the kind can be read from them.
    const id = `bench_${kind}_${String(n).padStart(5, "0")}`;
    const versionId = `${id}_v1`;
    const shapes =
      kind === "deck"
        ? [["source", files.deck]]
        : [
            ["source", files.picture],
            ["thumbnail", files.cover],
          ];
    const artifacts: ArtifactRef[] = [];
    for (const [role, file] of shapes as [string, BenchFile][]) {
      const like = source.item.currentVersion!.artifacts.find((a) => a.role === role)!;
      const ref: ArtifactRef = {
        ...like,
        id: `${id}_${role}`,
        sizeBytes: file.sizeBytes,
        checksumSha256: file.checksumSha256,
      };
      artifacts.push(ref);
      catalog.addArtifact({ ref, itemId: id, versionId, filePath: file.path });
    }
    const version: VersionRef = {
      ...source.item.currentVersion!,
      id: versionId,
      isCurrent: true,
      artifacts,
    };
    // Titles in the order of n, so the copies are taken decks and images alternately (or in turn).
    catalog.items.push({
      item: {
        ...source.item,
        id,
        title: `Bench ${String(n).padStart(5, "0")} ${kind}`,
        currentVersion: version,
      },
      versions: [version],
    });
    counts[kind] += 1;
  }
  catalog.revision += 1;
  console.log(`listening ${server.port} ${counts.deck} ${counts.image}`);
  const stop = () =>
    void server
      .close()
      .then(() => rm(folder, { recursive: true, force: true }))
      .then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

main().catch((error: unknown) => {
  console.error(error instanceof Error ? error.message : String(error));
  process.exit(1);
});
