// Which decks get a cover drawn from their mirrored file, and the drawing itself, a few tries per
// key in the life of a window's store, a few at a time. Cosmetic: every failure is silent.
import type { CatalogManifest, LocalLibraryState, ManifestItem } from "@halvex/shared/domain";
import type { StoredBlob } from "../platform/types";
import { thumbnailKey } from "./thumbnails";

export const COVER_TRIES_PER_KEY = 2;

export interface DeckCoverTarget {
  key: string;
  blob: StoredBlob;
}

// The targets are looked for on every change of the local copies, many times a second while a
// mirror stores files: making every ready deck's key each time would allocate text in proportion
// to the catalogue, over and over. A manifest item never changes, so its key is made once.
const coverKeys = new WeakMap<ManifestItem, string>();

function coverKey(item: ManifestItem): string {
  let key = coverKeys.get(item);
  if (key === undefined) {
    key = thumbnailKey(item);
    coverKeys.set(item, key);
  }
  return key;
}

/**
 * Decks whose cover can be drawn now: fully on this laptop in exactly the version and presentation
 * file the cover key names (a cover drawn from an older copy would stand for the new version), and
 * with no cover under that key yet.
 */
export function deckCoverTargets(
  manifest: CatalogManifest | null,
  local: LocalLibraryState,
  blobs: Readonly<Record<string, StoredBlob>>,
  covers: Readonly<Record<string, string>>,
): DeckCoverTarget[] {
  if (manifest === null) return [];
  const targets: DeckCoverTarget[] = [];
  for (const item of manifest.items) {
    if (item.kind !== "deck") continue;
    const copy = local.versions[item.itemId];
    const blob = blobs[item.itemId];
    if (copy?.state !== "ready" || copy.versionId !== item.currentVersionId || !blob) continue;
    if (blob.versionId !== item.currentVersionId) continue;
    if (blob.artifactId !== item.presentationArtifactId) continue;
    const key = coverKey(item);
    if (covers[key]) continue;
    targets.push({ key, blob });
  }
  return targets;
}

export interface DeckCoverDeps {
  resolveUrl: (blob: StoredBlob) => Promise<string>;
  render: (url: string) => Promise<string>;
  onRendered: (key: string, url: string) => void;
  /** A cover is held, or on its way, under the key: nothing to draw. */
  covered?: (key: string) => boolean;
}

/**
 * Covers drawn at once. Each holds a document, a page and a canvas the size of the cover until it
 * is encoded, and a mirror stores decks faster than they can be drawn: the rest wait their turn.
 */
export const COVERS_AT_ONCE = 2;

/** Draws a cover for each target that has tries left, a few at a time; never awaited by the store. */
export class DeckCoverPainter {
  private readonly tries = new Map<string, number>();
  private readonly running = new Set<string>();
  // The targets of the latest `start`, not yet begun, in their order.
  private waiting = new Map<string, DeckCoverTarget>();

  constructor(private readonly deps: DeckCoverDeps) {}

  /** `targets` is the whole list as it stands now: a deck that left it is no longer drawn. */
  start(targets: readonly DeckCoverTarget[]): void {
    const waiting = new Map<string, DeckCoverTarget>();
    for (const target of targets) {
      // A try still drawing is not doubled by the state changes that arrive meanwhile.
      if (this.running.has(target.key)) continue;
      if ((this.tries.get(target.key) ?? 0) >= COVER_TRIES_PER_KEY) continue;
      waiting.set(target.key, target);
    }
    this.waiting = waiting;
    this.next();
  }

  private next(): void {
    for (const [key, target] of this.waiting) {
      if (this.running.size >= COVERS_AT_ONCE) return;
      this.waiting.delete(key);
      if (this.deps.covered?.(key) === true) continue;
      this.tries.set(key, (this.tries.get(key) ?? 0) + 1);
      this.running.add(key);
      void this.paint(target).finally(() => {
        this.running.delete(key);
        this.next();
      });
    }
  }

  private async paint(target: DeckCoverTarget): Promise<void> {
    try {
      const url = await this.deps.render(await this.deps.resolveUrl(target.blob));
      this.deps.onRendered(target.key, url);
    } catch {
      // The card keeps its placeholder; presenting the deck reports a file it cannot read.
    }
  }
}
