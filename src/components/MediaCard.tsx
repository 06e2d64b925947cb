// The library's grid card and its compact form for the item page's list of related items.
import { memo } from "react";
import { formatBytes, formatRelative } from "@halvex/shared/format";
import type { LibraryRow } from "../state/queries";
import { usePresenter } from "../state/store";
import { cardFlag, coverNote, currentDownload, kindWord, NOTABLE_SCORE } from "./cardFacts";
import { Icon } from "./Icon";
import { coverOf } from "./Thumb";

export interface CardProps {
  row: LibraryRow;
  onOpen: (itemId: string) => void;
}

function CoverPlaceholder({ kind }: { kind: string }) {
  return (
    <span className="card-placeholder hatched">
      <span className="card-placeholder__kind">{kind}</span>
      <span className="card-placeholder__note">No cover yet</span>
    </span>
  );
}

// Rows keep their identity across queries, so a card whose item stays on screen is not redrawn
// when only the filters change.
export const MediaCard = memo(function MediaCard({ row, onOpen }: CardProps) {
  const { state, togglePlanItem } = usePresenter();
  const { item } = row;
  const queued = state.planned.includes(item.itemId);
  const cover = coverOf(state.thumbnails, item);
  const note = coverNote(item);
  const entry = currentDownload(state.downloads, item);
  const flag = cardFlag(row.playability, entry);
  const { crowdPleaser, dealCloser } = item.tags.signals;
  return (
    <div className="media-card">
      <button
        type="button"
        className="media-card__open"
        title={item.summary || item.title}
        aria-label={item.title}
        onClick={() => onOpen(item.itemId)}
      >
        <span className="media-card__cover">
          {cover !== null ? (
            <img src={cover} alt="" loading="lazy" decoding="async" />
          ) : (
            <CoverPlaceholder kind={kindWord(item)} />
          )}
          {note !== null && <span className="media-card__pill">{note}</span>}
          {flag !== null && (
            <span
              className={`media-card__flag media-card__flag--${flag.kind}`}
              title={flag.kind === "progress" ? undefined : flag.title}
            >
              {flag.label}
            </span>
          )}
          {flag?.kind === "progress" && (
            <span className="media-card__bar">
              <span className="media-card__bar-fill" style={{ width: `${flag.percent}%` }} />
            </span>
          )}
        </span>
        <span className="media-card__title">{item.title}</span>
        <span className="media-card__meta">
          {`v${item.versionNo} · ${formatBytes(item.payloadBytes)}`}
          {item.updatedAt ? ` · ${formatRelative(item.updatedAt)}` : ""}
        </span>
        {((crowdPleaser ?? 0) >= NOTABLE_SCORE || (dealCloser ?? 0) >= NOTABLE_SCORE) && (
          <span className="media-card__scores">
            {(crowdPleaser ?? 0) >= NOTABLE_SCORE && (
              <span title="How reliably this lands with any room">{`★ Crowd pleaser ${crowdPleaser}`}</span>
            )}
            {(dealCloser ?? 0) >= NOTABLE_SCORE && (
              <span title="How often this moves a deal forward">{`★ Deal closer ${dealCloser}`}</span>
            )}
          </span>
        )}
      </button>
      <button
        type="button"
        className={queued ? "card-queue-button card-queue-button--on" : "card-queue-button"}
        aria-pressed={queued}
        title={queued ? "Take out of your run of show" : "Add to your run of show"}
        aria-label={
          queued
            ? `Remove ${item.title} from your run of show`
            : `Add ${item.title} to your run of show`
        }
        onClick={() => togglePlanItem(item.itemId)}
      >
        <Icon name={queued ? "check" : "plus"} size={18} />
      </button>
    </div>
  );
});

export function RelatedCard({ row, onOpen }: CardProps) {
  const { state } = usePresenter();
  const { item } = row;
  const cover = coverOf(state.thumbnails, item);
  return (
    <button
      type="button"
      className="related-card"
      title={item.summary || item.title}
      onClick={() => onOpen(item.itemId)}
    >
      <span className="related-card__cover">
        {cover !== null ? (
          <img src={cover} alt="" loading="lazy" decoding="async" />
        ) : (
          <span className="card-placeholder hatched">
            <span className="card-placeholder__kind">{kindWord(item)}</span>
          </span>
        )}
      </span>
      <span className="related-card__text">
        <span className="related-card__title">{item.title}</span>
        <span className="related-card__note">
          {row.playability === "stale" ? "Outdated" : formatBytes(item.payloadBytes)}
        </span>
      </span>
    </button>
  );
}
