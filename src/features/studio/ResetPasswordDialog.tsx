import { useEffect, useRef, useState, type FormEvent } from "react";
import { passwordRefusal } from "@halvex/shared/password";
import { ROLE_LABELS } from "@halvex/shared/roles";
import { ApiError } from "../../api/client";
import { studioApi, type StudioUser } from "../../api/studio";
import { Modal } from "../../components/Modal";
import { PasswordInput } from "../../components/PasswordInput";
import { PasswordRules } from "../../components/PasswordRules";
import { usePresenter } from "../../state/store";
import { generatePassword, resetNotice } from "../../studio/team";

export function ResetPasswordDialog(props: {
  user: StudioUser;
  onClose: () => void;
  onDone: (sentence: string) => void;
}) {
  const { api } = usePresenter();
  const { user } = props;
  const [password, setPassword] = useState(generatePassword);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const fieldRef = useRef<HTMLInputElement>(null);
  const owner = { email: user.email, name: user.name };
  const refusal = passwordRefusal(password, owner);

  useEffect(() => {
    fieldRef.current?.focus();
    fieldRef.current?.select();
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    if (refusal !== null) {
      setError(refusal);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const done = await studioApi.resetPassword(api, user.id, password);
      props.onDone(resetNotice(user.name, done.devicesSignedOut));
      return;
    } catch (failure) {
      setError(
        failure instanceof ApiError && failure.message
          ? failure.message
          : "Could not reset that password",
      );
    }
    setBusy(false);
  };

  return (
    <Modal label="Reset a password" onClose={props.onClose}>
      <form onSubmit={(event) => void submit(event)}>
        <header className="dialog__head">
          <p className="caption">Reset a password</p>
          <h2>{user.name}</h2>
          <p className="hint">
            {user.email} · {ROLE_LABELS[user.role]}
          </p>
        </header>
        {error !== null && <div className="banner banner--error">{error}</div>}
        <label className="field" htmlFor="reset-password-value">
          <span className="field__label">New password</span>
        </label>
        <div className="team-password-row">
          <PasswordInput
            id="reset-password-value"
            value={password}
            onChange={setPassword}
            autoComplete="off"
            initiallyShown
            disabled={busy}
            inputRef={fieldRef}
          />
          <button
            type="button"
            className="btn btn--secondary"
            title="Replace it with another generated one"
            disabled={busy}
            onClick={() => setPassword(generatePassword())}
          >
            Another
          </button>
        </div>
        <PasswordRules
          value={password}
          owner={owner}
          hint="Give them this one — the app asks them to choose their own the first time they sign in."
        />
        <footer className="dialog__foot">
          <p className="hint">Every device they are signed in on is signed out.</p>
          <div className="dialog__actions">
            <button
              type="button"
              className="btn btn--ghost"
              disabled={busy}
              onClick={props.onClose}
            >
              Cancel
            </button>
            <button type="submit" className="btn" disabled={busy || refusal !== null}>
              {busy ? "Setting…" : "Set password"}
            </button>
          </div>
        </footer>
      </form>
    </Modal>
  );
}
