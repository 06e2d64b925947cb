// Creates an item by name; the first upload decides what kind of item it is.
import { useEffect, useRef, useState } from "react";
import { studioApi } from "../../api/studio";
import { Modal } from "../../components/Modal";
import { failureText } from "../../lib/failureText";
import { usePresenter } from "../../state/store";

export function NewItemDialog({
  onClose,
  onCreated,
}: {
  onClose: () => void;
  onCreated: (id: string) => void;
}) {
  const { api } = usePresenter();
  const [title, setTitle] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);
  const fieldRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    fieldRef.current?.focus();
  }, []);

  const submit = async () => {
    const name = title.trim();
    if (name === "" || running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      const created = await studioApi.createItem(api, {
        title: name,
        kind: "video",
        summary: null,
        clientName: null,
      });
      onCreated(created.id);
    } catch (failure) {
      setError(failureText(failure, "Could not create that item"));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  return (
    <Modal labelledBy="new-item-heading" onClose={onClose}>
      <header className="dialog__head">
        <p className="caption">New item</p>
        <h2 id="new-item-heading">What is it called?</h2>
        <p className="hint">
          The name is the only thing that has to exist now. The file decides whether it is a video,
          an image or a deck when you upload it, and the rest is in the editor this opens next.
        </p>
      </header>
      {error !== null && <div className="banner banner--error">{error}</div>}
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <label className="field">
          <span className="field__label">Name</span>
          <input
            ref={fieldRef}
            value={title}
            placeholder="e.g. Corvale Twin Towers walkthrough"
            autoComplete="off"
            disabled={busy}
            onChange={(event) => setTitle(event.target.value)}
          />
        </label>
        <footer className="dialog__foot">
          <p className="hint">Named now, described later.</p>
          <div className="dialog__actions">
            <button type="button" className="btn btn--ghost" disabled={busy} onClick={onClose}>
              Cancel
            </button>
            <button type="submit" className="btn" disabled={busy || title.trim() === ""}>
              {busy ? "Creating…" : "Create and open"}
            </button>
          </div>
        </footer>
      </form>
    </Modal>
  );
}
