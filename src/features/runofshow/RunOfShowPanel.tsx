// The representative's own run of show: reordered by dragging a row or with its grip's keys,
// looked at in a preview, timed, and presented from the top or from any row. The order here is
// the order of the cockpit's queue.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ManifestItem } from "@halvex/shared/domain";
import { formatClock, formatDurationMs } from "@halvex/shared/format";
import { humanize } from "@halvex/shared/vocab";
import { Icon } from "../../components/Icon";
import { Thumb } from "../../components/Thumb";
import { secondsFor, selectPlannedItems } from "../../state/queries";
import { usePresenter } from "../../state/store";
import { PreviewDialog } from "./PreviewDialog";
import { isReadyHere, presentStart } from "./readiness";
import {
  DRAG_THRESHOLD_PX,
  dropPositionAt,
  gripKeyTarget,
  isGripKey,
  landingIndex,
  storedTarget,
} from "./reorder";

const ESTIMATE_TITLE =
  "Roughly how long this runs. A deck counts as thirty seconds a page and a still as a minute, because that is how long they take to show.";
const NOTHING_READY = "Nothing in this queue is on this laptop yet.";

interface Carried {
  itemId: string;
  from: number;
  pointerId: number;
}

function twoDigits(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

export function RunOfShowPanel() {
  const { state, present, moveInPlanTo, removeFromPlan, clearPlan } = usePresenter();
  const rows = useMemo(() => selectPlannedItems(state), [state]);
  const ids = useMemo(() => rows.map((item) => item.itemId), [rows]);
  const estimate = useMemo(() => secondsFor(state, ids), [state, ids]);
  const start = presentStart(state, ids);

  const [carried, setCarried] = useState<Carried | null>(null);
  const [drop, setDrop] = useState<number | null>(null);
  const [moved, setMoved] = useState(false);
  // The row's open button takes the focus back: a press on a row does not focus it.
  const [preview, setPreview] = useState<{ itemId: string; opener: HTMLElement | null } | null>(
    null,
  );
  const press = useRef({ x: 0, y: 0, moved: false, suppressNextOpen: false });
  const rowRefs = useRef(new Map<string, HTMLLIElement>());
  const gripRefs = useRef(new Map<string, HTMLButtonElement>());

  // Moves read the run of show as it stands when the gesture ends, not as it was rendered.
  const latest = useRef({ planned: state.planned, ids });
  latest.current = { planned: state.planned, ids };

  const moveRow = useCallback(
    (itemId: string, target: number) => {
      const { planned, ids: shown } = latest.current;
      if (shown.indexOf(itemId) === target) return;
      moveInPlanTo(itemId, storedTarget(planned, shown, itemId, target));
    },
    [moveInPlanTo],
  );

  const endDrag = useCallback(() => {
    setCarried(null);
    setDrop(null);
    setMoved(false);
  }, []);

  useEffect(() => {
    if (carried === null) return;
    const dropAt = (y: number) => {
      const middles = latest.current.ids.map((id) => {
        const rect = rowRefs.current.get(id)?.getBoundingClientRect();
        return rect ? rect.top + rect.height / 2 : Number.POSITIVE_INFINITY;
      });
      return dropPositionAt(y, middles);
    };
    let dropNow: number | null = carried.from;
    const onMove = (event: PointerEvent) => {
      if (event.pointerId !== carried.pointerId) return;
      const p = press.current;
      if (
        !p.moved &&
        (Math.abs(event.clientX - p.x) > DRAG_THRESHOLD_PX ||
          Math.abs(event.clientY - p.y) > DRAG_THRESHOLD_PX)
      ) {
        p.moved = true;
        setMoved(true);
      }
      dropNow = dropAt(event.clientY);
      setDrop(dropNow);
    };
    const onRelease = (event: PointerEvent) => {
      if (event.pointerId !== carried.pointerId) return;
      if (dropNow !== null) moveRow(carried.itemId, landingIndex(carried.from, dropNow));
      press.current.suppressNextOpen = press.current.moved;
      endDrag();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      press.current.suppressNextOpen = true;
      endDrag();
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onRelease);
    window.addEventListener("pointercancel", onRelease);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onRelease);
      window.removeEventListener("pointercancel", onRelease);
      window.removeEventListener("keydown", onKey);
    };
  }, [carried, moveRow, endDrag]);

  const onRowPointerDown = (event: React.PointerEvent<HTMLLIElement>, itemId: string) => {
    const p = press.current;
    p.suppressNextOpen = false;
    p.moved = false;
    p.x = event.clientX;
    p.y = event.clientY;
    if (event.button !== 0) return;
    const target = event.target as Element;
    const control = target.closest("button, a, input, select, textarea");
    if (control !== null && !control.hasAttribute("data-drag-surface")) return;
    const from = latest.current.ids.indexOf(itemId);
    if (from === -1) return;
    event.preventDefault();
    if (control !== null && control.hasAttribute("data-grip")) {
      (control as HTMLButtonElement).focus();
    }
    setDrop(from);
    setMoved(false);
    setCarried({ itemId, from, pointerId: event.pointerId });
  };

  const onRowClick = (event: React.MouseEvent<HTMLLIElement>, itemId: string) => {
    const control = (event.target as Element).closest("button, a, input, select, textarea");
    if (control !== null && !control.hasAttribute("data-opens-preview")) return;
    // A key press on the open button always opens; a pointer press only when it did not travel.
    if (press.current.suppressNextOpen && event.detail !== 0) {
      press.current.suppressNextOpen = false;
      return;
    }
    press.current.suppressNextOpen = false;
    const opener = event.currentTarget.querySelector<HTMLElement>("[data-opens-preview]");
    setPreview({ itemId, opener });
  };

  const onGripKey = (event: React.KeyboardEvent<HTMLButtonElement>, itemId: string) => {
    if (!isGripKey(event.key)) return;
    event.preventDefault();
    const shown = latest.current.ids;
    const target = gripKeyTarget(event.key, shown.indexOf(itemId), shown.length);
    if (target === null) return;
    moveRow(itemId, target);
    // A held key keeps moving the same row.
    requestAnimationFrame(() => gripRefs.current.get(itemId)?.focus());
  };

  const previewItem =
    preview === null ? null : (rows.find((r) => r.itemId === preview.itemId) ?? null);
  const firstNotReady = start !== null && start > 0;

  return (
    <section className="run-of-show" aria-labelledby="run-of-show-heading">
      <div className="plan-head">
        <h2 id="run-of-show-heading">Your run of show</h2>
        {rows.length > 0 && (
          <span className="mono faint" title={ESTIMATE_TITLE}>
            {`≈ ${formatClock(estimate)} · ${rows.length} ${rows.length === 1 ? "item" : "items"}`}
          </span>
        )}
      </div>
      <p className="hint">
        What you are going to show, in the order you are going to show it. Drag a row to move it, or
        focus its grip and use the arrow keys. Clicking a row shows what it is. Presenting from here
        uses this order, and it is kept on this laptop until you change it.
      </p>
      {rows.length === 0 ? (
        <p className="run-of-show__empty">
          {"Nothing queued yet. Add things as you browse — the "}
          <span className="run-of-show__plus" role="img" aria-label="plus">
            <Icon name="plus" size={16} />
          </span>
          {
            " on any card, or a whole filtered view at once from the chip row — and they land here in the order you added them. Or describe the meeting below and use the plan it suggests as a starting point."
          }
        </p>
      ) : (
        <>
          <ol
            className={`run-of-show__list${carried !== null ? " run-of-show__list--dragging" : ""}`}
          >
            {rows.map((item, index) => (
              <RunOfShowRow
                key={item.itemId}
                item={item}
                index={index}
                total={rows.length}
                ready={isReadyHere(state, item.itemId)}
                carried={carried?.itemId === item.itemId}
                dropBefore={carried !== null && moved && drop === index}
                dropAfter={
                  carried !== null && moved && drop === rows.length && index === rows.length - 1
                }
                rowRef={(el) => {
                  if (el) rowRefs.current.set(item.itemId, el);
                  else rowRefs.current.delete(item.itemId);
                }}
                gripRef={(el) => {
                  if (el) gripRefs.current.set(item.itemId, el);
                  else gripRefs.current.delete(item.itemId);
                }}
                onPointerDown={(event) => onRowPointerDown(event, item.itemId)}
                onClick={(event) => onRowClick(event, item.itemId)}
                onGripKey={(event) => onGripKey(event, item.itemId)}
                onPresent={() => void present(ids, index)}
                onRemove={() => removeFromPlan(item.itemId)}
              />
            ))}
          </ol>
          <div className="run-of-show__foot">
            <button
              type="button"
              className="btn"
              disabled={start === null}
              title={
                start === null
                  ? NOTHING_READY
                  : firstNotReady
                    ? `Starts at “${rows[start]!.title}”, the first one on this laptop`
                    : undefined
              }
              onClick={() => {
                if (start !== null) void present(ids, start);
              }}
            >
              <Icon name="play" size={18} />
              Present this run of show
            </button>
            <button type="button" className="btn btn--secondary" onClick={clearPlan}>
              Clear
            </button>
            {start === null && <span className="hint">{NOTHING_READY}</span>}
          </div>
        </>
      )}
      {previewItem !== null && (
        <PreviewDialog
          item={previewItem}
          opener={preview?.opener}
          onClose={() => setPreview(null)}
        />
      )}
    </section>
  );
}

interface RowProps {
  item: ManifestItem;
  index: number;
  total: number;
  ready: boolean;
  carried: boolean;
  dropBefore: boolean;
  dropAfter: boolean;
  rowRef: (el: HTMLLIElement | null) => void;
  gripRef: (el: HTMLButtonElement | null) => void;
  onPointerDown: (event: React.PointerEvent<HTMLLIElement>) => void;
  onClick: (event: React.MouseEvent<HTMLLIElement>) => void;
  onGripKey: (event: React.KeyboardEvent<HTMLButtonElement>) => void;
  onPresent: () => void;
  onRemove: () => void;
}

function RunOfShowRow(props: RowProps) {
  const { item, index, total, ready } = props;
  const classes = [
    "ros-row",
    props.carried ? "ros-row--carried" : "",
    props.dropBefore ? "ros-row--drop-before" : "",
    props.dropAfter ? "ros-row--drop-after" : "",
  ]
    .filter(Boolean)
    .join(" ");
  const meta = `${humanize(item.kind)} · ${formatDurationMs(item.runtimeMs)}${
    ready ? "" : " · still arriving on this laptop"
  }`;
  return (
    <li
      ref={props.rowRef}
      className={classes}
      data-item-id={item.itemId}
      onPointerDown={props.onPointerDown}
      onClick={props.onClick}
    >
      <button
        ref={props.gripRef}
        type="button"
        className="ros-row__grip"
        data-drag-surface=""
        data-grip=""
        title="Drag to change the order, or use the arrow keys"
        aria-label={`Reorder ${item.title}, position ${index + 1} of ${total}. Drag it, or press the up and down arrow keys.`}
        onKeyDown={props.onGripKey}
      >
        <Icon name="grip" size={16} />
      </button>
      <Thumb item={item} />
      <span className="ros-row__pos mono">{twoDigits(index + 1)}</span>
      <button
        type="button"
        className="ros-row__open"
        data-drag-surface=""
        data-opens-preview=""
        title={`Look at ${item.title}`}
      >
        <span className="ros-row__title">{item.title}</span>
        <span className="ros-row__meta">{meta}</span>
      </button>
      <button
        type="button"
        className="btn btn--ghost btn--tiny ros-row__action"
        disabled={!ready}
        title={ready ? "Start presenting from here" : "Still arriving on this laptop"}
        aria-label={`Present from ${item.title}`}
        onClick={props.onPresent}
      >
        <Icon name="play" size={16} />
      </button>
      <button
        type="button"
        className="btn btn--ghost btn--tiny ros-row__action"
        title="Take out of the run of show"
        aria-label={`Remove ${item.title}`}
        onClick={props.onRemove}
      >
        <Icon name="close" size={16} />
      </button>
    </li>
  );
}
