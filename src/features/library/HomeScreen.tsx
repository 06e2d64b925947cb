// The library grid, or the one empty state that says why it is empty.
import type { ReactNode } from "react";
import { MediaGrid } from "./MediaGrid";
import type { LibraryRow } from "../../state/queries";
import type { EmptyReason } from "./rail";

export interface HomeScreenProps {
  rows: readonly LibraryRow[];
  reason: EmptyReason;
  viewLabel: string;
  filterLabels: readonly string[];
  onClear: () => void;
  onOpen: (itemId: string) => void;
}

export function HomeScreen({
  rows,
  reason,
  viewLabel,
  filterLabels,
  onClear,
  onOpen,
}: HomeScreenProps) {
  if (rows.length > 0) return <MediaGrid rows={rows} onOpen={onOpen} />;
  const view = viewLabel.toLowerCase();
  if (reason === "catalogue-empty") {
    return (
      <EmptyState
        heading="Nothing published yet"
        text="The studio has not published anything into this catalogue. Once it does, it appears here on the next sync."
      />
    );
  }
  if (reason === "view-empty") {
    return (
      <EmptyState
        heading={`Nothing in ${view} yet`}
        text={`No ${view} have been published. The rest of the library is untouched.`}
      />
    );
  }
  return (
    <EmptyState
      heading="Nothing matches these filters"
      text={`Still applied: ${filterLabels.join(" · ")}. Nothing matches all of them at once.`}
    >
      <button type="button" className="btn btn--secondary" onClick={onClear}>
        Clear filters and search
      </button>
    </EmptyState>
  );
}

function EmptyState({
  heading,
  text,
  children,
}: {
  heading: string;
  text: string;
  children?: ReactNode;
}) {
  return (
    <div className="empty-state">
      <h2>{heading}</h2>
      <p className="hint">{text}</p>
      {children}
    </div>
  );
}
