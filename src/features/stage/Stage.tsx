// The stage surface: what gets shared. It draws one stage state, a video, an image or a deck, or
// black, and carries nothing a representative thinks with: no notes, cues, names, paths or counter.
// A new item gets ready beneath the one shown, which stays until the new one has its first picture
// on screen (stageLayers).
import { useCallback, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import type { StageState } from "../../platform/types";
import { DeckViewer } from "./DeckViewer";
import { StagePicture } from "./StagePicture";
import { StagePlayer } from "./StagePlayer";
import { StageVideo } from "./StageVideo";
import { LONGEST_WAIT_MS } from "../../lib/stageWaits";
import { askLayer, NO_LAYERS, settleLayer, type StageLayer, type StageLayers } from "./stageLayers";
import "./stage.css";

export interface StageProps {
  stageState: StageState;
  deckPage: number;
  onDeckPageCount?: (count: number) => void;
  onDeckPageChange?: (page: number) => void;
  onPlayerOpenChange?: (open: boolean) => void;
  onAssetError?: (message: string | null) => void;
  /** The video's refusal sentence while it would not start; null once it plays. */
  onVideoRefusal?: (refusal: string | null) => void;
  /**
   * Once per item asked for, once it is drawn on the stage (or its failure is): never for an item
   * that took the stage undrawn at the end of its wait. Told again only for another item.
   */
  onItemShown?: (state: StageState, onScreen?: true) => void;
  zoomed: boolean;
  onToggleZoom: () => void;
}

function itemKey(state: StageState): string {
  return `${state.itemId ?? ""} ${state.url ?? ""}`;
}

export function Stage({
  stageState,
  deckPage,
  onDeckPageCount,
  onDeckPageChange,
  onPlayerOpenChange,
  onAssetError,
  onVideoRefusal,
  onItemShown,
  zoomed,
  onToggleZoom,
}: StageProps) {
  const [linkUrl, setLinkUrl] = useState<string | null>(null);
  const url = stageState.blank ? null : stageState.url;

  // A link belongs to the page it was on: a new address closes it.
  const [linkFor, setLinkFor] = useState(url);
  if (linkFor !== url) {
    setLinkFor(url);
    setLinkUrl(null);
  }

  const playerOpen = linkUrl !== null;
  const reportOpen = useRef(onPlayerOpenChange);
  reportOpen.current = onPlayerOpenChange;
  useEffect(() => {
    reportOpen.current?.(playerOpen);
  }, [playerOpen]);

  const [layers, setLayers] = useState<StageLayers>(NO_LAYERS);
  const next = askLayer(layers, stageState, deckPage);
  if (next !== layers) setLayers(next);
  const { shown, coming } = next;

  // Each view on the surface, with the item it last drew. Whenever the item shown is sent again
  // while its view still shows it drawn, it is told shown as on screen already: the representative
  // may have stepped back to it before the next item took the stage (the two states may even have
  // come in one render), and nothing will draw it again. The window tells each ask once.
  const drawnBy = useRef(new Map<string, string>());
  for (const view of drawnBy.current.keys()) {
    if (view !== shown?.view && view !== coming?.view) drawnBy.current.delete(view);
  }
  useEffect(() => {
    const { shown: now, coming: next } = latest.current;
    if (now === null || next !== null || drawnBy.current.get(now.view) !== itemKey(now.state))
      return;
    reportShown.current?.(now.state, true);
  }, [stageState]);

  const latest = useRef(next);
  latest.current = next;
  const reportShown = useRef(onItemShown);
  reportShown.current = onItemShown;
  const told = useRef<string | null>(null);
  const tellShown = useCallback((state: StageState) => {
    const key = `${state.itemId ?? ""} ${state.url ?? ""}`;
    if (key === told.current) return;
    told.current = key;
    reportShown.current?.(state);
  }, []);
  const settle = useCallback((view: string) => {
    const settled = settleLayer(latest.current, view);
    if (settled === latest.current) return;
    latest.current = settled;
    setLayers(settled);
  }, []);

  // An item slow to get ready takes the stage as it is (a deck's loading line tells the client),
  // but it is told shown only once it is drawn: a raise must not show the client an empty stage.
  // The wait counts from the representative's move: the message and the new item's set-up have
  // already spent part of it.
  // The same item sent again (a page, an answer to a request) keeps the move's moment.
  const comingView = coming?.view ?? null;
  const askedAt = useRef<{ view: string | null; at: number | undefined }>({
    view: null,
    at: undefined,
  });
  if (askedAt.current.view !== comingView) {
    askedAt.current = { view: comingView, at: coming?.state.askedAtMs };
  }
  useEffect(() => {
    if (comingView === null) return;
    const at = askedAt.current.at;
    const spent = at === undefined ? 0 : Math.max(0, Date.now() - at);
    const timer = setTimeout(() => settle(comingView), Math.max(0, LONGEST_WAIT_MS - spent));
    return () => clearTimeout(timer);
  }, [comingView, settle]);

  if (shown === null && coming === null) return <div className="stage stage--black" />;

  // Only the item asked for speaks; the one leaving keeps its picture and says nothing more.
  const wanted = (coming ?? shown)!;
  const drawLayer = (layer: StageLayer, isShown: boolean) => {
    const { view, state } = layer;
    const live = layer === wanted;
    const shownHere = () => {
      drawnBy.current.set(view, itemKey(state));
      // The swap goes into the frame that has the drawing, not into a later task's render; after
      // the view's own work, which may be React's (an effect), where nothing can be flushed.
      queueMicrotask(() => {
        flushSync(() => settle(view));
        const now = latest.current.shown;
        if (live && now?.view === view && latest.current.coming === null) tellShown(now.state);
      });
    };
    const layerUrl = state.url ?? "";
    const layerClass = [
      "stage__layer",
      isShown && "stage__layer--shown",
      state.kind === "video" && "stage__layer--video",
    ]
      .filter(Boolean)
      .join(" ");
    return (
      <div key={view} className={layerClass}>
        {/* A picture says so itself, once it is the one shown. */}
        {state.stale && state.kind !== "image" && (
          <span className="stage__stale">outdated version on this device</span>
        )}
        {state.kind === "image" && (
          <StagePicture
            picture={{ url: layerUrl, stale: state.stale }}
            zoomed={live && zoomed}
            leaving={!live}
            onResult={(message) => {
              if (live) onAssetError?.(message);
              shownHere();
            }}
          />
        )}
        {state.kind === "deck" && (
          <DeckViewer
            url={layerUrl}
            page={live ? deckPage : layer.page}
            onLoaded={live ? (count) => onDeckPageCount?.(count) : undefined}
            onPageChange={live ? (page) => onDeckPageChange?.(page) : undefined}
            onLink={live ? setLinkUrl : undefined}
            onShown={shownHere}
          />
        )}
        {state.kind === "video" && (
          <StageVideo
            stageState={state}
            onAssetError={live ? onAssetError : undefined}
            onRefusal={live ? onVideoRefusal : undefined}
            onShown={shownHere}
            leaving={!live}
          />
        )}
      </div>
    );
  };

  return (
    <div
      className="stage stage--on"
      onClick={wanted.state.kind === "image" ? onToggleZoom : undefined}
    >
      {/* The item coming in lies beneath the one shown, which hides it until it is ready. */}
      {coming !== null && drawLayer(coming, false)}
      {shown !== null ? (
        drawLayer(shown, true)
      ) : (
        <div className="stage__layer stage__layer--shown" />
      )}
      {linkUrl !== null && <StagePlayer url={linkUrl} onClose={() => setLinkUrl(null)} />}
      {shown !== null && <span className="stage__watermark">Halvex</span>}
    </div>
  );
}
