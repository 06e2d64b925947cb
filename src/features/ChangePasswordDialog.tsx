// Any signed-in person changes their own password. The sentence about other devices is the
// store's notice, so the dialog says nothing itself on success.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { passwordRefusal } from "@halvex/shared/password";
import { ROLE_LABELS } from "@halvex/shared/roles";
import { ApiError } from "../api/client";
import { PasswordInput } from "../components/PasswordInput";
import { characters, matchHint, PasswordRules } from "../components/PasswordRules";
import { usePresenter } from "../state/store";

export function dialogMismatch(newLength: number, repeatLength: number): string {
  return `The two new passwords do not match — ${newLength} ${characters(newLength)} in New password, ${repeatLength} in New password again`;
}

export function ChangePasswordDialog({ onClose }: { onClose: () => void }) {
  const { state, changePassword } = usePresenter();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [again, setAgain] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const currentRef = useRef<HTMLInputElement>(null);
  const user = state.user;
  const owner = { email: user?.email ?? null, name: user?.name ?? null };

  const pressedOnBackdrop = useRef(false);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    currentRef.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") closeRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    if (current === "") return setError("Enter your current password");
    const refusal = passwordRefusal(next, owner);
    if (refusal !== null) return setError(refusal);
    if (next !== again) return setError(dialogMismatch(next.length, again.length));
    setBusy(true);
    setError(null);
    try {
      await changePassword({ currentPassword: current, newPassword: next });
      onClose();
    } catch (failure) {
      setError(failure instanceof ApiError ? failure.message : "Could not change your password");
      setBusy(false);
    }
  };

  const hint = `${user?.name || "Signed in"}${user ? ` · ${ROLE_LABELS[user.role] ?? user.role}` : ""}`;

  return (
    <div
      className="dialog-backdrop"
      // Only a press that began on the backdrop closes: selecting text in a field and releasing
      // outside the panel is still a click inside.
      onMouseDown={(event) => {
        pressedOnBackdrop.current = event.target === event.currentTarget;
      }}
      onClick={(event) => {
        if (event.target === event.currentTarget && pressedOnBackdrop.current) onClose();
      }}
    >
      <section
        className="dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="change-password-heading"
      >
        <header className="dialog__head">
          <p className="caption">Your account</p>
          <h2 id="change-password-heading">Change your password</h2>
          <p className="hint">{hint}</p>
        </header>
        {error !== null && <div className="banner banner--error">{error}</div>}
        <form className="auth-form" onSubmit={(event) => void submit(event)}>
          <div className="field">
            <label className="field__label" htmlFor="current-password">
              Current password
            </label>
            <PasswordInput
              id="current-password"
              value={current}
              onChange={setCurrent}
              autoComplete="current-password"
              disabled={busy}
              inputRef={currentRef}
            />
          </div>
          <div className="field">
            <label className="field__label" htmlFor="new-password">
              New password
            </label>
            <PasswordInput
              id="new-password"
              value={next}
              onChange={setNext}
              autoComplete="new-password"
              disabled={busy}
            />
            <PasswordRules value={next} owner={owner} />
          </div>
          <div className="field">
            <label className="field__label" htmlFor="confirm-password">
              New password again
            </label>
            <PasswordInput
              id="confirm-password"
              value={again}
              onChange={setAgain}
              autoComplete="new-password"
              disabled={busy}
            />
            <p className="field__hint">{matchHint(again, next)}</p>
          </div>
          <footer className="dialog__foot">
            <p className="hint">Any other device you are signed in on is signed out.</p>
            <div className="dialog__actions">
              <button
                type="button"
                className="btn btn--secondary"
                disabled={busy}
                onClick={onClose}
              >
                Cancel
              </button>
              <button type="submit" className="btn" disabled={busy}>
                {busy ? "Changing…" : "Change password"}
              </button>
            </div>
          </footer>
        </form>
      </section>
    </div>
  );
}
