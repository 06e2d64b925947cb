// A look at one item before it is shown: its cover, its facts and, from a suggestion, why it is
// there. Nothing here plays, pages or presents.
import { useId } from "react";
import type { ManifestItem } from "@halvex/shared/domain";
import { formatBytes, formatDurationMs } from "@halvex/shared/format";
import { humanize } from "@halvex/shared/vocab";
import { Modal } from "../../components/Modal";
import { thumbnailKey } from "../../lib/thumbnails";
import { usePresenter } from "../../state/store";
import { isReadyHere } from "./readiness";

export interface PreviewNote {
  arc?: string;
  reason?: string;
}

export interface PreviewDialogProps {
  item: ManifestItem;
  note?: PreviewNote;
  onClose: () => void;
  /** The control that opened it, which takes the focus back. */
  opener?: HTMLElement | null;
}

/** The facts line: version, pages or running time, size. */
export function previewFacts(item: ManifestItem): string {
  const facts = [`v${item.versionNo}`];
  if (item.kind === "deck") {
    const artifact = item.artifacts.find((a) => a.id === item.presentationArtifactId);
    const pages = artifact?.pageCount;
    if (typeof pages === "number" && pages > 0) facts.push(`${pages} pages`);
  } else if (item.runtimeMs > 0) {
    facts.push(formatDurationMs(item.runtimeMs));
  }
  facts.push(formatBytes(item.payloadBytes));
  return facts.join(" · ");
}

export function PreviewDialog({ item, note, onClose, opener }: PreviewDialogProps) {
  const { state } = usePresenter();
  const titleId = useId();
  const cover = state.thumbnails[thumbnailKey(item)];
  const label = note?.arc ? `Slot ${note.arc}` : humanize(item.kind);
  const showWhen = item.tags.signals.showWhen;

  return (
    <Modal
      labelledBy={titleId}
      onClose={onClose}
      opener={opener}
      className="dialog--preview"
      backdropClassName="dialog-backdrop--top"
    >
      <div className="preview__cover">
        {cover ? (
          <img src={cover} alt="" />
        ) : (
          <span className="card-placeholder hatched">
            <span className="card-placeholder__kind">{item.kind.toUpperCase()}</span>
            <span className="card-placeholder__note">No cover yet</span>
          </span>
        )}
      </div>
      <header className="dialog__head">
        <p className="caption">{label}</p>
        <h2 id={titleId}>{item.title}</h2>
        <p className="hint mono">{previewFacts(item)}</p>
      </header>
      {showWhen && <p className="preview__cue">Show when: {showWhen}</p>}
      {note?.reason && <p className="preview__reason">{note.reason}</p>}
      <footer className="dialog__actions preview__foot">
        <span className="hint">
          {isReadyHere(state, item.itemId)
            ? "On this laptop, ready to present."
            : "Still arriving on this laptop."}
        </span>
        <button type="button" className="btn btn--secondary" onClick={onClose}>
          Close
        </button>
      </footer>
    </Modal>
  );
}
