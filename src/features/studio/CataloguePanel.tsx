// Every item of the workspace as a grid of covers, narrowed by chips and a search, with the
// new-item dialog; pressing a card opens the item editor in the panel's place.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ITEM_STATUS_LABELS } from "@halvex/shared/domain";
import { formatRelative } from "@halvex/shared/format";
import { studioApi, type StudioItem } from "../../api/studio";
import { failureText } from "../../lib/failureText";
import { thumbnailKeyFor } from "../../lib/thumbnails";
import { usePresenter } from "../../state/store";
import {
  catalogueHead,
  emptyCatalogueText,
  FILTERS,
  latestOnly,
  narrowItems,
  queryFor,
  type FilterId,
} from "../../studio/catalogue";
import { ItemEditor } from "./ItemEditor";
import { NewItemDialog } from "./NewItemDialog";

export function CataloguePanel() {
  const { api, state } = usePresenter();
  const [items, setItems] = useState<StudioItem[] | null>(null);
  const [total, setTotal] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [filter, setFilter] = useState<FilterId>("all");
  const [query, setQuery] = useState("");
  const [openItemId, setOpenItemId] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const gate = useRef(latestOnly());

  const load = useCallback(
    async (chip: FilterId) => {
      const ticket = gate.current.next();
      try {
        const list = await studioApi.items(api, queryFor(chip));
        if (!gate.current.isCurrent(ticket)) return;
        setItems(list.items);
        setTotal(list.total);
        setError(null);
      } catch (failure) {
        if (!gate.current.isCurrent(ticket)) return;
        setError(failureText(failure, "Could not load the catalogue"));
      }
    },
    [api],
  );

  useEffect(() => {
    // A chip never shows the previous chip's list while its own arrives.
    setItems(null);
    void load(filter);
  }, [filter, load]);

  const shown = useMemo(
    () => (items ? narrowItems(items, filter, query) : []),
    [items, filter, query],
  );

  if (openItemId !== null) {
    return (
      <ItemEditor
        itemId={openItemId}
        backLabel="Back to the catalogue"
        onClose={() => {
          setOpenItemId(null);
          void load(filter);
        }}
      />
    );
  }

  const coverOf = (item: StudioItem): string | null => {
    if (item.versionId && item.presentationArtifactId) {
      const rendered =
        state.thumbnails[thumbnailKeyFor(item.id, item.versionId, item.presentationArtifactId)];
      if (rendered) return rendered;
    }
    return item.coverUrl;
  };

  return (
    <section className="studio-panel catalogue-panel">
      <header className="page-head">
        <div>
          <h1>Catalogue</h1>
          <p className="hint">
            {catalogueHead(total, items ? items.length : null, shown.length, filter)}
          </p>
        </div>
        <button type="button" className="btn" onClick={() => setAdding(true)}>
          Add an item
        </button>
      </header>
      {error !== null && <div className="banner banner--error">{error}</div>}
      <div className="chip-bar studio-chips" role="toolbar" aria-label="Catalogue views">
        <div className="chip-bar__scroller">
          {FILTERS.map((chip) => (
            <button
              key={chip.id}
              type="button"
              className={`chip${chip.id === filter ? " chip--active" : ""}`}
              aria-pressed={chip.id === filter}
              onClick={() => setFilter(chip.id)}
            >
              {chip.label}
            </button>
          ))}
        </div>
      </div>
      <input
        type="search"
        className="studio-search"
        placeholder="Search titles and summaries"
        aria-label="Search the catalogue"
        value={query}
        onChange={(event) => setQuery(event.target.value)}
      />
      {items === null ? (
        <p className="loading-line">Loading the catalogue…</p>
      ) : shown.length === 0 ? (
        <div className="empty-state">
          <h2>Nothing here</h2>
          <p>{emptyCatalogueText(filter, query)}</p>
        </div>
      ) : (
        <div className="studio-grid">
          {shown.map((item) => {
            const cover = coverOf(item);
            return (
              <button
                key={item.id}
                type="button"
                className="studio-card"
                onClick={() => setOpenItemId(item.id)}
              >
                <span className="studio-card__cover">
                  {cover ? (
                    <img src={cover} alt="" loading="lazy" />
                  ) : (
                    <span className="studio-card__placeholder">
                      <span>{item.kind.toUpperCase()}</span>
                      <span>{item.hasMedia ? "No cover yet" : "No file yet"}</span>
                    </span>
                  )}
                  <StatusBadge status={item.status} />
                </span>
                <span className="studio-card__title">{item.title}</span>
                <span className="studio-card__meta">
                  v{item.versionNo} · {formatRelative(item.updatedAt)}
                </span>
                <span className="studio-card__meta">
                  {item.hasMedia ? item.kind : "No file yet"}
                </span>
              </button>
            );
          })}
        </div>
      )}
      {adding && (
        <NewItemDialog
          onClose={() => setAdding(false)}
          onCreated={(id) => {
            setAdding(false);
            setOpenItemId(id);
          }}
        />
      )}
    </section>
  );
}

export function StatusBadge({ status }: { status: StudioItem["status"] }) {
  return <span className="status-badge">{ITEM_STATUS_LABELS[status]}</span>;
}
