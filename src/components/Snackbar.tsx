// The message corner: the store's error above its notice; neither times out.
import { usePresenter } from "../state/store";
import { Icon } from "./Icon";

export function Snackbar() {
  const { state, dismissError, dismissNotice } = usePresenter();
  if (state.error === null && state.notice === null) return null;
  return (
    <div className="snackbar" role="status" aria-live="polite">
      {state.error !== null && (
        <div className="snack snack--error">
          <Icon name="alert" size={18} />
          <span className="snack__text">{state.error}</span>
          <button
            type="button"
            className="snack__close"
            aria-label="Dismiss"
            onClick={dismissError}
          >
            ✕
          </button>
        </div>
      )}
      {state.notice !== null && (
        <div className="snack snack--notice">
          <span className="snack__text">{state.notice}</span>
          <button
            type="button"
            className="snack__close"
            aria-label="Dismiss"
            onClick={dismissNotice}
          >
            ✕
          </button>
        </div>
      )}
    </div>
  );
}
