// The representative's private panel: clock, current item, deck pager, queue, controls and the
// shortcut legend. Nothing here is shared unless the stage is drawn inline beside it.
import type { ManifestItem } from "@halvex/shared/domain";
import { formatClock, formatDurationMs } from "@halvex/shared/format";
import { SyncBadge } from "../../components/SyncBadge";
import { SHORTCUTS, shortcutCaption } from "../../platform/shortcuts";
import { selectBudget, selectCurrentItem, selectStaleItemIds } from "../../state/queries";
import { usePresenter } from "../../state/store";

export interface CockpitProps {
  deckPage: number;
  deckPageCount: number;
  onDeckPage: (page: number) => void;
  zoomed: boolean;
}

const ARC_CLASS: Record<string, string> = {
  hook: "arc--hook",
  proof: "arc--proof",
  depth: "arc--depth",
  close: "arc--close",
  support: "arc--support",
};

function TimeBar() {
  const { state } = usePresenter();
  const budget = selectBudget(state);
  const planned = budget.plannedSeconds;
  const filled = planned > 0 ? Math.min(1, budget.elapsedSeconds / planned) : 0;
  return (
    <div className="cockpit__time">
      <span className="cockpit__readout">
        {`${formatClock(budget.elapsedSeconds)} / ${formatClock(planned)}`}
      </span>
      <div className={`cockpit__track${budget.overBudget ? " cockpit__track--over" : ""}`}>
        <div className="cockpit__fill" style={{ width: `${filled * 100}%` }} />
      </div>
      {budget.overBudget ? (
        <span className="badge badge--danger">{`+${formatClock(-budget.remainingSeconds)} over`}</span>
      ) : (
        <span className="cockpit__left">{`${formatClock(budget.remainingSeconds)} left`}</span>
      )}
    </div>
  );
}

export const GONE_BADGE = "no longer in the catalogue";
export const GONE_ROW = "No longer in the catalogue.";
export const UNKNOWN_ROW_TITLE = "An item not in the catalogue";

interface CurrentItemProps {
  item: ManifestItem | null;
  stale: boolean;
  /** The title the item had, when it is on stage but no longer in the catalogue. */
  heldTitle: string | null;
}

function CurrentItem({ item, stale, heldTitle }: CurrentItemProps) {
  if (item === null) {
    if (heldTitle === null) return <p className="cockpit__nothing">Nothing on stage.</p>;
    return (
      <div className="cockpit__current">
        <div className="cockpit__title">
          {heldTitle}
          <span className="cockpit__outdated">{GONE_BADGE}</span>
        </div>
      </div>
    );
  }
  const { showWhen, avoidWhen } = item.tags.signals;
  return (
    <div className="cockpit__current">
      <div className="cockpit__title">
        {item.title}
        {stale && <span className="cockpit__outdated">outdated</span>}
      </div>
      {showWhen && <div className="cockpit__cue">{`Show when: ${showWhen}`}</div>}
      {avoidWhen && (
        <div className="cockpit__cue cockpit__cue--avoid">{`Avoid when: ${avoidWhen}`}</div>
      )}
      <div className="cockpit__version">{`v${item.versionNo} · ${item.changelog}`}</div>
    </div>
  );
}

export function Cockpit({ deckPage, deckPageCount, onDeckPage, zoomed }: CockpitProps) {
  const {
    state,
    platform,
    goto,
    next,
    previous,
    setBlank,
    stopPresenting,
    syncNow,
    refusedShortcuts,
    heldTitles,
    stageState,
  } = usePresenter();
  const { queue, index, blank } = state.presenting;
  const current = selectCurrentItem(state);
  const heldTitle = current === null ? (heldTitles[queue[index] ?? ""] ?? null) : null;
  const stale = new Set(selectStaleItemIds(state));
  const byId = new Map((state.manifest?.items ?? []).map((item) => [item.itemId, item]));
  const slots = state.suggestion?.slots ?? [];
  const upNext = byId.get(queue[index + 1] ?? "");
  const hasDownloads = Object.keys(state.downloads).length > 0;

  return (
    <aside className="cockpit">
      <div className="cockpit__head">
        <SyncBadge compact />
        {queue.length > 1 && <TimeBar />}
        <CurrentItem
          item={current}
          stale={current !== null && stale.has(current.itemId)}
          heldTitle={heldTitle}
        />
        {(current?.kind ?? stageState.kind) === "deck" && deckPageCount > 1 && (
          <div className="cockpit__pager">
            <button
              type="button"
              className="btn btn--secondary btn--tiny"
              disabled={deckPage <= 1}
              onClick={() => onDeckPage(Math.max(1, deckPage - 1))}
            >
              ‹ Page
            </button>
            <span className="cockpit__page">{`${deckPage} / ${deckPageCount}`}</span>
            <button
              type="button"
              className="btn btn--secondary btn--tiny"
              disabled={deckPage >= deckPageCount}
              onClick={() => onDeckPage(Math.min(deckPageCount, deckPage + 1))}
            >
              Page ›
            </button>
          </div>
        )}
      </div>

      <ol className="cockpit__queue">
        {queue.map((id, position) => {
          const item = byId.get(id);
          const slot = slots.find((s) => s.itemId === id);
          return (
            <li key={`${position}-${id}`}>
              <button
                type="button"
                className={`cockpit__row${position === index ? " cockpit__row--current" : ""}`}
                aria-current={position === index ? "true" : undefined}
                onClick={() => void goto(position)}
              >
                <span className="cockpit__number">{String(position + 1).padStart(2, "0")}</span>
                {slot && (
                  <span className={`cockpit__arc ${ARC_CLASS[slot.arc] ?? "arc--support"}`}>
                    {slot.arc.toUpperCase()}
                  </span>
                )}
                <span className="cockpit__row-title">
                  {item?.title ?? heldTitles[id] ?? UNKNOWN_ROW_TITLE}
                </span>
                <span className="cockpit__runtime">{formatDurationMs(item?.runtimeMs ?? 0)}</span>
                {slot?.reason && <span className="cockpit__reason">{slot.reason}</span>}
                {item === undefined && heldTitles[id] !== undefined && (
                  <span className="cockpit__stale">{GONE_ROW}</span>
                )}
                {stale.has(id) && (
                  <span className="cockpit__stale">Outdated bytes — sync before showing this.</span>
                )}
              </button>
            </li>
          );
        })}
        {upNext && (
          <li className="cockpit__upnext">
            <span aria-hidden="true">→</span>
            {`Up next: ${upNext.title}`}
          </li>
        )}
      </ol>

      <div className="cockpit__controls">
        <button
          type="button"
          className="btn btn--secondary"
          disabled={index <= 0}
          onClick={() => void previous()}
        >
          ← Prev
        </button>
        <button
          type="button"
          className="btn btn--secondary"
          disabled={index >= queue.length - 1}
          onClick={() => void next()}
        >
          Next →
        </button>
        <button
          type="button"
          className={`btn cockpit__blank${blank ? " cockpit__blank--on" : ""}`}
          onClick={() => void setBlank(!blank)}
        >
          {blank ? "Resume screen" : "Blank screen"}
        </button>
        {hasDownloads && (
          <button
            type="button"
            className="btn btn--ghost"
            title="Try again for anything that failed or has not arrived"
            onClick={() => void syncNow()}
          >
            Fetch missing
          </button>
        )}
        <span className="cockpit__spacer" />
        <button type="button" className="btn btn--danger" onClick={() => void stopPresenting()}>
          Stop
        </button>
      </div>

      <div className="cockpit__legend">
        {SHORTCUTS.map((shortcut) => {
          const off = refusedShortcuts.includes(shortcut.action);
          return (
            <span
              key={shortcut.action}
              className={`cockpit__shortcut${off ? " cockpit__shortcut--off" : ""}`}
              title={
                off
                  ? `${shortcut.description} — not in force: another program holds this shortcut`
                  : shortcut.description
              }
            >
              <kbd>{platform.shortcutLabel(shortcut.action)}</kbd> {shortcutCaption(shortcut)}
              {off && <span className="cockpit__off"> (not in force)</span>}
            </span>
          );
        })}
        {zoomed && <span className="cockpit__zoomed">zoomed</span>}
      </div>
    </aside>
  );
}
