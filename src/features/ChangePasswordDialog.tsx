// Any signed-in person changes their own password. The sentence about other devices is the
// store's notice, so the dialog says nothing itself on success.
import { useEffect, useRef } from "react";
import { ROLE_LABELS } from "@halvex/shared/roles";
import { ApiError } from "../api/client";
import { Modal } from "../components/Modal";
import { characters } from "../components/PasswordRules";
import { usePresenter } from "../state/store";
import {
  PasswordChangeFields,
  usePasswordChangeForm,
  type PasswordChangeWords,
  type PasswordFieldNames,
} from "./passwordChangeForm";

export function dialogMismatch(newLength: number, repeatLength: number): string {
  return `The two new passwords do not match — ${newLength} ${characters(newLength)} in New password, ${repeatLength} in New password again`;
}

const WORDS: PasswordChangeWords = {
  emptyCurrent: "Enter your current password",
  mismatch: dialogMismatch,
  // Only the server's sentence; a connection failure gets the fixed words.
  failureText: (failure) =>
    failure instanceof ApiError ? failure.message : "Could not change your password",
};

const FIELDS: PasswordFieldNames = {
  current: { id: "current-password", label: "Current password" },
  next: { id: "new-password", label: "New password" },
  again: { id: "confirm-password", label: "New password again" },
};

export function ChangePasswordDialog({ onClose }: { onClose: () => void }) {
  const { state } = usePresenter();
  const form = usePasswordChangeForm(WORDS, onClose);
  const { busy, error } = form;
  const currentRef = useRef<HTMLInputElement>(null);
  const user = state.user;

  useEffect(() => {
    currentRef.current?.focus();
  }, []);

  const hint = `${user?.name || "Signed in"}${user ? ` · ${ROLE_LABELS[user.role] ?? user.role}` : ""}`;

  return (
    <Modal labelledBy="change-password-heading" onClose={onClose}>
      <header className="dialog__head">
        <p className="caption">Your account</p>
        <h2 id="change-password-heading">Change your password</h2>
        <p className="hint">{hint}</p>
      </header>
      {error !== null && <div className="banner banner--error">{error}</div>}
      <form className="auth-form" onSubmit={(event) => void form.submit(event)}>
        <PasswordChangeFields form={form} labels={FIELDS} currentRef={currentRef} />
        <footer className="dialog__foot">
          <p className="hint">Any other device you are signed in on is signed out.</p>
          <div className="dialog__actions">
            <button type="button" className="btn btn--secondary" disabled={busy} onClick={onClose}>
              Cancel
            </button>
            <button type="submit" className="btn" disabled={busy}>
              {busy ? "Changing…" : "Change password"}
            </button>
          </div>
        </footer>
      </form>
    </Modal>
  );
}
