// The one screen between an account on an administrator's password and the portfolio.
import { characters } from "../components/PasswordRules";
import { Wordmark } from "../components/Wordmark";
import { failureText } from "../lib/failureText";
import { usePresenter } from "../state/store";
import {
  PasswordChangeFields,
  usePasswordChangeForm,
  type PasswordChangeWords,
  type PasswordFieldNames,
} from "./passwordChangeForm";

const HINT_TAIL =
  "an administrator set the password you signed in with, so somebody else knows it. Pick one only you know — the rest of the app stays closed until you do.";

export function firstPasswordMismatch(newLength: number, repeatLength: number): string {
  return `The two new passwords do not match — ${newLength} ${characters(newLength)} in the new one, ${repeatLength} in the repeat`;
}

const WORDS: PasswordChangeWords = {
  emptyCurrent: "Enter the password you just signed in with",
  mismatch: firstPasswordMismatch,
  // Any error object's message, the web view's own for a connection failure included.
  failureText: (failure) => failureText(failure, "Could not change your password"),
};

const FIELDS: PasswordFieldNames = {
  current: { id: "first-password-current", label: "The password you just used" },
  next: { id: "first-password-new", label: "Your new password" },
  again: { id: "first-password-again", label: "Your new password again" },
};

export function FirstPasswordScreen() {
  const { state, signOut } = usePresenter();
  const form = usePasswordChangeForm(WORDS);
  const { busy, error } = form;
  const name = state.user?.name ?? "";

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
        <form className="auth-form" onSubmit={(event) => void form.submit(event)}>
          <PasswordChangeFields form={form} labels={FIELDS} autoFocus />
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
