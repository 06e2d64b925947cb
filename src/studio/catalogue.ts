// The catalogue panel's and the item editor's decisions, kept pure so the screens only draw them.
import type { ArtifactRole, ItemKind, VersionRef } from "@halvex/shared/domain";
import { formatDurationMs } from "@halvex/shared/format";
import type { Measurements } from "@halvex/shared/measurements";
import type { StudioItem, StudioItemDetail } from "../api/studio";

export type FilterId = "all" | "live" | "draft" | "nofile" | "removed";

export const FILTERS: ReadonlyArray<{ id: FilterId; label: string }> = [
  { id: "all", label: "Everything" },
  { id: "live", label: "Live for reps" },
  { id: "draft", label: "Drafts" },
  { id: "nofile", label: "No file yet" },
  { id: "removed", label: "Removed" },
];

/** The server query of a chip: the removed items are asked for by name, the rest share one list. */
export function queryFor(filter: FilterId): Record<string, string> | undefined {
  return filter === "removed" ? { status: "archived" } : undefined;
}

function passesChip(item: StudioItem, filter: FilterId): boolean {
  switch (filter) {
    case "live":
      return item.status === "published";
    case "draft":
      return item.status === "draft";
    case "nofile":
      return !item.hasMedia;
    default:
      return true;
  }
}

export function narrowItems(
  items: readonly StudioItem[],
  filter: FilterId,
  query: string,
): StudioItem[] {
  const needle = query.trim().toLowerCase();
  return items.filter(
    (item) =>
      passesChip(item, filter) &&
      (needle === "" || `${item.title} ${item.summary ?? ""}`.toLowerCase().includes(needle)),
  );
}

export function catalogueHead(
  total: number,
  loaded: number | null,
  shown: number,
  filter: FilterId,
): string {
  const count = `${total} ${total === 1 ? "item" : "items"}`;
  const showing = loaded !== null && shown !== loaded ? ` · showing ${shown}` : "";
  const tail =
    filter === "removed"
      ? " These are out of the catalogue, so reps no longer see them. Their files and their watch history are kept — open one to put it back."
      : " Tagging here is what makes the filters work for reps; judgement is what makes guided mode work.";
  return `${count}${showing}.${tail}`;
}

export function emptyCatalogueText(filter: FilterId, query: string): string {
  return filter === "removed" && query.trim() === ""
    ? "Nothing has been taken out of the catalogue. Anything you remove appears here, so it is never gone for good."
    : "No item matches this view. Try another chip, or clear the search.";
}

/**
 * Hands out tickets so that only the answer to the latest request is applied: an earlier chip's
 * list that arrives late is dropped instead of replacing a later one.
 */
export function latestOnly() {
  let current = 0;
  return {
    next: () => ++current,
    isCurrent: (ticket: number) => ticket === current,
  };
}

// ----- the item editor

export function playableCount(detail: StudioItemDetail): number {
  const version = detail.currentVersion;
  if (!version) return 0;
  return detail.playableArtifacts ?? version.artifacts.length;
}

export function isPdf(file: { name: string; type: string }): boolean {
  return file.type === "application/pdf" || file.name.toLowerCase().endsWith(".pdf");
}

/** What the server still does with a fresh master; null when nothing (a PDF deck). */
export function preparationFor(
  kind: ItemKind,
  file: { name: string; type: string },
): string | null {
  switch (kind) {
    case "video":
      return "encoding the 1080p version reps stream";
    case "deck":
      return isPdf(file) ? null : "turning it into a PDF";
    case "image":
      return "making its thumbnail";
  }
}

export function describeMeasurements(m: Measurements): string {
  const parts: string[] = [];
  if (m.durationMs !== null) parts.push(formatDurationMs(m.durationMs));
  if (m.pageCount !== null) parts.push(`${m.pageCount} ${m.pageCount === 1 ? "page" : "pages"}`);
  if (m.width !== null && m.height !== null) parts.push(`${m.width}×${m.height}`);
  return parts.length === 0 ? "" : ` (${parts.join(" · ")})`;
}

const WITH_ARTICLE: Readonly<Record<ItemKind, string>> = {
  video: "a video",
  image: "an image",
  deck: "a deck",
};

export function uploadNotice(
  kind: ItemKind,
  file: { name: string; type: string },
  measurements: Measurements,
): string {
  const lead = `Uploaded as ${WITH_ARTICLE[kind]}${describeMeasurements(measurements)}.`;
  const work = preparationFor(kind, file);
  return work === null
    ? `${lead} Nothing needs converting: this file is already what a rep reads, so it is in the library now.`
    : `${lead} The server is ${work} — it appears in the library when that is done.`;
}

/** What the board and the file box both say of an item a rep has nothing to play of. */
export const NO_PLAYABLE_FILE = "no playable file uploaded yet";

// A cover is drawn on a card, never played: a version holding only covers has nothing for a rep.
const COVER_ROLES: ReadonlySet<ArtifactRole> = new Set(["thumbnail", "poster"]);

/** Whether the file box warns: a live item, or a version with files, that gives reps nothing. */
export function fileBoxWarns(
  version: VersionRef | null,
  playable: number,
  published: boolean,
): boolean {
  return playable === 0 && (published || (version !== null && version.artifacts.length > 0));
}

export function fileBoxText(
  version: VersionRef | null,
  playable: number,
  published: boolean,
): string {
  if (!version) {
    return published
      ? "Nothing uploaded yet: it is live for reps, but they get nothing from it."
      : "Nothing uploaded yet, so this cannot be published.";
  }
  const v = `v${version.versionNo}`;
  if (playable > 0) {
    return `${v} · ${playable} ${playable === 1 ? "file" : "files"} a rep can play · ${version.changelog}`;
  }
  const count = version.artifacts.length;
  // A fresh version (a new item's first one included) holds nothing: that is no failed upload.
  if (count === 0) {
    return `Nothing uploaded into ${v} yet, so reps have nothing to play. Upload the master.`;
  }
  if (version.artifacts.every((artifact) => COVER_ROLES.has(artifact.role))) {
    const covers = count === 1 ? "a cover" : `${count} covers`;
    return `${v}: ${NO_PLAYABLE_FILE}. It holds only ${covers}, and a cover is not a file a rep can play. Upload the master.`;
  }
  return `${v} holds ${count} ${count === 1 ? "file" : "files"} and none of them playable — that upload never finished or failed. Upload the master again; reps get nothing from this one.`;
}

/** Whether the typed confirmation names the item as the server holds it. */
export function confirmsDeletion(typed: string, serverTitle: string | null | undefined): boolean {
  return typeof serverTitle === "string" && typed.trim() === serverTitle.trim();
}
