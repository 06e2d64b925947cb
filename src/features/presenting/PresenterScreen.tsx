// The main window while presenting: the stage area beside the cockpit. With a second window the
// stage area only names what is being shared (two playing videos would double the sound); without
// one the Stage is drawn here, and the cockpit beside it is shared too.
import { useEffect, useState } from "react";
import { presentationPageCount, stageLostNotice } from "../../state/presenting";
import { selectCurrentItem } from "../../state/queries";
import { usePresenter } from "../../state/store";
import { Stage } from "../stage/Stage";
import { STAGE_WINDOW_TITLE } from "../stage/StageWindow";
import { Cockpit } from "./Cockpit";
import { cockpitKey } from "./cockpitKeys";
import "./presenter.css";

export const SHARE_HINT = `Share the window titled “${STAGE_WINDOW_TITLE}” — not this one. That window contains only the asset, so nothing on this cockpit is ever seen by the client.`;

/** The preview's badge and hint: a Stage window that shows the client nothing is not sharing. */
function previewWords(lost: "stopped" | "closed" | null): { badge: string; hint: string } {
  if (lost === null) return { badge: "Sharing in a separate Stage window", hint: SHARE_HINT };
  return {
    badge:
      lost === "stopped"
        ? "Not sharing: the Stage window is black"
        : "Not sharing: the Stage window is closed",
    hint: stageLostNotice(lost),
  };
}

function isField(target: EventTarget | null): boolean {
  if (typeof HTMLElement === "undefined" || !(target instanceof HTMLElement)) return false;
  return target.tagName === "INPUT" || target.tagName === "TEXTAREA";
}

export function PresenterScreen() {
  const {
    state,
    platform,
    stageState,
    setBlank,
    setDeckPage,
    next,
    previous,
    refusedShortcuts,
    heldTitles,
    stageLost,
  } = usePresenter();
  const { index, blank, deckPage } = state.presenting;
  const current = selectCurrentItem(state);
  const [zoomed, setZoomed] = useState(false);
  const [reportedPageCount, setReportedPageCount] = useState(0);
  const [playerOpen, setPlayerOpen] = useState(false);

  // Zoom and the inline viewer's page count start over with every slot.
  const slotKey = `${index}:${current?.itemId ?? ""}`;
  const [seenSlot, setSeenSlot] = useState(slotKey);
  if (seenSlot !== slotKey) {
    setSeenSlot(slotKey);
    setZoomed(false);
    setReportedPageCount(0);
  }

  // An item gone from the catalogue is still on stage as the slot put it there.
  const kind = current?.kind ?? stageState.kind;
  const catalogueCount = kind === "deck" ? (presentationPageCount(current) ?? 0) : 0;
  const deckPageCount =
    reportedPageCount !== 0 ? reportedPageCount : (stageState.pageCount ?? catalogueCount);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const decision = cockpitKey({
        key: event.key,
        ctrlOrMeta: event.ctrlKey || event.metaKey,
        shift: event.shiftKey,
        repeat: event.repeat,
        inField: isField(event.target),
        kind,
        page: deckPage,
        count: deckPageCount,
        playerOpen,
        blank,
        shortcutInForce: (action) => !refusedShortcuts.includes(action),
      });
      if (decision.preventDefault) event.preventDefault();
      const operation = decision.operation;
      if (operation.op === "next") void next();
      else if (operation.op === "previous") void previous();
      else if (operation.op === "page") void setDeckPage(operation.page);
      else if (operation.op === "blank") void setBlank(operation.blank);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [
    kind,
    deckPageCount,
    deckPage,
    blank,
    playerOpen,
    refusedShortcuts,
    next,
    previous,
    setBlank,
    setDeckPage,
  ]);

  const multiWindow = platform.capabilities.multiWindow;
  const words = previewWords(stageLost);
  return (
    <div className="presenter">
      <section className="presenter__stage">
        {multiWindow ? (
          <div className="preview">
            {!blank && (
              <div className="preview__body">
                <span
                  className={`preview__badge${stageLost === null ? "" : " preview__badge--lost"}`}
                >
                  {words.badge}
                </span>
                <div className="preview__title">
                  {current?.title ??
                    heldTitles[state.presenting.queue[index] ?? ""] ??
                    "Nothing selected"}
                </div>
                {current && (
                  <div className="preview__meta">
                    {`${current.kind} · ${current.runtimeMs > 0 ? `${Math.round(current.runtimeMs / 1000)}s` : ""}`}
                  </div>
                )}
                <p className="preview__hint">{words.hint}</p>
                {kind === "deck" && (
                  <div className="preview__page">
                    {`page ${deckPage}${deckPageCount > 0 ? ` of ${deckPageCount}` : ""}`}
                  </div>
                )}
              </div>
            )}
          </div>
        ) : (
          <>
            <Stage
              stageState={stageState}
              deckPage={deckPage}
              onDeckPageCount={setReportedPageCount}
              onDeckPageChange={(page) => void setDeckPage(page)}
              onPlayerOpenChange={setPlayerOpen}
              zoomed={zoomed}
              onToggleZoom={() => setZoomed((z) => !z)}
            />
            <span className="presenter__inline-note">
              browser mode · the cockpit is on the same screen and will be shared with the client
            </span>
          </>
        )}
      </section>
      <Cockpit
        deckPage={deckPage}
        deckPageCount={deckPageCount}
        onDeckPage={(page) => void setDeckPage(page)}
        zoomed={zoomed}
      />
    </div>
  );
}
