// The message corner: the store's error above its notice; neither times out.
import { usePresenter } from "../state/store";
import { Icon } from "./Icon";

/** `errorShownByScreen`: the screen shows the store's error in place, so the corner leaves it out. */
export function Snackbar({ errorShownByScreen = false }: { errorShownByScreen?: boolean }) {
  const { state, dismissError, dismissNotice } = usePresenter();
  const error = errorShownByScreen ? null : state.error;
  if (error === null && state.notice === null) return null;
  return (
    <div className="snackbar" role="status" aria-live="polite">
      {error !== null && (
        <div className="snack snack--error">
          <Icon name="alert" size={18} />
          <span className="snack__text">{error}</span>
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
