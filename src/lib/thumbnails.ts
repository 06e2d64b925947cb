// Grid covers for every catalogue item, fetched a few at a time apart from the artifact downloads.
// A cover is cosmetic: every failure is swallowed.
import type { ManifestItem } from "@halvex/shared/domain";
import { pickThumbnailArtifact } from "@halvex/shared/manifest";
import { escapeIdentifier } from "../platform/identifiers";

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

// Identifiers are escaped the way the browser platform escapes its blob handles, so a cover key
// and a browser thumbnail handle both split back into exactly three identifiers. Identifiers
// without "%" or ":" give the plain "{item}:{version}:{artifact}:thumb".

/** The cover key: keyed by the presenting artifact, so a new version never shows an old image. */
export function thumbnailKeyFor(
  itemId: string,
  versionId: string,
  presentationArtifactId: string,
): string {
  return [itemId, versionId, presentationArtifactId].map(escapeIdentifier).join(":") + KEY_SUFFIX;
}

export function thumbnailKey(item: ManifestItem): string {
  return thumbnailKeyFor(item.itemId, item.currentVersionId, item.presentationArtifactId);
}

// The desktop host names a file "{item}-{version}-{artifact}": plain when all three identifiers
// hold only ASCII letters, digits, "_" and "-" and the same number of "-" (so the joiners can be
// found), otherwise each identifier escaped with "~xx" per byte outside letters, digits and "_"
// (so the stem holds exactly two "-"). This reads a stem back into its item identifier.
const WORD_BYTE = /^[A-Za-z0-9_]$/;
const PLAIN_ID = /^[A-Za-z0-9_-]+$/;

function hyphens(text: string): number {
  let count = 0;
  for (const c of text) if (c === "-") count += 1;
  return count;
}

function escapeFileId(id: string): string {
  if (id === "") return "~";
  let out = "";
  for (const byte of new TextEncoder().encode(id)) {
    const c = String.fromCharCode(byte);
    out += WORD_BYTE.test(c) ? c : `~${byte.toString(16).padStart(2, "0")}`;
  }
  return out;
}

function unescapeFileId(part: string): string | null {
  if (part === "~") return "";
  if (part === "") return null;
  const bytes: number[] = [];
  for (let i = 0; i < part.length; i += 1) {
    const c = part[i]!;
    if (WORD_BYTE.test(c)) {
      bytes.push(c.charCodeAt(0));
      continue;
    }
    const hex = part.slice(i + 1, i + 3);
    if (c !== "~" || !/^[0-9a-f]{2}$/.test(hex)) return null;
    const byte = parseInt(hex, 16);
    if (WORD_BYTE.test(String.fromCharCode(byte))) return null;
    bytes.push(byte);
    i += 2;
  }
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(new Uint8Array(bytes));
  } catch {
    return null;
  }
}

function fileStem(item: string, version: string, artifact: string): string {
  const ids = [item, version, artifact];
  const plain = ids.every((id) => PLAIN_ID.test(id)) && new Set(ids.map(hyphens)).size === 1;
  return (plain ? ids : ids.map(escapeFileId)).join("-");
}

/** The item identifier of a stem the host wrote, or null for any other name. */
function itemOfFileStem(stem: string): string | null {
  const dashes: number[] = [];
  for (let i = 0; i < stem.length; i += 1) if (stem[i] === "-") dashes.push(i);
  if (!stem.includes("~")) {
    if (dashes.length < 2 || (dashes.length - 2) % 3 !== 0) return null;
    const m = (dashes.length - 2) / 3;
    const a = dashes[m]!;
    const b = dashes[2 * m + 1]!;
    const parts = [stem.slice(0, a), stem.slice(a + 1, b), stem.slice(b + 1)];
    return parts.every((p) => PLAIN_ID.test(p) && hyphens(p) === m) ? parts[0]! : null;
  }
  if (dashes.length !== 2) return null;
  const ids = [
    stem.slice(0, dashes[0]),
    stem.slice(dashes[0]! + 1, dashes[1]),
    stem.slice(dashes[1]! + 1),
  ].map(unescapeFileId);
  if (ids.some((id) => id === null)) return null;
  const [item, version, artifact] = ids as [string, string, string];
  // Only the spelling the host itself writes counts.
  return fileStem(item, version, artifact) === stem ? item : null;
}

// The plain file-name rule for names the host's reader does not take: ASCII letters, digits, "_"
// and "-" stay, anything else becomes "-".
function fileStemPart(id: string): string {
  return id.replace(/[^A-Za-z0-9_-]/g, "-");
}

/**
 * Which item a held cover belongs to. Covers come as cover keys, as browser thumbnail handles
 * (both "{item}:{version}:{artifact}:thumb" with escaped identifiers) and as desktop file paths
 * ending in "{stem}.thumb.jpg". Each is read back into its item identifier, so item "a" never
 * claims the cover of item "a-b" or "a:b". A file name the host's reader does not take falls back
 * on its prefix, where the longest of the item and `otherItemIds` whose stem prefixes the name
 * claims it.
 */
export function thumbnailKeyBelongsTo(
  key: string,
  itemId: string,
  otherItemIds: Iterable<string> = [],
): boolean {
  if (key.endsWith(KEY_SUFFIX)) {
    const body = key.slice(0, -KEY_SUFFIX.length);
    const parts = body.split(":");
    return parts.length === 3 && parts[0] === escapeIdentifier(itemId);
  }
  const name = key.slice(Math.max(key.lastIndexOf("/"), key.lastIndexOf("\\")) + 1);
  if (!name.endsWith(FILE_SUFFIX)) return false;
  const stem = name.slice(0, -FILE_SUFFIX.length);
  const owner = itemOfFileStem(stem);
  if (owner !== null) return owner === itemId;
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
    Math.min(options.concurrency || THUMBNAIL_CONCURRENCY, pending.length),
  );
  await Promise.all(Array.from({ length: workers }, worker));
  return loaded;
}
