// Describe the meeting, ask the library server for a plan, and present it or make it the run of
// show. The scoring is the server's; this panel sends the context and shows the answer.
import { useEffect, useMemo, useRef, useState } from "react";
import type { BuyerContext, ManifestItem } from "@halvex/shared/domain";
import { formatClock } from "@halvex/shared/format";
import {
  AUDIENCE_FITS,
  BUDGET_BANDS,
  OBJECTIONS,
  PROJECT_STAGES,
  humanize,
  type Objection,
} from "@halvex/shared/vocab";
import { RUN_OF_SHOW_ARCS } from "@halvex/shared/domain";
import type { RunOfShowSuggestionSlot } from "../../api/client";
import { Thumb } from "../../components/Thumb";
import { selectFacetValues } from "../../state/queries";
import { usePresenter } from "../../state/store";
import { PreviewDialog, type PreviewNote } from "./PreviewDialog";
import { isReadyHere, presentStart, readyCount } from "./readiness";

const DEFAULT_MINUTES = 30;
const ADOPT_TITLE =
  "Make this the order you present in. It replaces whatever is in your run of show.";

/** The meeting length a typed value stores: as typed, except that nothing, 0 or no number is 30. */
export function minutesFromInput(text: string): number {
  if (text.trim() === "") return DEFAULT_MINUTES;
  const value = Number(text);
  return Number.isFinite(value) && value !== 0 ? value : DEFAULT_MINUTES;
}

function twoDigits(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

export interface GuidedPanelProps {
  context: BuyerContext;
  onContextChange: (context: BuyerContext) => void;
}

interface MenuSpec {
  key: "sector" | "audience" | "serviceLine" | "region" | "projectStage" | "budgetBand";
  any: string;
  values: readonly string[];
}

export function GuidedPanel({ context, onContextChange }: GuidedPanelProps) {
  const { state, suggest, clearSuggestion, present, syncNow, setPlan } = usePresenter();
  const [busy, setBusy] = useState(false);
  const [preview, setPreview] = useState<{ item: ManifestItem; note: PreviewNote } | null>(null);
  const [minutesDraft, setMinutesDraft] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const suggestion = state.suggestion;
  const queue = useMemo(() => suggestion?.slots.map((slot) => slot.itemId) ?? [], [suggestion]);
  const ready = readyCount(state, queue);
  const start = presentStart(state, queue);
  const catalogue = useMemo(() => {
    const index = new Map<string, ManifestItem>();
    for (const item of state.manifest?.items ?? []) index.set(item.itemId, item);
    return index;
  }, [state.manifest]);

  const menus: MenuSpec[] = [
    { key: "sector", any: "Any sector", values: selectFacetValues(state, "sectors") },
    { key: "audience", any: "Who is in the room", values: AUDIENCE_FITS },
    { key: "serviceLine", any: "Any service", values: selectFacetValues(state, "serviceLines") },
    { key: "region", any: "Any region", values: selectFacetValues(state, "regions") },
    { key: "projectStage", any: "Any project stage", values: PROJECT_STAGES },
    { key: "budgetBand", any: "Any budget", values: BUDGET_BANDS },
  ];

  const change = (patch: Partial<BuyerContext>) => onContextChange({ ...context, ...patch });

  const toggleObjection = (objection: Objection) => {
    const held = context.objections.includes(objection);
    change({
      objections: held
        ? context.objections.filter((o) => o !== objection)
        : [...context.objections, objection],
    });
  };

  const runSuggest = async () => {
    setBusy(true);
    try {
      await suggest(context);
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const openSlot = (slot: RunOfShowSuggestionSlot) => {
    const item = catalogue.get(slot.itemId);
    if (item) setPreview({ item, note: { arc: slot.arc, reason: slot.reason } });
  };

  return (
    <section className="guided" aria-labelledby="guided-heading">
      <div className="plan-head">
        <h2 id="guided-heading">Suggest a run of show</h2>
      </div>
      <p className="hint">Describe the meeting and get an ordered plan, with a reason per slot.</p>

      <div className="guided__controls">
        {menus.map((menu) => (
          <select
            key={menu.key}
            className="select"
            aria-label={menu.any}
            value={context[menu.key] ?? ""}
            onChange={(event) =>
              change({ [menu.key]: event.target.value === "" ? null : event.target.value })
            }
          >
            <option value="">{menu.any}</option>
            {menu.values.map((value) => (
              <option key={value} value={value}>
                {humanize(value)}
              </option>
            ))}
          </select>
        ))}
        <input
          className="input guided__minutes"
          type="number"
          min={5}
          max={480}
          title="Meeting length in minutes"
          aria-label="Meeting length in minutes"
          value={minutesDraft ?? String(context.meetingMinutes)}
          onChange={(event) => {
            setMinutesDraft(event.target.value);
            change({ meetingMinutes: minutesFromInput(event.target.value) });
          }}
          onBlur={() => setMinutesDraft(null)}
        />
      </div>

      <div className="guided__objections">
        <span className="field__label">Objections to defuse</span>
        {OBJECTIONS.map((objection) => {
          const on = context.objections.includes(objection);
          return (
            <button
              key={objection}
              type="button"
              className="chip--toggle"
              aria-pressed={on}
              onClick={() => toggleObjection(objection)}
            >
              {humanize(objection)}
            </button>
          );
        })}
      </div>

      <div className="guided__actions">
        <button
          type="button"
          className="btn"
          disabled={busy || state.manifest === null}
          onClick={() => void runSuggest()}
        >
          {busy ? "Scoring…" : "Suggest"}
        </button>
        {suggestion !== null && (
          <>
            <button type="button" className="btn btn--secondary" onClick={clearSuggestion}>
              Clear
            </button>
            <span className="hint mono">
              {`${suggestion.slots.length} slots · ${formatClock(suggestion.totalSeconds)} of ${formatClock(suggestion.targetSeconds)}`}
            </span>
          </>
        )}
      </div>

      {suggestion !== null && (
        <div className="guided__plan">
          {suggestion.notes.map((note, i) => (
            <p key={i} className="banner banner--info">
              {note}
            </p>
          ))}
          {ready < queue.length && (
            <div className="banner banner--info guided__arriving">
              <span>
                {`${queue.length - ready} of these are still arriving on this laptop. Everything published mirrors itself, so this usually clears on its own.`}
              </span>
              <button
                type="button"
                className="btn btn--secondary btn--tiny"
                onClick={() => void syncNow({ prefetchItemIds: queue })}
              >
                Fetch them now
              </button>
            </div>
          )}
          <ol className="guided__slots">
            {suggestion.slots.map((slot, index) => (
              <SuggestionSlotRow
                key={`${index}:${slot.itemId}`}
                slot={slot}
                index={index}
                item={catalogue.get(slot.itemId) ?? null}
                ready={isReadyHere(state, slot.itemId)}
                onOpen={() => openSlot(slot)}
              />
            ))}
          </ol>
          <div className="guided__foot">
            <button
              type="button"
              className="btn"
              disabled={start === null}
              title={start === null ? "Nothing in this plan is downloaded yet." : undefined}
              onClick={() => {
                if (start !== null) void present(queue, start);
              }}
            >
              Present this run of show
            </button>
            <button
              type="button"
              className="btn btn--secondary"
              title={ADOPT_TITLE}
              onClick={() => setPlan(queue)}
            >
              {state.planned.length > 0
                ? `Replace my run of show (${state.planned.length})`
                : "Use as my run of show"}
            </button>
          </div>
          {ready === 0 && <p className="hint">Nothing in this plan is downloaded yet.</p>}
        </div>
      )}
      {preview !== null && (
        <PreviewDialog item={preview.item} note={preview.note} onClose={() => setPreview(null)} />
      )}
    </section>
  );
}

interface SlotProps {
  slot: RunOfShowSuggestionSlot;
  index: number;
  item: ManifestItem | null;
  ready: boolean;
  onOpen: () => void;
}

function SuggestionSlotRow({ slot, index, item, ready, onOpen }: SlotProps) {
  const arcClass = (RUN_OF_SHOW_ARCS as readonly string[]).includes(slot.arc)
    ? ` arc--${slot.arc}`
    : "";
  const body = (
    <>
      <Thumb item={item} className="thumb--slot" />
      <span className="slot__pos mono">{twoDigits(index + 1)}</span>
      <span className="slot__body">
        <span className="slot__line">
          {slot.arc !== "" && <span className={`badge arc${arcClass}`}>{slot.arc}</span>}
          <span className="slot__title">{item?.title ?? slot.itemId}</span>
          {!ready && <span className="badge badge--muted">still arriving</span>}
        </span>
        {slot.reason !== "" && <span className="slot__reason">{slot.reason}</span>}
        {item?.tags.signals.showWhen && (
          <span className="slot__cue">Show when: {item.tags.signals.showWhen}</span>
        )}
      </span>
    </>
  );
  if (item === null) return <li className="slot">{body}</li>;
  return (
    <li
      className="slot slot--open"
      role="button"
      tabIndex={0}
      aria-label={`Look at ${item.title}`}
      onClick={onOpen}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " ") {
          event.preventDefault();
          onOpen();
        }
      }}
    >
      {body}
    </li>
  );
}
