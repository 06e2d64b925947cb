import { randomBytes } from "node:crypto";
import fs from "node:fs/promises";
import path from "node:path";
import type {
  ArtifactRef,
  ArtifactRole,
  ItemKind,
  ItemTags,
  LibraryItem,
  VersionRef,
} from "@halvex/shared/domain";
import { kindForFile } from "@halvex/shared/file-kind";
import { pickPresentationArtifact, pickThumbnailArtifact } from "@halvex/shared/manifest";
import { mergeMeasurements, type Measurements } from "@halvex/shared/measurements";
import { itemTagsSchema, type ItemChangeRequest } from "@halvex/shared/schemas";
import type { Catalog, StoredItem } from "./catalog";
import type { Telemetry } from "./telemetry";
import type { Upload, UploadStore } from "./uploads";

// The studio's edits of the catalogue. Every edit that a device could see moves the revision on.

/** Identifiers this server issues: a prefix and URL-safe random letters. */
export function newId(prefix: string): string {
  return `${prefix}_${randomBytes(12).toString("hex")}`;
}

export interface StudioItemRow {
  id: string;
  title: string;
  kind: ItemKind;
  status: LibraryItem["status"];
  clientName: string | null;
  summary: string | null;
  versionNo: number;
  hasMedia: boolean;
  coverUrl: string | null;
  versionId: string | null;
  presentationArtifactId: string | null;
  updatedAt: string;
}

/** A cover address for a stored file, or null; the caller signs it. */
export type CoverSigner = (artifact: ArtifactRef) => string;

export function coverUrlOf(stored: StoredItem, sign: CoverSigner): string | null {
  const version = stored.item.currentVersion;
  const cover = version ? pickThumbnailArtifact(version.artifacts) : null;
  return cover ? sign(cover) : null;
}

export function studioRow(stored: StoredItem, sign: CoverSigner): StudioItemRow {
  const { item } = stored;
  const version = item.currentVersion;
  return {
    id: item.id,
    title: item.title,
    kind: item.kind,
    status: item.status,
    clientName: item.clientName,
    summary: item.summary,
    versionNo: version?.versionNo ?? 0,
    hasMedia: stored.versions.some((v) => v.artifacts.length > 0),
    coverUrl: coverUrlOf(stored, sign),
    versionId: version?.id ?? null,
    presentationArtifactId: version
      ? (pickPresentationArtifact(item.kind, version.artifacts)?.id ?? null)
      : null,
    updatedAt: item.updatedAt,
  };
}

function emptyTags(): ItemTags {
  return itemTagsSchema.check({}, "", []) as ItemTags;
}

function moved(catalog: Catalog, stored: StoredItem, now: Date): void {
  stored.item.updatedAt = now.toISOString();
  catalog.revision += 1;
}

/** A new draft with an empty first version to upload into. */
export function createItem(
  catalog: Catalog,
  input: {
    title: string;
    kind: ItemKind;
    summary: string | null;
    clientName: string | null;
    tags?: ItemTags | undefined;
  },
  now: Date,
): StoredItem {
  const version: VersionRef = {
    id: newId("ver"),
    versionNo: 1,
    changelog: "First version",
    isCurrent: true,
    publishedAt: null,
    artifacts: [],
  };
  const stored: StoredItem = {
    item: {
      id: newId("itm"),
      title: input.title,
      kind: input.kind,
      summary: input.summary,
      clientName: input.clientName,
      status: "draft",
      tags: input.tags ?? emptyTags(),
      currentVersion: version,
      updatedAt: now.toISOString(),
    },
    versions: [version],
  };
  catalog.items.push(stored);
  catalog.revision += 1;
  return stored;
}

export function changeItem(
  catalog: Catalog,
  stored: StoredItem,
  patch: Partial<ItemChangeRequest>,
  now: Date,
): void {
  const { item } = stored;
  if (patch.title !== undefined) item.title = patch.title;
  if (patch.summary !== undefined) item.summary = patch.summary;
  if (patch.clientName !== undefined) item.clientName = patch.clientName;
  if (patch.tags !== undefined) item.tags = patch.tags;
  if (patch.status !== undefined) {
    item.status = patch.status;
    if (patch.status === "published" && item.currentVersion && !item.currentVersion.publishedAt) {
      item.currentVersion.publishedAt = now.toISOString();
    }
  }
  moved(catalog, stored, now);
}

export function openVersion(
  catalog: Catalog,
  stored: StoredItem,
  changelog: string,
  makeCurrent: boolean,
  now: Date,
): VersionRef {
  const version: VersionRef = {
    id: newId("ver"),
    versionNo: Math.max(0, ...stored.versions.map((v) => v.versionNo)) + 1,
    changelog,
    isCurrent: makeCurrent,
    publishedAt: null,
    artifacts: [],
  };
  stored.versions.push(version);
  if (makeCurrent) {
    for (const other of stored.versions) other.isCurrent = other === version;
    stored.item.currentVersion = version;
  }
  moved(catalog, stored, now);
  return version;
}

/** Whether a file lies in the server's own storage folder (the demo's media is a shared seed). */
function inside(dir: string, file: string): boolean {
  const relative = path.relative(dir, file);
  return relative !== "" && !relative.startsWith("..") && !path.isAbsolute(relative);
}

// The roles of each version whose commit is under way. A second commit into the same place at that
// moment loses, so that every commit answered as kept is the one the version lists.
const committing = new WeakMap<VersionRef, Set<ArtifactRole>>();

/** A kept commit, and the replaced files that could not be removed from storage. */
export interface Committed {
  ref: ArtifactRef;
  filesLeft: string[];
}

/**
 * Puts a verified upload on its version, in place of an earlier file of the same role. Null when
 * another commit into that place was under way: that one is kept, and this upload is dropped with
 * its bytes.
 */
export async function commitUpload(
  catalog: Catalog,
  storage: UploadStore,
  stored: StoredItem,
  version: VersionRef,
  upload: Upload,
  readings: Measurements,
  now: Date,
): Promise<Committed | null> {
  const busy = committing.get(version) ?? new Set<ArtifactRole>();
  if (busy.has(upload.role)) {
    await storage.discard(upload.id);
    return null;
  }
  const ref: ArtifactRef = {
    id: upload.id,
    role: upload.role,
    filename: upload.filename,
    mime: upload.mime,
    sizeBytes: upload.sizeBytes,
    checksumSha256: upload.checksumSha256,
    ...mergeMeasurements(null, readings),
  };
  const before = upload.status;
  busy.add(upload.role);
  committing.set(version, busy);
  // The place is released on every path, or every later commit into it would be refused.
  try {
    // Claimed before the first wait, so a second commit of the same upload arriving meanwhile is
    // told it was already confirmed.
    upload.status = "committed";
    catalog.addArtifact({
      ref,
      itemId: stored.item.id,
      versionId: version.id,
      filePath: upload.filePath,
    });
    // Listed on the version, the commit has taken effect.
    const replaced = version.artifacts.filter((a) => a.role === upload.role);
    version.artifacts = [...version.artifacts.filter((a) => a.role !== upload.role), ref];
    const gone = replaced.flatMap((old) => catalog.removeArtifact(old.id) ?? []);
    // The master decides what the item is: a still makes it an image, a PDF a deck.
    if (upload.role === "source")
      stored.item.kind = kindForFile(upload.filename, upload.mime) ?? stored.item.kind;
    moved(catalog, stored, now);
    // The commit has taken effect: a replaced file that will not go is only left behind.
    const filesLeft: string[] = [];
    for (const old of gone) {
      if (!inside(storage.dir, old.filePath)) continue;
      await fs.rm(old.filePath, { force: true }).catch(() => filesLeft.push(old.filePath));
    }
    return { ref, filesLeft };
  } catch (error) {
    // Not on the version, so not kept: nothing of it is served, and it may be confirmed again.
    if (!version.artifacts.includes(ref)) {
      if (catalog.artifact(ref.id)?.ref === ref) catalog.removeArtifact(ref.id);
      upload.status = before;
    }
    throw error;
  } finally {
    busy.delete(upload.role);
  }
}

export interface PurgeOutcome {
  id: string;
  title: string;
  versions: number;
  files: number;
  filesLeft: number;
  viewings: number;
}

/**
 * Deletes an item for ever: its versions, its stored files and uploads, the record of it being
 * shown; the manifest lists it as removed, so every device deletes its copy on its next sync.
 */
export async function purgeItem(
  catalog: Catalog,
  storage: UploadStore,
  telemetry: Telemetry,
  stored: StoredItem,
  now: Date,
): Promise<PurgeOutcome> {
  const { item } = stored;
  // Everything a request could reach goes before the first wait: a commit, a grant or a second
  // purge arriving while the files are removed finds no item, no upload and no file to serve.
  const stale = stored.versions
    .flatMap((version) => version.artifacts)
    .flatMap((artifact) => catalog.removeArtifact(artifact.id) ?? []);
  const uploads = storage.forgetItem(item.id);
  const before = telemetry.events.length;
  const kept = telemetry.events.filter((event) => event.itemId !== item.id);
  telemetry.events.splice(0, telemetry.events.length, ...kept);
  const at = catalog.items.indexOf(stored);
  if (at >= 0) catalog.items.splice(at, 1);
  catalog.removed.push({ itemId: item.id, title: item.title, purgedAt: now.toISOString() });
  catalog.revision += 1;

  let files = 0;
  let filesLeft = 0;
  for (const gone of stale) {
    try {
      if (inside(storage.dir, gone.filePath)) await fs.rm(gone.filePath, { force: true });
      files += 1;
    } catch {
      filesLeft += 1;
    }
  }
  for (const upload of uploads) {
    if (upload.status !== "committed") await fs.rm(upload.filePath, { force: true });
  }
  return {
    id: item.id,
    title: item.title,
    versions: stored.versions.length,
    files,
    filesLeft,
    viewings: before - kept.length,
  };
}
