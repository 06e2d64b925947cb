// The small cover of list rows: the item's grid image, or a hatched placeholder with its kind's icon.
import type { ManifestItem } from "@halvex/shared/domain";
import { thumbnailKey } from "../lib/thumbnails";
import { usePresenter } from "../state/store";
import { Icon } from "./Icon";

export interface ThumbProps {
  item: ManifestItem | null;
  className?: string;
}

export function Thumb({ item, className }: ThumbProps) {
  const { state } = usePresenter();
  const url = item === null ? undefined : state.thumbnails[thumbnailKey(item)];
  const classes = ["thumb", ...(className ? [className] : [])].join(" ");
  if (url) {
    return (
      <span className={classes} aria-hidden="true">
        <img src={url} alt="" loading="lazy" />
      </span>
    );
  }
  const icon = item?.kind === "deck" ? "deck" : item?.kind === "image" ? "image" : "play";
  return (
    <span className={`${classes} thumb--empty`} aria-hidden="true">
      <Icon name={icon} size={14} />
    </span>
  );
}

/** The item's grid image, or null while there is none. */
export function coverOf(thumbnails: Record<string, string>, item: ManifestItem): string | null {
  const key = thumbnailKey(item);
  return Object.hasOwn(thumbnails, key) ? thumbnails[key]! : null;
}
