// The one screen between an account on an administrator's password and the portfolio.
import { useState, type FormEvent } from "react";
import { passwordRefusal } from "@halvex/shared/password";
import { PasswordInput } from "../components/PasswordInput";
import { characters, matchHint, PasswordRules } from "../components/PasswordRules";
import { Wordmark } from "../components/Wordmark";
import { usePresenter } from "../state/store";

const HINT_TAIL =
  "an administrator set the password you signed in with, so somebody else knows it. Pick one only you know — the rest of the app stays closed until you do.";

export function firstPasswordMismatch(newLength: number, repeatLength: number): string {
  return `The two new passwords do not match — ${newLength} ${characters(newLength)} in the new one, ${repeatLength} in the repeat`;
}

export function FirstPasswordScreen() {
  const { state, changePassword, signOut } = usePresenter();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [again, setAgain] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const owner = { email: state.user?.email ?? null, name: state.user?.name ?? null };
  const name = state.user?.name ?? "";

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    if (current === "") return setError("Enter the password you just signed in with");
    const refusal = passwordRefusal(next, owner);
    if (refusal !== null) return setError(refusal);
    if (next !== again) return setError(firstPasswordMismatch(next.length, again.length));
    setBusy(true);
    setError(null);
    try {
      await changePassword({ currentPassword: current, newPassword: next });
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : "Could not change your password");
      setBusy(false);
    }
  };

  return (
    <main className="auth-screen">
      <section className="auth-panel">
        <header className="panel-head">
          <Wordmark />
          <p className="caption">Choose your password</p>
        </header>
        <p className="hint">
          {name
            ? `${name}, ${HINT_TAIL}`
            : `${HINT_TAIL.charAt(0).toUpperCase()}${HINT_TAIL.slice(1)}`}
        </p>
        {error !== null && <div className="banner banner--error">{error}</div>}
        <form className="auth-form" onSubmit={(event) => void submit(event)}>
          <div className="field">
            <label className="field__label" htmlFor="first-password-current">
              The password you just used
            </label>
            <PasswordInput
              id="first-password-current"
              value={current}
              onChange={setCurrent}
              autoComplete="current-password"
              disabled={busy}
              autoFocus
            />
          </div>
          <div className="field">
            <label className="field__label" htmlFor="first-password-new">
              Your new password
            </label>
            <PasswordInput
              id="first-password-new"
              value={next}
              onChange={setNext}
              autoComplete="new-password"
              disabled={busy}
            />
            <PasswordRules value={next} owner={owner} />
          </div>
          <div className="field">
            <label className="field__label" htmlFor="first-password-again">
              Your new password again
            </label>
            <PasswordInput
              id="first-password-again"
              value={again}
              onChange={setAgain}
              autoComplete="new-password"
              disabled={busy}
            />
            <p className="field__hint">{matchHint(again, next)}</p>
          </div>
          <button type="submit" className="btn btn--block" disabled={busy}>
            {busy ? "Saving…" : "Save and continue"}
          </button>
        </form>
        <button
          type="button"
          className="btn btn--ghost btn--block"
          disabled={busy}
          onClick={() => void signOut()}
        >
          Sign in as somebody else
        </button>
      </section>
    </main>
  );
}
