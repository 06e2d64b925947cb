// The small cover of list rows: the grid image, or a hatched placeholder with the kind's icon.
import type { ManifestItem } from "@halvex/shared/domain";
import { thumbnailKey } from "../lib/thumbnails";
import { usePresenter } from "../state/store";
import { Icon } from "./Icon";

export interface ThumbProps {
  item: ManifestItem | null;
  className?: string;
}

export function coverOf(thumbnails: Record<string, string>, item: ManifestItem): string | null {
  const key = thumbnailKey(item);
  return Object.hasOwn(thumbnails, key) ? thumbnails[key]! : null;
}

export function Thumb({ item, className }: ThumbProps) {
  const { state } = usePresenter();
  const cover = item === null ? null : coverOf(state.thumbnails, item);
  const icon = item?.kind === "deck" ? "deck" : item?.kind === "image" ? "image" : "play";
  return (
    <span className={className ? `thumb ${className}` : "thumb"} aria-hidden="true">
      {cover !== null ? (
        <img src={cover} alt="" loading="lazy" />
      ) : (
        <span className="thumb__placeholder hatched">
          <Icon name={icon} size={14} />
        </span>
      )}
    </span>
  );
}
