// What the first-password screen and the change-password dialog share: three fields, the checks in
// their fixed order, and one banner sentence. Their words and how they read a failure differ.
import { useState, type FormEvent, type RefObject } from "react";
import { passwordRefusal } from "@halvex/shared/password";
import { PasswordInput } from "../components/PasswordInput";
import { matchHint, PasswordRules } from "../components/PasswordRules";
import { usePresenter } from "../state/store";

export interface PasswordChangeWords {
  emptyCurrent: string;
  mismatch: (newLength: number, repeatLength: number) => string;
  failureText: (failure: unknown) => string;
}

export function usePasswordChangeForm(words: PasswordChangeWords, onChanged?: () => void) {
  const { state, changePassword } = usePresenter();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [again, setAgain] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const owner = { email: state.user?.email ?? null, name: state.user?.name ?? null };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    if (current === "") return setError(words.emptyCurrent);
    const refusal = passwordRefusal(next, owner);
    if (refusal !== null) return setError(refusal);
    if (next !== again) return setError(words.mismatch(next.length, again.length));
    setBusy(true);
    setError(null);
    try {
      await changePassword({ currentPassword: current, newPassword: next });
      onChanged?.();
    } catch (failure) {
      setError(words.failureText(failure));
      setBusy(false);
    }
  };

  return { current, setCurrent, next, setNext, again, setAgain, busy, error, owner, submit };
}

type Form = ReturnType<typeof usePasswordChangeForm>;

interface FieldName {
  id: string;
  label: string;
}

export interface PasswordFieldNames {
  current: FieldName;
  next: FieldName;
  again: FieldName;
}

export function PasswordChangeFields({
  form,
  labels,
  currentRef,
  autoFocus,
}: {
  form: Form;
  labels: PasswordFieldNames;
  currentRef?: RefObject<HTMLInputElement | null>;
  autoFocus?: boolean;
}) {
  return (
    <>
      <div className="field">
        <label className="field__label" htmlFor={labels.current.id}>
          {labels.current.label}
        </label>
        <PasswordInput
          id={labels.current.id}
          value={form.current}
          onChange={form.setCurrent}
          autoComplete="current-password"
          disabled={form.busy}
          {...(currentRef ? { inputRef: currentRef } : {})}
          {...(autoFocus ? { autoFocus: true } : {})}
        />
      </div>
      <div className="field">
        <label className="field__label" htmlFor={labels.next.id}>
          {labels.next.label}
        </label>
        <PasswordInput
          id={labels.next.id}
          value={form.next}
          onChange={form.setNext}
          autoComplete="new-password"
          disabled={form.busy}
        />
        <PasswordRules value={form.next} owner={form.owner} />
      </div>
      <div className="field">
        <label className="field__label" htmlFor={labels.again.id}>
          {labels.again.label}
        </label>
        <PasswordInput
          id={labels.again.id}
          value={form.again}
          onChange={form.setAgain}
          autoComplete="new-password"
          disabled={form.busy}
        />
        <p className="field__hint">{matchHint(form.again, form.next)}</p>
      </div>
    </>
  );
}
