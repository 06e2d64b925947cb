// One facet's adder: a dashed "+ Add" chip that opens into a field, "Add" and "Cancel".
import { useEffect, useRef, useState } from "react";
import { FACET_LABELS, type FacetKey } from "@halvex/shared/vocab";
import { Icon } from "../../components/Icon";
import { usePresenter } from "../../state/store";

export function FacetAdder({ facet }: { facet: FacetKey }) {
  const { addFacetValue } = usePresenter();
  const [open, setOpen] = useState(false);
  const [value, setValue] = useState("");
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const label = FACET_LABELS[facet];
  const lower = label.toLowerCase();

  useEffect(() => {
    if (open) field.current?.focus();
  }, [open]);

  const close = () => {
    setOpen(false);
    setValue("");
  };

  const submit = async () => {
    const typed = value.trim();
    if (typed === "" || busy) return;
    setBusy(true);
    try {
      await addFacetValue(facet, typed);
    } finally {
      setBusy(false);
      close();
    }
  };

  if (!open) {
    return (
      <button
        type="button"
        className="chip chip--dashed"
        title={`Add a ${lower}`}
        onClick={() => setOpen(true)}
      >
        <Icon name="plus" size={16} />
        Add
      </button>
    );
  }
  return (
    <span className="facet-adder">
      <input
        ref={field}
        type="text"
        value={value}
        placeholder={label}
        aria-label={`New ${lower}`}
        disabled={busy}
        onChange={(event) => setValue(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            void submit();
          } else if (event.key === "Escape") {
            event.preventDefault();
            close();
          }
        }}
      />
      <button
        type="button"
        className="btn btn--tiny"
        disabled={busy || value.trim() === ""}
        onClick={() => void submit()}
      >
        {busy ? "…" : "Add"}
      </button>
      <button type="button" className="btn btn--tiny btn--ghost" onClick={close}>
        Cancel
      </button>
    </span>
  );
}
