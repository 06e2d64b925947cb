// The stage surface: what gets shared. It draws one stage state, a video, an image or a deck, or
// black, and carries nothing a representative thinks with: no notes, cues, names, paths or counter.
import { useEffect, useRef, useState } from "react";
import type { StageState } from "../../platform/types";
import { DeckViewer } from "./DeckViewer";
import { StagePicture } from "./StagePicture";
import { StagePlayer } from "./StagePlayer";
import { StageVideo } from "./StageVideo";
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
  zoomed: boolean;
  onToggleZoom: () => void;
}

export function Stage({
  stageState,
  deckPage,
  onDeckPageCount,
  onDeckPageChange,
  onPlayerOpenChange,
  onAssetError,
  onVideoRefusal,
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

  if (url === null) return <div className="stage stage--black" />;

  const reportError = (message: string | null) => onAssetError?.(message);
  return (
    <div
      className="stage stage--on"
      onClick={stageState.kind === "image" ? onToggleZoom : undefined}
    >
      {/* A picture says so itself, once it is the one shown. */}
      {stageState.stale && stageState.kind !== "image" && (
        <span className="stage__stale">outdated version on this device</span>
      )}
      {stageState.kind === "image" && (
        <StagePicture
          picture={{ url, stale: stageState.stale }}
          zoomed={zoomed}
          onResult={reportError}
        />
      )}
      {stageState.kind === "deck" && (
        <DeckViewer
          url={url}
          page={deckPage}
          onLoaded={(count) => onDeckPageCount?.(count)}
          onPageChange={(page) => onDeckPageChange?.(page)}
          onLink={setLinkUrl}
        />
      )}
      {stageState.kind === "video" && (
        <StageVideo stageState={stageState} onAssetError={reportError} onRefusal={onVideoRefusal} />
      )}
      {linkUrl !== null && <StagePlayer url={linkUrl} onClose={() => setLinkUrl(null)} />}
      <span className="stage__watermark">Halvex</span>
    </div>
  );
}
