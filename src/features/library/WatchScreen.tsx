// One opened item: preview, facts, Present, Queue and the ratings, cues, judged scores and a
// column of related items.
import { useState } from "react";
import { humanize } from "@halvex/shared/format";
import { SIGNAL_FIELDS } from "@halvex/shared/vocab";
import { Icon } from "../../components/Icon";
import { RelatedCard } from "../../components/MediaCard";
import type { LibraryRow } from "../../state/queries";
import { usePresenter } from "../../state/store";
import { previewKey, WatchPreview } from "./WatchPreview";
import { arrivalNotice, watchFacts } from "./watchFacts";

export const SCORE_KEYS = ["crowdPleaser", "dealCloser", "wowFactor", "technicalDepth"] as const;

export interface WatchScreenProps {
  row: LibraryRow;
  related: readonly LibraryRow[];
  onBack: () => void;
  onOpen: (itemId: string) => void;
}

type Rating = 1 | -1;

export function WatchScreen({ row, related, onBack, onOpen }: WatchScreenProps) {
  const { state, presentSelection, togglePlanItem, rate, syncNow } = usePresenter();
  const { item } = row;
  const key = previewKey(row);
  const [rating, setRating] = useState<{ key: string; value: Rating } | null>(null);
  const shown = rating?.key === key ? rating.value : null;
  const queued = state.planned.includes(item.itemId);
  const presentable = row.playability === "ready" || row.playability === "stale";
  const signals = item.tags.signals;
  const judged = SCORE_KEYS.filter((k) => signals[k] !== null);
  const failed = state.downloads[`${item.itemId}:${item.currentVersionId}`];
  const failure = failed?.phase === "failed" ? (failed.error ?? "Download failed") : null;
  const arrival = arrivalNotice(row.playability, failure);

  const press = (value: Rating) => {
    // A lit thumb stays lit: the rating is kept and there is nothing to withdraw.
    if (shown === value) return;
    // Lit only when the store kept the rating; otherwise its notice says why not.
    if (rate(item.itemId, value)) setRating({ key, value });
  };

  return (
    <div className="watch">
      <div className="watch__main">
        <button type="button" className="btn btn--ghost watch__back" onClick={onBack}>
          <Icon name="back" size={18} />
          Back to the library
        </button>
        <div className="watch__player">
          <WatchPreview row={row} />
        </div>
        <h1 className="watch__title">{item.title}</h1>
        <p className="watch__facts">{watchFacts(item)}</p>
        <div className="watch__actions">
          <button
            type="button"
            className="btn"
            disabled={!presentable}
            title={
              presentable ? "Open the stage window and show this" : "Still arriving on this laptop"
            }
            onClick={() => void presentSelection()}
          >
            <Icon name="play" size={18} />
            Present
          </button>
          {queued ? (
            <button
              type="button"
              className="btn"
              title="Take this out of your run of show"
              onClick={() => togglePlanItem(item.itemId)}
            >
              <Icon name="check" size={18} />
              Queued
            </button>
          ) : (
            <button
              type="button"
              className="btn btn--secondary"
              title="Add to your run of show, in the order you are going to show it"
              onClick={() => togglePlanItem(item.itemId)}
            >
              <Icon name="plus" size={18} />
              Queue
            </button>
          )}
          <span className="watch__ratings">
            <button
              type="button"
              className={shown === 1 ? "btn icon-btn" : "btn btn--secondary icon-btn"}
              aria-pressed={shown === 1}
              title="This landed well. Feeds future suggestions."
              onClick={() => press(1)}
            >
              <Icon name="thumbUp" size={18} />
            </button>
            <button
              type="button"
              className={shown === -1 ? "btn icon-btn" : "btn btn--secondary icon-btn"}
              aria-pressed={shown === -1}
              title="This did not land. Feeds future suggestions."
              onClick={() => press(-1)}
            >
              <Icon name="thumbDown" size={18} />
            </button>
          </span>
        </div>
        {arrival !== null && failure === null && <p className="banner banner--info">{arrival}</p>}
        {arrival !== null && failure !== null && (
          <div className="banner banner--error">
            <p>{arrival}</p>
            <div className="banner__actions">
              <button
                type="button"
                className="btn btn--secondary"
                disabled={state.sync.running}
                onClick={() => void syncNow()}
              >
                Try again
              </button>
            </div>
          </div>
        )}
        {(item.summary || item.changelog) && (
          <div className="watch__box">
            {item.summary && <p className="watch__summary">{item.summary}</p>}
            {item.changelog && (
              <p className="faint">{`Changed in v${item.versionNo}: ${item.changelog}`}</p>
            )}
          </div>
        )}
        {(signals.showWhen || signals.avoidWhen) && (
          <div className="watch__cues">
            {signals.showWhen && (
              <div className="watch__cue">
                <h3>Show it when</h3>
                <p>{signals.showWhen}</p>
              </div>
            )}
            {signals.avoidWhen && (
              <div className="watch__cue watch__cue--warn">
                <h3>Put it away when</h3>
                <p>{signals.avoidWhen}</p>
              </div>
            )}
          </div>
        )}
        <section className="watch__lands">
          <h2>How it lands</h2>
          <p className="hint">Somebody&apos;s judgement, not a machine score.</p>
          {judged.length === 0 ? (
            <p>
              Nobody has judged this one yet, so guided mode cannot use it. It still presents fine.
            </p>
          ) : (
            <div className="meters">
              {judged.map((k) => {
                const field = SIGNAL_FIELDS.find((f) => f.key === k);
                const value = signals[k] ?? 0;
                return (
                  <div className="meter" key={k} title={field?.help}>
                    <span className="meter__label">{field?.label ?? humanize(k)}</span>
                    <span className="meter__pips" role="img" aria-label={`${value} of 5`}>
                      {[1, 2, 3, 4, 5].map((pip) => (
                        <span key={pip} className={pip <= value ? "pip pip--on" : "pip"} />
                      ))}
                    </span>
                  </div>
                );
              })}
            </div>
          )}
          {(signals.audienceFit.length > 0 || signals.answersObjection.length > 0) && (
            <div className="watch__tags">
              {signals.audienceFit.map((fit) => (
                <span className="chip chip--static" key={`fit:${fit}`}>
                  {humanize(fit)}
                </span>
              ))}
              {signals.answersObjection.map((objection) => (
                <span className="chip chip--static" key={`obj:${objection}`}>
                  {`Answers: ${humanize(objection)}`}
                </span>
              ))}
            </div>
          )}
        </section>
      </div>
      <aside className="watch__side">
        <h2>Keep going</h2>
        {related.length === 0 ? (
          <p className="hint">Nothing else in the catalogue resembles this one yet.</p>
        ) : (
          <div className="related-list">
            {related.map((r) => (
              <RelatedCard key={r.item.itemId} row={r} onOpen={onOpen} />
            ))}
          </div>
        )}
      </aside>
    </div>
  );
}
