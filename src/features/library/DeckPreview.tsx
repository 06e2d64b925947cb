// The item page's preview box for a deck: its cover, or the placeholder. The one place a deck's
// own page viewer goes.
import { kindWord } from "../../components/cardFacts";
import type { LibraryRow } from "../../state/queries";
import { CoverOrPlaceholder } from "./CoverOrPlaceholder";

export function DeckPreview({ row }: { row: LibraryRow }) {
  return <CoverOrPlaceholder item={row.item} note="No cover yet" kind={kindWord(row.item)} />;
}
