// Grid covers for every catalogue item, fetched a few at a time apart from the artifact downloads.
// A cover is cosmetic: every failure is swallowed.
import type { ManifestItem } from "@halvex/shared/domain";
import { pickThumbnailArtifact } from "@halvex/shared/manifest";

export interface ThumbnailTarget {
  key: string;
  /** The cover artifact to fetch. */
  artifactId: string;
}

export interface ThumbnailDeps {
  grant(artifactId: string): Promise<{ url: string }>;
  fetchBlob(url: string): Promise<Blob>;
  createUrl(bytes: Blob): string;
  onLoaded(key: string, url: string): void;
}

export interface LoadOptions {
  concurrency?: number;
  isLoaded?: (key: string) => boolean;
}

export const THUMBNAIL_CONCURRENCY = 4;

const KEY_SUFFIX = ":thumb";
const FILE_SUFFIX = ".thumb.jpg";

// Version and artifact identifiers are escaped so that the item identifier is always everything
// before the key's last three colons, whatever characters the identifiers hold.
function escapePart(id: string): string {
  return id.replace(/%/g, "%25").replace(/:/g, "%3A");
}

/** The cover key: keyed by the presenting artifact, so a new version never shows an old image. */
export function thumbnailKeyFor(
  itemId: string,
  versionId: string,
  presentationArtifactId: string,
): string {
  return `${itemId}:${escapePart(versionId)}:${escapePart(presentationArtifactId)}${KEY_SUFFIX}`;
}

export function thumbnailKey(item: ManifestItem): string {
  return thumbnailKeyFor(item.itemId, item.currentVersionId, item.presentationArtifactId);
}

// The host's file-name rule: ASCII letters, digits, "_" and "-" stay, anything else becomes "-".
function fileStemPart(id: string): string {
  return id.replace(/[^A-Za-z0-9_-]/g, "-");
}

/**
 * Which item a held cover belongs to. Covers come as cover keys, as browser thumbnail handles
 * ("{item}:{version}:{artifact}:thumb") and as desktop file paths ("…/{item}-{version}-{artifact}
 * .thumb.jpg"). Colon forms are split from the end, so item "a" never claims item "a:b"'s key. A
 * file name cannot be split (identifiers may hold "-"), so among the item and `otherItemIds` the
 * longest identifier whose stem prefixes the name claims it: item "a" never claims "a-b-…" while
 * "a-b" is known.
 */
export function thumbnailKeyBelongsTo(
  key: string,
  itemId: string,
  otherItemIds: Iterable<string> = [],
): boolean {
  if (key.endsWith(KEY_SUFFIX)) {
    const body = key.slice(0, -KEY_SUFFIX.length);
    const afterItem = body.lastIndexOf(":", body.lastIndexOf(":") - 1);
    return afterItem >= 0 && body.slice(0, afterItem) === itemId;
  }
  const name = key.slice(Math.max(key.lastIndexOf("/"), key.lastIndexOf("\\")) + 1);
  if (!name.endsWith(FILE_SUFFIX)) return false;
  const prefix = `${fileStemPart(itemId)}-`;
  if (!name.startsWith(prefix)) return false;
  for (const other of otherItemIds) {
    if (other === itemId) continue;
    const otherPrefix = `${fileStemPart(other)}-`;
    if (otherPrefix.length > prefix.length && name.startsWith(otherPrefix)) return false;
  }
  return true;
}

export function thumbnailTargets(items: readonly ManifestItem[]): ThumbnailTarget[] {
  const targets: ThumbnailTarget[] = [];
  for (const item of items) {
    const cover = pickThumbnailArtifact(item.artifacts);
    if (cover !== null) targets.push({ key: thumbnailKey(item), artifactId: cover.id });
  }
  return targets;
}

/** Loads the covers not yet held; answers how many arrived. Never rejects because of a cover. */
export async function loadThumbnails(
  targets: readonly ThumbnailTarget[],
  deps: ThumbnailDeps,
  options: LoadOptions = {},
): Promise<number> {
  const pending = targets.filter((target) => !(options.isLoaded?.(target.key) ?? false));
  if (pending.length === 0) return 0;
  let cursor = 0;
  let loaded = 0;
  const worker = async (): Promise<void> => {
    while (cursor < pending.length) {
      const target = pending[cursor++]!;
      try {
        const { url } = await deps.grant(target.artifactId);
        const bytes = await deps.fetchBlob(url);
        deps.onLoaded(target.key, deps.createUrl(bytes));
        loaded += 1;
      } catch {
        // Cosmetic: the card keeps its placeholder until the next catalogue hash.
      }
    }
  };
  const workers = Math.max(
    1,
    Math.min(options.concurrency ?? THUMBNAIL_CONCURRENCY, pending.length),
  );
  await Promise.all(Array.from({ length: workers }, worker));
  return loaded;
}
