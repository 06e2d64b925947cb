// The gate on the whole program. It never talks to the server itself: the store signs in and
// leaves its outcome in the state.
import { useState, type FormEvent } from "react";
import { PasswordInput } from "../components/PasswordInput";
import { Wordmark } from "../components/Wordmark";
import { sessionNameFor } from "../state/engine";
import { usePresenter } from "../state/store";

export function LoginScreen() {
  const { state, signIn, dismissError, dismissNotice } = usePresenter();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    try {
      await signIn({
        email,
        password,
        sessionName: sessionNameFor(typeof navigator === "undefined" ? "" : navigator.userAgent),
      });
    } finally {
      setBusy(false);
    }
  };

  return (
    <main className="auth-screen">
      <section className="auth-panel">
        <header className="panel-head">
          <Wordmark />
          <p className="caption">Portfolio</p>
        </header>
        {state.error !== null && (
          <button type="button" className="banner banner--error" onClick={dismissError}>
            {state.error}
          </button>
        )}
        {state.notice !== null && (
          <button type="button" className="banner banner--info" onClick={dismissNotice}>
            {state.notice}
          </button>
        )}
        <form className="auth-form" onSubmit={(event) => void submit(event)}>
          <label className="field">
            <span className="field__label">Email</span>
            <input
              type="email"
              autoComplete="username"
              value={email}
              onChange={(event) => setEmail(event.target.value)}
              autoFocus
              required
            />
          </label>
          <div className="field">
            <label className="field__label" htmlFor="login-password">
              Password
            </label>
            <PasswordInput
              id="login-password"
              value={password}
              onChange={setPassword}
              autoComplete="current-password"
              required
            />
          </div>
          <button type="submit" className="btn btn--block" disabled={busy}>
            {busy ? "Signing in…" : "Sign in"}
          </button>
        </form>
      </section>
    </main>
  );
}
