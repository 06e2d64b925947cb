import { useEffect, useState } from "react";
import { humanize } from "@halvex/shared/vocab";
import { studioApi, type StudioItemDetail } from "../../api/studio";
import { Modal } from "../../components/Modal";
import { usePresenter } from "../../state/store";
import { failureText } from "../../lib/failureText";

const SCORES = [
  { key: "crowdPleaser", label: "Crowd pleaser" },
  { key: "dealCloser", label: "Deal closer" },
] as const;
type ScoreKey = (typeof SCORES)[number]["key"];

export function JudgeDialog(props: {
  itemId: string;
  title: string;
  kind: string;
  onClose: () => void;
  onJudged: () => void;
}) {
  const { api, refreshCatalogue } = usePresenter();
  const [item, setItem] = useState<StudioItemDetail | null>(null);
  const [scores, setScores] = useState<Record<ScoreKey, number | null>>({
    crowdPleaser: null,
    dealCloser: null,
  });
  const [changed, setChanged] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let open = true;
    studioApi.item(api, props.itemId).then(
      (read) => {
        if (!open) return;
        setItem(read);
        setScores({
          crowdPleaser: read.tags.signals.crowdPleaser ?? null,
          dealCloser: read.tags.signals.dealCloser ?? null,
        });
      },
      (failure) => open && setError(failureText(failure, "Could not load that item")),
    );
    return () => {
      open = false;
    };
  }, [api, props.itemId]);

  const press = (key: ScoreKey, value: number) => {
    setScores((held) => ({ ...held, [key]: held[key] === value ? null : value }));
    setChanged(true);
  };

  const save = async () => {
    if (!item || busy) return;
    setBusy(true);
    try {
      await studioApi.saveItem(api, item.id, {
        tags: { ...item.tags, signals: { ...item.tags.signals, ...scores } },
      });
      void refreshCatalogue();
      props.onJudged();
      props.onClose();
    } catch (failure) {
      setError(failureText(failure, "Could not save"));
    }
    setBusy(false);
  };

  const summary = item?.summary ? ` · ${item.summary}` : "";
  return (
    <Modal label="Judge this item" onClose={props.onClose}>
      <header className="dialog__head">
        <p className="caption">Judge this item</p>
        <h2>{item?.title ?? props.title}</h2>
        <p className="hint">
          {humanize(item?.kind ?? props.kind)}
          {summary}
        </p>
      </header>
      {error !== null && <div className="banner banner--error">{error}</div>}
      <p className="hint">
        One score is enough to take it off the list. Guided mode needs an opinion about how it
        lands, not a form.
      </p>
      {SCORES.map(({ key, label }) => (
        <div className="judge-row" key={key} role="group" aria-label={label}>
          <span className="field__label">{label}</span>
          <div className="chips">
            {[1, 2, 3, 4, 5].map((n) => (
              <button
                key={n}
                type="button"
                className={`chip${scores[key] === n ? " chip--active" : ""}`}
                aria-pressed={scores[key] === n}
                disabled={!item || busy}
                onClick={() => press(key, n)}
              >
                {n}
              </button>
            ))}
          </div>
          <span className="hint">{scores[key] === null ? "not judged" : `${scores[key]} / 5`}</span>
        </div>
      ))}
      <footer className="dialog__foot">
        <p className="hint">
          {item ? "Pressing a score again clears it back to unjudged." : "Loading…"}
        </p>
        <div className="dialog__actions">
          <button type="button" className="btn btn--ghost" disabled={busy} onClick={props.onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="btn"
            disabled={busy || !item || !changed}
            onClick={() => void save()}
          >
            {/* A save closes the dialog, so nothing is ever shown here as saved. */}
            {busy ? "Saving…" : "Save judgement"}
          </button>
        </div>
      </footer>
    </Modal>
  );
}
