// The item page's line of facts and its word on a copy that is not here yet.
import type { ManifestItem } from "@halvex/shared/domain";
import type { Playability } from "@halvex/shared/gates";
import { formatBytes, formatDurationMs, formatRelative, humanize } from "@halvex/shared/format";
import { deckPageCount, presentationArtifact } from "../../components/cardFacts";

export function watchFacts(item: ManifestItem, now: number = Date.now()): string {
  const facts = [`v${item.versionNo}`, humanize(item.kind)];
  const artifact = presentationArtifact(item);
  if (artifact !== null && artifact.sizeBytes > 0) facts.push(formatBytes(artifact.sizeBytes));
  if (item.kind === "deck") {
    const pages = deckPageCount(item);
    facts.push(pages === null ? "deck" : `${pages} pages`);
  } else if (item.runtimeMs > 0) {
    facts.push(formatDurationMs(item.runtimeMs));
  }
  if (item.updatedAt) facts.push(`updated ${formatRelative(item.updatedAt, now)}`);
  return facts.join(" · ");
}

/**
 * What the page says about an item whose current copy is not on this laptop; null when it is.
 * `failure` is the reason the last download of the current version gave up, when it did.
 */
export function arrivalNotice(playability: Playability, failure: string | null): string | null {
  if (playability === "ready") return null;
  if (playability === "stale") {
    return failure === null
      ? "The copy on this laptop is an older version. It still presents; the newer one is already on its way."
      : `The copy on this laptop is an older version. It still presents, but the newer one could not be downloaded (${failure}).`;
  }
  return failure === null
    ? "Still arriving on this laptop. It will be here in a moment — everything published mirrors itself."
    : `This could not be downloaded to this laptop (${failure}), so it cannot be presented yet.`;
}
