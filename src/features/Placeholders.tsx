// Stand-in for the library shell, which is not built yet.
import { useState } from "react";
import { Icon } from "../components/Icon";
import { Snackbar } from "../components/Snackbar";
import { SyncPill } from "../components/SyncPill";
import { Wordmark } from "../components/Wordmark";
import { usePresenter } from "../state/store";
import { ChangePasswordDialog } from "./ChangePasswordDialog";

export function LibraryShell() {
  const { state, signOut } = usePresenter();
  const [changingPassword, setChangingPassword] = useState(false);
  const count = state.manifest?.items.length ?? 0;
  return (
    <div className="library placeholder-screen">
      <header className="appbar">
        <Wordmark height={26} />
        <span className="appbar__spacer" />
        <SyncPill />
        <button
          type="button"
          className="btn btn--ghost"
          title="Change your password"
          onClick={() => setChangingPassword(true)}
        >
          <Icon name="user" size={18} />
          {state.user?.name || "Signed in"}
        </button>
        <button
          type="button"
          className="btn btn--ghost"
          title="Sign out"
          onClick={() => void signOut()}
        >
          <Icon name="signout" size={18} />
          Sign out
        </button>
      </header>
      <main className="library__main">
        <p>{`${count} ${count === 1 ? "item" : "items"} in the catalogue.`}</p>
      </main>
      <Snackbar />
      {changingPassword && <ChangePasswordDialog onClose={() => setChangingPassword(false)} />}
    </div>
  );
}
