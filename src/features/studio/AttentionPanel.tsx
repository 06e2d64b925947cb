// The board of what needs attention: read whole from the server, never patched locally.
import { useState } from "react";
import { formatDurationMs, formatRelative } from "@halvex/shared/format";
import { studioApi } from "../../api/studio";
import { Icon } from "../../components/Icon";
import { usePresenter } from "../../state/store";
import {
  boardRows,
  boardStats,
  failedUploadsBanner,
  hiddenRows,
  INITIAL_ROWS,
  nextReveal,
  visibleRows,
  type BoardRow,
} from "../../studio/board";
import { ItemEditor } from "./ItemEditor";
import { JudgeDialog } from "./JudgeDialog";
import { useLoad } from "./useLoad";

export function AttentionPanel() {
  const { state, syncNow } = usePresenter();
  const { data, error, busy, reload } = useLoad(studioApi.board, "Could not load the board");
  const [judging, setJudging] = useState<{ id: string; title: string; kind: string } | null>(null);
  const [openItemId, setOpenItemId] = useState<string | null>(null);

  if (error !== null) {
    return (
      <section className="studio-panel">
        <div className="banner banner--error">{error}</div>
      </section>
    );
  }
  if (data === null) {
    return busy ? <p className="studio-panel hint">Reading the catalogue…</p> : null;
  }
  if (openItemId !== null) {
    return (
      <ItemEditor
        itemId={openItemId}
        backLabel="Back to needs attention"
        onClose={() => {
          setOpenItemId(null);
          void reload();
        }}
      />
    );
  }

  const rows = boardRows(data);
  const open = (row: BoardRow) => row.itemId !== null && setOpenItemId(row.itemId);
  const banner = failedUploadsBanner(data.processing.failed);
  return (
    <section className="studio-panel">
      <header className="page-head">
        <div>
          <h1>Needs attention</h1>
          <p className="hint">
            What reps can see right now, what is waiting on somebody’s judgement, and what still has
            to be converted before it is usable.
          </p>
        </div>
        <div className="page-head__actions">
          <button type="button" className="btn btn--secondary" onClick={() => void syncNow()}>
            <Icon name="sync" size={18} /> Sync this laptop
          </button>
          <button type="button" className="btn" disabled={busy} onClick={() => void reload()}>
            {busy ? "Refreshing…" : "Refresh"}
          </button>
        </div>
      </header>
      {banner !== null && <div className="banner banner--error">{banner}</div>}
      <div className="board-grid">
        {boardStats(data).map((stat) => (
          <Stat
            key={stat.label}
            label={stat.label}
            value={stat.value}
            note={stat.note}
            tone={stat.warn ? "warn" : undefined}
          />
        ))}
      </div>
      <div className="board-grid">
        <ListCard
          title="Waiting on judgement"
          hint="Published, but nobody has said how it lands. Guided mode cannot use these. Open one to judge it here."
          empty="Every published item has been judged. This is the good state."
          rows={rows.judging}
          action="Judge"
          onRow={(row) =>
            row.itemId !== null && setJudging({ id: row.itemId, title: row.label, kind: row.meta })
          }
        />
        <ListCard
          title="Live but unplayable"
          hint="Live to reps, but with no file attached — so it never reaches them at all. Open one to upload it."
          empty="Every published item has something playable attached."
          rows={rows.unplayable}
          action="Open"
          onRow={open}
        />
        <ListCard
          title="Still converting"
          hint="The master is here and a rep cannot get the file they play yet. This is the only thing the number above counts."
          empty="Nothing is waiting on the worker. Every master has the file reps play."
          rows={rows.converting}
          action="Open"
          onRow={open}
        />
        {rows.pending.length > 0 && (
          <ListCard
            title="Uploads that never finished"
            hint="Started, never committed — so there are no playable bytes and nothing to convert. These are not counted as converting."
            empty="Every upload that was started landed."
            rows={rows.pending}
            action="Open"
            onRow={open}
          />
        )}
        <ListCard
          title="Conversion problems"
          hint="A missing derivative is not a broken asset — it still presents. A failed upload is a broken asset."
          empty="Nothing failed. Every upload was converted."
          rows={rows.problems}
          action="Open"
          onRow={open}
        />
        <article className="card board-card">
          <h2>What reps actually watch</h2>
          <p className="hint">
            The first real evidence about which work is worth keeping. It beats any internal
            opinion, including ours.
          </p>
          {data.mostShown.length === 0 ? (
            <p className="hint">
              No presentations recorded yet. This fills in as reps present from this app.
            </p>
          ) : (
            <table className="board-table">
              <tbody>
                {data.mostShown.map((entry, index) => (
                  <tr key={`${index}:${entry.itemId}`}>
                    <td>{entry.title}</td>
                    <td>{entry.shows}×</td>
                    <td>{formatDurationMs(entry.avgDwellMs)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </article>
      </div>
      <p className="hint board-foot">
        Catalogue revision {data.revision} · last published {formatRelative(data.lastPublishAt)} ·
        signed in as {state.user?.email ?? ""}
      </p>
      {judging !== null && (
        <JudgeDialog
          itemId={judging.id}
          title={judging.title}
          kind={judging.kind}
          onClose={() => setJudging(null)}
          onJudged={() => void reload()}
        />
      )}
    </section>
  );
}

export function Stat(props: { label: string; value: number; note: string; tone?: "warn" }) {
  const warn = props.tone === "warn" && props.value > 0;
  return (
    <article className="card board-stat">
      <p className="caption">{props.label}</p>
      <p className={`board-stat__value${warn ? " board-stat__value--warn" : ""}`}>{props.value}</p>
      <p className="hint">{props.note}</p>
    </article>
  );
}

export function ListCard(props: {
  title: string;
  hint: string;
  empty: string;
  rows: BoardRow[];
  onRow?: (row: BoardRow) => void;
  action?: string;
}) {
  const [revealed, setRevealed] = useState(INITIAL_ROWS);
  const total = props.rows.length;
  const hidden = hiddenRows(total, revealed);
  const more = nextReveal(total, revealed);
  return (
    <article className="card board-card" aria-label={props.title}>
      <h2>
        {props.title} {total > 0 && <span className="badge badge--warn">{total}</span>}
      </h2>
      <p className="hint">{props.hint}</p>
      {total === 0 ? (
        <p className="hint">{props.empty}</p>
      ) : (
        <ul className="board-rows">
          {props.rows.slice(0, visibleRows(total, revealed)).map((row) => {
            // A row with nothing to open is shown, never offered as a control.
            const pressable = props.onRow !== undefined && row.itemId !== null;
            // The whole row takes a press; the label's button is how the keyboard reaches it, and
            // its own click rises to the row, so one press acts once.
            return (
              <li
                key={row.key}
                className={`board-row${pressable ? " board-row--pressable" : ""}`}
                onClick={pressable ? () => props.onRow!(row) : undefined}
              >
                <div className="board-row__text">
                  {pressable ? (
                    <button type="button" className="board-row__label">
                      {row.label}
                    </button>
                  ) : (
                    <span className="board-row__label">{row.label}</span>
                  )}
                  <span className="board-row__meta">{row.meta}</span>
                </div>
                {pressable && props.action && (
                  <span className="badge" aria-hidden="true">
                    {props.action}
                  </span>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {hidden > 0 && (
        <p className="board-more">
          <button
            type="button"
            className="btn btn--ghost"
            onClick={() => setRevealed(visibleRows(total, revealed) + more)}
          >
            See {more} more
          </button>{" "}
          <span className="hint">{hidden} still hidden</span>
        </p>
      )}
    </article>
  );
}
