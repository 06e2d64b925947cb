// An item's grid image, or a hatched placeholder with its kind and a note.
import type { ManifestItem } from "@halvex/shared/domain";
import { coverOf } from "../../components/Thumb";
import { usePresenter } from "../../state/store";

export function CoverOrPlaceholder({
  item,
  kind,
  note,
}: {
  item: ManifestItem;
  kind: string;
  note: string;
}) {
  const { state } = usePresenter();
  const cover = coverOf(state.thumbnails, item);
  if (cover !== null) return <img className="watch__cover" src={cover} alt="" />;
  return (
    <span className="card-placeholder hatched">
      <span className="card-placeholder__kind">{kind}</span>
      <span className="card-placeholder__note">{note}</span>
    </span>
  );
}
