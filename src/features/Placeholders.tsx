// Stand-ins for the screens that are not built yet: the library shell, presenting and the Stage.
import { Snackbar } from "../components/Snackbar";
import { usePresenter } from "../state/store";

export function LibraryShell() {
  const { state, signOut } = usePresenter();
  const count = state.manifest?.items.length ?? 0;
  return (
    <div className="library placeholder-screen">
      <header className="appbar">
        <strong>Halvex Presenter</strong>
        <span className="faint">{state.user?.name ?? "unknown"}</span>
        <button
          type="button"
          className="btn btn--ghost"
          title="Sign out"
          onClick={() => void signOut()}
        >
          Sign out
        </button>
      </header>
      <main className="library__main">
        <p>{`${count} ${count === 1 ? "item" : "items"} in the catalogue.`}</p>
      </main>
      <Snackbar />
    </div>
  );
}

export function PresenterScreen() {
  return <div className="presenter placeholder-screen" />;
}

export function StageWindow() {
  return <div className="stage stage--window" />;
}
