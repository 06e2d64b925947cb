// The item page's 16:9 player box: the local copy of a video or an image once the platform has
// given its address, otherwise the cover, otherwise a placeholder.
import { useEffect, useState } from "react";
import { kindWord } from "../../components/cardFacts";
import { releaseOnDetach } from "../../lib/media";
import type { LibraryRow } from "../../state/queries";
import { usePresenter } from "../../state/store";
import { CoverOrPlaceholder } from "./CoverOrPlaceholder";
import { DeckPreview } from "./DeckPreview";

/** What the preview is for: a new item, a new local copy or a new kind starts afresh. */
export function previewKey(row: LibraryRow): string {
  return JSON.stringify([row.item.itemId, row.item.kind, row.blob?.handle ?? null]);
}

/** The address of the row's local copy, or null until it arrives; a late answer is dropped. */
export function usePreviewUrl(row: LibraryRow): string | null {
  const { platform } = usePresenter();
  const key = previewKey(row);
  const [preview, setPreview] = useState<{ key: string; url: string } | null>(null);
  const { blob } = row;
  const previewable = row.item.kind !== "deck" && blob !== null;
  useEffect(() => {
    if (!previewable || blob === null) return;
    let open = true;
    platform.resolveUrl(blob).then(
      (url) => {
        if (open) setPreview({ key, url });
      },
      () => undefined,
    );
    return () => {
      open = false;
    };
    // The key names everything the answer depends on.
  }, [key]);
  return previewable && preview?.key === key ? preview.url : null;
}

export function WatchPreview({ row }: { row: LibraryRow }) {
  const url = usePreviewUrl(row);
  const { item } = row;
  if (item.kind === "deck") return <DeckPreview row={row} />;
  if (url !== null && item.kind === "video") {
    return <video ref={releaseOnDetach} className="watch__video" src={url} controls playsInline />;
  }
  if (url !== null) return <img className="watch__image" src={url} alt={item.title} />;
  return <CoverOrPlaceholder item={item} kind={kindWord(item)} note="Nothing to preview" />;
}
