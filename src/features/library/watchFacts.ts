// The item page's line of facts.
import type { ManifestItem } from "@halvex/shared/domain";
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
