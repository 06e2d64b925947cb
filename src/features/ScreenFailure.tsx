// The root's last line of defence: a screen that fails to draw is replaced by a sentence and a way
// on (try again, sign out), never by a blank window.
import { Component, type ReactNode } from "react";
import { messageOf } from "@halvex/shared/values";
import { Wordmark } from "../components/Wordmark";
import { usePresenter } from "../state/store";

export function screenFailedSentence(reason: string): string {
  return `This screen could not be shown (${reason}). Try again; if it happens again, sign out and sign in again.`;
}

interface BoundaryProps {
  children?: ReactNode;
  /** Offered when a session is open; the screens start over once it has ended. */
  signOut: (() => Promise<void>) | null;
}

interface BoundaryState {
  failure: string | null;
  signingOut: boolean;
}

export class ScreenBoundary extends Component<BoundaryProps, BoundaryState> {
  override state: BoundaryState = { failure: null, signingOut: false };

  static getDerivedStateFromError(error: unknown): Partial<BoundaryState> {
    return { failure: messageOf(error) };
  }

  private retry = (): void => this.setState({ failure: null, signingOut: false });

  private signOut = (): void => {
    const signOut = this.props.signOut;
    if (signOut === null) return;
    this.setState({ signingOut: true });
    void signOut()
      .catch(() => undefined)
      .finally(this.retry);
  };

  override render(): ReactNode {
    const { failure, signingOut } = this.state;
    if (failure === null) return this.props.children;
    return (
      <main className="auth-screen" role="alert">
        <section className="auth-panel">
          <header className="panel-head">
            <Wordmark />
          </header>
          <h1>Something went wrong</h1>
          <p className="lead">{screenFailedSentence(failure)}</p>
          <button type="button" className="btn" onClick={this.retry} disabled={signingOut}>
            Try again
          </button>
          {this.props.signOut !== null && (
            <button
              type="button"
              className="btn btn--secondary"
              onClick={this.signOut}
              disabled={signingOut}
            >
              Sign out
            </button>
          )}
        </section>
      </main>
    );
  }
}

/** Wraps the root inside the store, so the way on can end the session. */
export function RootBoundary({ children }: { children?: ReactNode }) {
  const { state, platform, signOut } = usePresenter();
  const session = !platform.isStageWindow() && state.status === "ready";
  return <ScreenBoundary signOut={session ? signOut : null}>{children}</ScreenBoundary>;
}
