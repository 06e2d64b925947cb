// The Stage window's whole page: the stage surface on black, showing what the main window sends.
// The deck page is the one thing decided here (the wheel, chevrons and arrow keys act where the
// focus is) and announced back, so the cockpit's counter is the number the client reads.
import { useCallback, useEffect, useRef, useState, type CSSProperties } from "react";
import { StageEchoes } from "../../lib/stageEchoes";
import { emptyStageState, type StageState } from "../../platform/types";
import { APP_VERSION } from "../../lib/version";
import { usePresenter } from "../../state/store";
import { Stage } from "./Stage";
import { clampPage, pageForArrival } from "./stagePages";

/** The title the host gives the Stage window; the browser's pop-up takes the same. */
export const STAGE_WINDOW_TITLE = `Halvex Presenter ${APP_VERSION} — Stage`;

const OVERLAY: CSSProperties = {
  position: "fixed",
  inset: 0,
  zIndex: 20,
  display: "flex",
  flexDirection: "column",
  alignItems: "center",
  justifyContent: "center",
  padding: 24,
  background: "#000",
  textAlign: "center",
  pointerEvents: "none",
  font: "14px/1.5 system-ui, sans-serif",
};
const FIRST_LINE: CSSProperties = { fontSize: 15, color: "rgba(229, 239, 255, 0.72)" };
const SECOND_LINE: CSSProperties = {
  fontSize: 13,
  color: "rgba(229, 239, 255, 0.45)",
  marginTop: 6,
};

/** The overlay's two lines, or null when the stage itself is all there is to see. */
export function stageOverlay(
  shown: StageState,
  received: boolean,
  assetError: string | null,
): [string, string] | null {
  if (shown.blank || shown.url === null) {
    if (shown.title !== null) {
      return [
        `Waiting for ${shown.title}…`,
        "This window has the item but no file it can draw yet — if this stays up, the file never arrived.",
      ];
    }
    // Once the main window has spoken, a blank state is the representative blanking the screen:
    // the audience sees black and nothing else.
    if (received) return null;
    return [
      "Nothing on the Stage yet.",
      "Press Present in the main window. This is the window to share.",
    ];
  }
  if (assetError !== null) {
    return [
      `${shown.title ?? "That item"} did not load.`,
      `${assetError} Present it again, or check on this laptop that the download finished.`,
    ];
  }
  return null;
}

function drawnKey(state: StageState): string {
  return `${state.itemId ?? ""} ${state.url ?? ""}`;
}

function modified(event: KeyboardEvent): boolean {
  return event.shiftKey || event.ctrlKey || event.metaKey || event.altKey;
}

export function StageWindow() {
  const { platform } = usePresenter();
  const [shown, setShown] = useState<StageState>(emptyStageState);
  const shownRef = useRef(shown);
  const lastItemRef = useRef<string | null>(null);
  // A page loaded again (after a crash) into a window that may already be shared says nothing
  // before its item: the first opening's words are for the representative alone.
  const [received, setReceived] = useState(() => platform.pageRecovered?.() === true);
  const [loadedPageCount, setLoadedPageCount] = useState(0);
  const loadedRef = useRef(0);
  const [assetError, setAssetError] = useState<string | null>(null);
  const [playerOpen, setPlayerOpen] = useState(false);
  const playerOpenRef = useRef(false);
  const fullscreenRef = useRef(true);
  const echoes = useRef(new StageEchoes()).current;
  /** The item and address last told drawn: until then the cockpit waits to raise this window. */
  const drawnRef = useRef<string | null>(null);
  /** The item and address last told drawn after the frame that painted it, while it holds the screen. */
  const paintedRef = useRef<string | null>(null);

  const show = useCallback((next: StageState) => {
    const previous = shownRef.current;
    shownRef.current = next;
    if (next.url !== previous.url) setAssetError(null);
    // Another item asked for: the one drawn before is told again should the representative step
    // back to it. Black takes the screen at once.
    if (drawnKey(next) !== drawnRef.current) drawnRef.current = null;
    if (next.blank || next.url === null) paintedRef.current = null;
    setShown(next);
  }, []);

  const send = useCallback(
    (next: StageState) => {
      echoes.sent(next);
      platform.broadcastStage(next).catch(() => undefined);
    },
    [platform, echoes],
  );

  const announcePage = useCallback(
    (page: number) => {
      const current = shownRef.current;
      if (page === current.deckPage) return;
      const next = { ...current, deckPage: page };
      show(next);
      send(next);
    },
    [show, send],
  );

  useEffect(() => {
    document.title = STAGE_WINDOW_TITLE;
    const off = platform.onStageState((arriving) => {
      if (echoes.isEcho(arriving)) return;
      const page = pageForArrival(lastItemRef.current, arriving.itemId, arriving.deckPage);
      if (arriving.itemId !== null && arriving.itemId !== lastItemRef.current) {
        lastItemRef.current = arriving.itemId;
        loadedRef.current = 0;
        setLoadedPageCount(0);
      }
      setReceived(true);
      show({ ...arriving, deckPage: page });
    });
    platform.requestStageState().catch(() => undefined);
    platform.stageMounted().catch(() => undefined);
    platform.setStageFullscreen(true).catch(() => undefined);
    // A menu on a shared screen is untidy and can show a file path.
    const noMenu = (event: MouseEvent) => event.preventDefault();
    window.addEventListener("contextmenu", noMenu);
    return () => {
      off();
      window.removeEventListener("contextmenu", noMenu);
    };
  }, [platform, show, echoes]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        if (playerOpenRef.current) return;
        fullscreenRef.current = false;
        platform.setStageFullscreen(false).catch(() => undefined);
        return;
      }
      if (event.key === "F11") {
        event.preventDefault();
        fullscreenRef.current = !fullscreenRef.current;
        platform.setStageFullscreen(fullscreenRef.current).catch(() => undefined);
        return;
      }
      const current = shownRef.current;
      if (current.kind !== "deck" || current.blank || current.url === null) return;
      if (playerOpenRef.current || modified(event)) return;
      let delta = 0;
      if (event.key === "ArrowLeft" || event.key === "PageUp") delta = -1;
      else if (event.key === "ArrowRight" || event.key === "PageDown") delta = 1;
      else return;
      const count = current.pageCount ?? loadedRef.current;
      const target = clampPage(current.deckPage + delta, count);
      if (target === current.deckPage) return;
      event.preventDefault();
      announcePage(target);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [platform, announcePage]);

  const onDeckPageCount = useCallback(
    (count: number) => {
      loadedRef.current = count;
      setLoadedPageCount(count);
      const current = shownRef.current;
      // The catalogue may not know the count: tell the cockpit, so its counter stops at the end.
      // Before the deck is drawn, the report that it is drawn carries the count.
      if (count > 0 && !(current.pageCount !== null && current.pageCount > 0)) {
        const next = { ...current, pageCount: count, deckPage: clampPage(current.deckPage, count) };
        show(next);
        if (drawnRef.current === drawnKey(next)) send(next);
      }
    },
    [show, send],
  );

  // The state comes back once its item is on screen: the cockpit raises this window then, so a
  // raise never shows the client the item before.
  const onItemShown = useCallback(
    (state: StageState, onScreen?: true) => {
      const key = drawnKey(state);
      if (drawnKey(shownRef.current) !== key || drawnRef.current === key) return;
      // Asked for again before the next item took the screen, it is painted there already; a
      // covered window draws few frames, which the raise must not wait for.
      if (onScreen) {
        if (paintedRef.current !== key) return;
        drawnRef.current = key;
        send(shownRef.current);
        return;
      }
      paintedRef.current = null;
      // After the frame that paints it: a window raised sooner shows the picture it had. A task
      // queued from that frame's callback runs once the frame is painted, and its report reaches the
      // host after the painted frame; the next frame's callback would come a whole frame later.
      requestAnimationFrame(() =>
        setTimeout(() => {
          const current = shownRef.current;
          if (drawnKey(current) !== key) return;
          paintedRef.current = key;
          if (drawnRef.current === key) return;
          drawnRef.current = key;
          send(current);
        }, 0),
      );
    },
    [send],
  );

  // The client sees a refusal here; the representative must learn of it in the cockpit.
  const onVideoRefusal = useCallback(
    (refusal: string | null) => {
      platform
        .reportStagePlayback({ itemId: shownRef.current.itemId, refusal })
        .catch(() => undefined);
    },
    [platform],
  );

  const onPlayerOpenChange = useCallback((open: boolean) => {
    playerOpenRef.current = open;
    setPlayerOpen(open);
  }, []);

  const overlay = stageOverlay(shown, received, assetError);
  return (
    <div
      className="stage stage--window"
      data-player-open={playerOpen || undefined}
      data-loaded-pages={loadedPageCount || undefined}
    >
      <Stage
        stageState={shown}
        deckPage={shown.deckPage}
        onDeckPageCount={onDeckPageCount}
        onDeckPageChange={announcePage}
        onAssetError={setAssetError}
        onVideoRefusal={onVideoRefusal}
        onItemShown={onItemShown}
        onPlayerOpenChange={onPlayerOpenChange}
        zoomed={false}
        onToggleZoom={() => undefined}
      />
      {overlay !== null && (
        <div style={OVERLAY} data-stage-overlay="">
          <div style={FIRST_LINE}>{overlay[0]}</div>
          <div style={SECOND_LINE}>{overlay[1]}</div>
        </div>
      )}
    </div>
  );
}
