// What a library card says about its item: the corner pill, the flag and the download bar.
import type { ArtifactRef, ManifestItem } from "@halvex/shared/domain";
import { formatDurationMs } from "@halvex/shared/format";
import type { Playability } from "@halvex/shared/gates";
import type { DownloadEntry } from "../lib/downloads";
import { wholePercent } from "./syncText";

export const NOTABLE_SCORE = 4;

export function presentationArtifact(item: ManifestItem): ArtifactRef | null {
  return item.artifacts.find((artifact) => artifact.id === item.presentationArtifactId) ?? null;
}

/** A deck's page count, only when the server knows one above 0. */
export function deckPageCount(item: ManifestItem): number | null {
  const pages = presentationArtifact(item)?.pageCount;
  return typeof pages === "number" && Number.isFinite(pages) && pages > 0 ? pages : null;
}

/** The corner pill: a deck's pages, a video's running time; nothing when there is no number. */
export function coverNote(item: ManifestItem): string | null {
  if (item.kind === "deck") {
    const pages = deckPageCount(item);
    return pages === null ? null : `${pages} pages`;
  }
  if (item.kind === "video" && item.runtimeMs > 0) return formatDurationMs(item.runtimeMs);
  return null;
}

/** The download entry of the item's current version, if any. */
export function currentDownload(
  downloads: Record<string, DownloadEntry>,
  item: ManifestItem,
): DownloadEntry | null {
  const key = `${item.itemId}:${item.currentVersionId}`;
  return Object.hasOwn(downloads, key) ? downloads[key]! : null;
}

export function downloadPercent(entry: DownloadEntry): number {
  return entry.totalBytes > 0 ? wholePercent(entry.bytesDone / entry.totalBytes) : 0;
}

export type CardFlag =
  | { kind: "stale"; label: "Outdated"; title: string }
  | { kind: "failed"; label: "Failed"; title: string }
  | { kind: "progress"; label: string; percent: number };

export const STALE_TITLE =
  "These are older bytes than the studio has. It will still present; the update is already on its way.";

/** The first flag that holds, or none for an item simply here or simply not fetched yet. */
export function cardFlag(playability: Playability, entry: DownloadEntry | null): CardFlag | null {
  if (playability === "stale") return { kind: "stale", label: "Outdated", title: STALE_TITLE };
  if (entry === null) return null;
  if (entry.phase === "failed") {
    return { kind: "failed", label: "Failed", title: entry.error || "Download failed" };
  }
  if (entry.phase === "downloading" || entry.phase === "queued") {
    const percent = downloadPercent(entry);
    return { kind: "progress", label: `${percent}%`, percent };
  }
  return null;
}

export function kindWord(item: Pick<ManifestItem, "kind">): string {
  return item.kind.toUpperCase();
}
