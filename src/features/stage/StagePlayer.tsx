// The linked-video player: a link pressed on a deck page plays over the deck in the window that is
// already shared, as an outside service's embed or a video file, or says plainly that it opens on
// the web. Embedded players are sandboxed: they cannot navigate the Stage, open windows or reach
// anything of this program.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { classifyLink } from "../../lib/deckLinks";
import {
  EXTERNAL_LINK_DESKTOP_HINT,
  EXTERNAL_LINK_NOTE,
  fullscreenRefusal,
  releaseOnDetach,
  remoteFileRefusal,
} from "../../lib/media";
import { opensInTab } from "../../platform/external";
import { usePresenter } from "../../state/store";
import { EmbedFrame } from "./EmbedFrame";
import "./media.css";

/** How long a full-screen request may stay unanswered before it counts as refused. */
export const FULLSCREEN_SETTLE_MS = 700;

export interface StagePlayerProps {
  url: string;
  onClose: () => void;
}

export function StagePlayer({ url, onClose }: StagePlayerProps) {
  const { platform } = usePresenter();
  const target = useMemo(() => classifyLink(url), [url]);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const [fullscreen, setFullscreen] = useState(false);
  const [unavailable, setUnavailable] = useState(false);
  const [filling, setFilling] = useState(false);
  const [fileFailed, setFileFailed] = useState(false);
  const settleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => setFileFailed(false), [url]);

  useEffect(() => {
    const follow = () => setFullscreen(document.fullscreenElement === rootRef.current);
    document.addEventListener("fullscreenchange", follow);
    return () => {
      document.removeEventListener("fullscreenchange", follow);
      if (settleTimer.current !== null) clearTimeout(settleTimer.current);
      // Closing the player never leaves the window in full screen on the player's account.
      if (rootRef.current !== null && document.fullscreenElement === rootRef.current) {
        void document.exitFullscreen().catch(() => undefined);
      }
    };
  }, []);

  const requestFullscreen = () => {
    const root = rootRef.current;
    if (!root) return;
    let settled = false;
    const settle = (working: boolean) => {
      if (settled) return;
      settled = true;
      if (settleTimer.current !== null) clearTimeout(settleTimer.current);
      settleTimer.current = null;
      setFullscreen(working);
      setUnavailable(!working);
    };
    // A window out of focus may accept the request and never honour it.
    settleTimer.current = setTimeout(
      () => settle(document.fullscreenElement === root),
      FULLSCREEN_SETTLE_MS,
    );
    try {
      root.requestFullscreen().then(
        () => settle(true),
        () => settle(false),
      );
    } catch {
      settle(false);
    }
  };

  const toggleFullscreen = () => {
    if (document.fullscreenElement) {
      void document.exitFullscreen().catch(() => undefined);
    } else if (unavailable) {
      setFilling((was) => !was);
    } else {
      requestFullscreen();
    }
  };

  // Escape undoes full screen or filling before it closes, so one press too many never loses the video.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || document.fullscreenElement) return;
      event.preventDefault();
      if (filling) setFilling(false);
      else onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [filling, onClose]);

  const canOpenTab = platform.capabilities.openExternal;
  const openInTab = useCallback(
    (address: string) => {
      if (!canOpenTab || !opensInTab(address)) return;
      platform.openExternal(address).catch(() => undefined);
    },
    [canOpenTab, platform],
  );

  const fullscreenLabel = fullscreen
    ? "Exit full screen"
    : filling
      ? "Show controls"
      : unavailable
        ? "Fill the window"
        : "Full screen";

  const address = target.kind === "external" ? target.url : target.src;
  const tabButton = (where: string) =>
    canOpenTab && opensInTab(where) ? (
      <button type="button" className="btn btn--ghost" onClick={() => openInTab(where)}>
        Open in a tab
      </button>
    ) : null;

  return (
    <div
      ref={rootRef}
      className={`linked-player${filling ? " linked-player--filling" : ""}`}
      data-kind={target.kind}
    >
      <div className="linked-player__frame">
        <button
          type="button"
          className="linked-player__close"
          title="Back to the deck"
          aria-label="Back to the deck"
          onClick={onClose}
        >
          ✕
        </button>
        {target.kind === "embed" && (
          <EmbedFrame src={target.src} title={`${target.label} player`} />
        )}
        {target.kind === "file" && !fileFailed && (
          <video
            ref={releaseOnDetach}
            src={target.src}
            controls
            autoPlay
            playsInline
            onError={() => setFileFailed(true)}
          />
        )}
        {target.kind === "file" && fileFailed && (
          <div className="linked-player__panel">
            <span className="linked-player__badge">{target.label}</span>
            <p>{remoteFileRefusal()}</p>
            <p className="linked-player__address">{target.src}</p>
            {tabButton(target.src)}
          </div>
        )}
        {target.kind === "external" && (
          <div className="linked-player__panel">
            <span className="linked-player__badge">{target.label}</span>
            <p>{EXTERNAL_LINK_NOTE}</p>
            <p className="linked-player__address">{target.url}</p>
            {!canOpenTab && <p className="linked-player__hint">{EXTERNAL_LINK_DESKTOP_HINT}</p>}
          </div>
        )}
      </div>
      <div className="linked-player__bar">
        <span className="linked-player__label">{target.label}</span>
        <span className="linked-player__spacer" />
        {document.fullscreenEnabled && (
          <button type="button" className="btn btn--ghost" onClick={toggleFullscreen}>
            {fullscreenLabel}
          </button>
        )}
        {target.kind === "external" && tabButton(address)}
        <button type="button" className="btn btn--ghost" onClick={onClose}>
          Back to deck
        </button>
      </div>
      {unavailable && !filling && (
        <p className="linked-player__note" role="status">
          {fullscreenRefusal()}
        </p>
      )}
    </div>
  );
}
