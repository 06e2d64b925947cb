// The root: the one component that swaps one whole screen for another, in a fixed order.
import { useState } from "react";
import { Snackbar } from "./components/Snackbar";
import { FirstPasswordScreen } from "./features/FirstPasswordScreen";
import { LoginScreen } from "./features/LoginScreen";
import { LibraryShell } from "./features/library/LibraryShell";
import { PresenterScreen } from "./features/presenting/PresenterScreen";
import { StageWindow } from "./features/stage/StageWindow";
import { SyncGate } from "./features/SyncGate";
import { selectMirrorProgress } from "./state/queries";
import { usePresenter } from "./state/store";

export function App() {
  const { state, platform, syncNow } = usePresenter();
  const [openedWithoutEverything, setOpenedWithoutEverything] = useState(false);
  // A person who signs in has not agreed to a partial library that an earlier session opened.
  const accountId = state.user?.id ?? null;
  const [openedFor, setOpenedFor] = useState<string | null>(accountId);
  if (openedFor !== accountId) {
    setOpenedFor(accountId);
    setOpenedWithoutEverything(false);
  }

  if (platform.isStageWindow()) return <StageWindow />;
  if (state.status === "booting") {
    return (
      <div className="loading-line">
        <p>Loading the portfolio…</p>
      </div>
    );
  }
  if (state.status === "signing-out") {
    return (
      <div className="loading-line">
        <p>Signing out…</p>
      </div>
    );
  }
  if (state.status === "signed-out") return <LoginScreen />;
  if (state.user?.mustChangePassword) return <FirstPasswordScreen />;
  const progress = selectMirrorProgress(state);
  if (!progress.done && !openedWithoutEverything) {
    // The first mirror can take a while: what the store says meanwhile is told here, not later.
    return (
      <>
        <SyncGate
          progress={progress}
          error={state.error}
          running={state.sync.running}
          onRetry={() => void syncNow()}
          onContinue={() => setOpenedWithoutEverything(true)}
        />
        <Snackbar errorShownByScreen />
      </>
    );
  }
  if (state.presenting.active) {
    return (
      <div className="presenting-column">
        <PresenterScreen />
        <Snackbar />
      </div>
    );
  }
  return <LibraryShell />;
}
