// Which decks get a cover drawn from their mirrored file, and the drawing itself, a few tries per
// key in the life of a window's store. Cosmetic: every failure is silent.
import type { CatalogManifest, LocalLibraryState } from "@halvex/shared/domain";
import type { StoredBlob } from "../platform/types";
import { thumbnailKey } from "./thumbnails";

export const COVER_TRIES_PER_KEY = 2;

export interface DeckCoverTarget {
  key: string;
  blob: StoredBlob;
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
    const key = thumbnailKey(item);
    if (covers[key]) continue;
    targets.push({ key, blob });
  }
  return targets;
}

export interface DeckCoverDeps {
  resolveUrl: (blob: StoredBlob) => Promise<string>;
  render: (url: string) => Promise<string>;
  onRendered: (key: string, url: string) => void;
}

/** Starts a cover for each target that has tries left; never awaited by the store. */
export class DeckCoverPainter {
  private readonly tries = new Map<string, number>();
  private readonly running = new Set<string>();

  constructor(private readonly deps: DeckCoverDeps) {}

  start(targets: readonly DeckCoverTarget[]): void {
    for (const target of targets) {
      const started = this.tries.get(target.key) ?? 0;
      // A try still drawing is not doubled by the state changes that arrive meanwhile.
      if (started >= COVER_TRIES_PER_KEY || this.running.has(target.key)) continue;
      this.tries.set(target.key, started + 1);
      this.running.add(target.key);
      void this.paint(target).finally(() => this.running.delete(target.key));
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
