// The stage's own video: started by itself, with quiet controls in a corner and one sentence when
// the web view refuses to start it. The element is the only source of truth; this mirrors it.
import { useCallback, useEffect, useRef, useState, type SyntheticEvent } from "react";
import { isSilent, playbackRefusal, releaseAfterPaint } from "../../lib/media";
import { formatMediaClock } from "@halvex/shared/format";
import { progressPercent } from "../../lib/scrub";
import type { StageState } from "../../platform/types";
import "./media.css";

export const VIDEO_READ_FAILED = "The video could not be read from this laptop.";

export interface StageVideoProps {
  stageState: StageState;
  /** A sentence when the element cannot read the file; null once its first data arrived. */
  onAssetError?: (message: string | null) => void;
  /** The refusal sentence when the web view would not start the video; null once it plays. */
  onRefusal?: (refusal: string | null) => void;
  /** Once per address: its first picture is on screen, or it could not be read. */
  onShown?: () => void;
  /** Another item is on its way: this one keeps its picture but falls silent and still. */
  leaving?: boolean;
}

const HAVE_METADATA = 1;
const HAVE_CURRENT_DATA = 2;

function finiteOrZero(value: number): number {
  return Number.isFinite(value) ? value : 0;
}

const stop = (event: SyntheticEvent) => event.stopPropagation();

/**
 * Runs `then` once the video has its first picture to draw. Its first data is that picture: frame
 * callbacks would be surer, but a video still lying beneath the item shown presents no frames.
 */
function whenFirstPicture(video: HTMLVideoElement, then: () => void): () => void {
  if (video.readyState >= HAVE_CURRENT_DATA) {
    then();
    return () => undefined;
  }
  video.addEventListener("loadeddata", then, { once: true });
  return () => video.removeEventListener("loadeddata", then);
}

export function StageVideo({
  stageState,
  onAssetError,
  onRefusal,
  onShown,
  leaving = false,
}: StageVideoProps) {
  const url = stageState.url ?? "";
  const cueInMs = stageState.cueInMs;
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [playing, setPlaying] = useState(false);
  const [silent, setSilent] = useState(false);
  const [position, setPosition] = useState(0);
  const [length, setLength] = useState(0);

  // Only changes are told: a video that starts at once says nothing.
  const told = useRef<string | null>(null);
  const tell = useRef(onRefusal);
  tell.current = onRefusal;
  useEffect(() => {
    if (refusal === told.current) return;
    told.current = refusal;
    tell.current?.(refusal);
  }, [refusal]);

  // Whether the start this address makes once its metadata is read has been made.
  const begun = useRef(false);
  const leavingRef = useRef(leaving);
  leavingRef.current = leaving;
  const startVideo = useCallback(() => {
    const video = videoRef.current;
    if (!video || leavingRef.current) return;
    let started: Promise<void> | undefined;
    try {
      started = video.play();
    } catch (failure) {
      setRefusal(playbackRefusal(failure));
      return;
    }
    void Promise.resolve(started).then(
      () => setRefusal(null),
      (failure: unknown) => setRefusal(playbackRefusal(failure)),
    );
  }, []);

  useEffect(() => {
    const video = videoRef.current;
    if (!video) return;
    setRefusal(null);
    setPlaying(!video.paused);
    setSilent(isSilent(video));
    setPosition(0);
    setLength(finiteOrZero(video.duration));
    let gone = false;
    begun.current = false;
    const begin = () => {
      if (gone) return;
      begun.current = true;
      if (cueInMs !== null && cueInMs > 0) {
        try {
          video.currentTime = cueInMs / 1000;
        } catch {
          // Not seekable yet: it starts from the beginning.
        }
      }
      startVideo();
    };
    if (video.readyState >= HAVE_METADATA) begin();
    else video.addEventListener("loadedmetadata", begin, { once: true });
    return () => {
      gone = true;
      video.removeEventListener("loadedmetadata", begin);
    };
  }, [url, cueInMs, startVideo]);

  const shown = useRef(onShown);
  shown.current = onShown;
  useEffect(() => {
    const video = videoRef.current;
    if (!video) return;
    const failed = () => shown.current?.();
    video.addEventListener("error", failed);
    const stop = whenFirstPicture(video, () => shown.current?.());
    return () => {
      stop();
      video.removeEventListener("error", failed);
    };
  }, [url]);

  // The client must not go on hearing an item the representative has moved on from; one they step
  // back to before the next item took the stage plays on as they left it, sound included.
  const beforeLeaving = useRef<{ muted: boolean; playing: boolean } | null>(null);
  useEffect(() => {
    const video = videoRef.current;
    if (!video) return;
    if (leaving) {
      // A video standing still (paused, or at its end) is neither heard nor moving: it is left as
      // it is. Paused and muted again at its end, it held up the loading of the next video (by
      // about 40 ms, moving from the demo's 1080p video).
      if (beforeLeaving.current === null && video.paused && begun.current) return;
      // A start still waiting for the file's metadata counts as playing.
      beforeLeaving.current ??= {
        muted: video.muted,
        playing: !video.paused || video.readyState < HAVE_METADATA,
      };
      video.muted = true;
      video.pause();
      return;
    }
    const was = beforeLeaving.current;
    if (was === null) return;
    beforeLeaving.current = null;
    video.muted = was.muted;
    if (was.playing) startVideo();
  }, [leaving, startVideo]);

  // Leaving the stage lets go of the decoder and its buffers soon, not when the element is
  // collected; once the item that took its place is on screen.
  useEffect(() => {
    const video = videoRef.current;
    return () => {
      if (video) releaseAfterPaint(video);
    };
  }, []);

  const togglePlay = () => {
    const video = videoRef.current;
    if (!video) return;
    if (video.paused) startVideo();
    else video.pause();
  };

  const toggleSound = () => {
    const video = videoRef.current;
    if (video) video.muted = !video.muted;
  };

  const seekTo = (seconds: number) => {
    const video = videoRef.current;
    if (!video || !Number.isFinite(seconds)) return;
    try {
      // A scrub never pauses; the position comes back through the element's own events.
      video.currentTime = Math.max(0, seconds);
    } catch {
      // Not seekable yet.
    }
  };

  const readLength = () => setLength(finiteOrZero(videoRef.current?.duration ?? 0));
  const readPosition = () => setPosition(videoRef.current?.currentTime ?? 0);
  const percent = progressPercent(position, length);
  const clock = `${formatMediaClock(position)} / ${formatMediaClock(length)}`;

  return (
    <>
      <div className="stage-video" onClick={togglePlay}>
        <video
          ref={videoRef}
          src={url}
          playsInline
          preload="auto"
          onPlay={() => setPlaying(true)}
          onPause={() => setPlaying(false)}
          onVolumeChange={() => videoRef.current && setSilent(isSilent(videoRef.current))}
          onTimeUpdate={readPosition}
          onSeeked={readPosition}
          onLoadedMetadata={readLength}
          onDurationChange={readLength}
          onError={() => onAssetError?.(VIDEO_READ_FAILED)}
          onLoadedData={() => onAssetError?.(null)}
        />
      </div>
      <div className="video-controls" onClick={stop} onPointerDown={stop} onPointerUp={stop}>
        <div className="video-controls__scrub">
          {length > 0 && (
            <input
              type="range"
              min={0}
              max={length}
              step={1}
              value={Math.min(Math.floor(position), length)}
              aria-label="Seek through this video"
              title={`Scrub through this video — ${formatMediaClock(position)} of ${formatMediaClock(length)}`}
              style={{
                background: `linear-gradient(to right, var(--accent, #0063ff) ${percent}%, rgb(255 255 255 / 28%) ${percent}%)`,
              }}
              onChange={(event) => seekTo(Number(event.currentTarget.value))}
            />
          )}
          <span className="video-controls__clock">{clock}</span>
        </div>
        <div className="video-controls__buttons">
          <button
            type="button"
            title={playing ? "Pause" : "Play"}
            aria-label={playing ? "Pause" : "Play"}
            onClick={togglePlay}
          >
            {playing ? "❙❙ Pause" : "▶ Play"}
          </button>
          <button
            type="button"
            title={silent ? "Turn the sound on" : "Mute"}
            aria-label={silent ? "Turn the sound on" : "Mute"}
            aria-pressed={silent}
            onClick={toggleSound}
          >
            {silent ? "Unmute" : "Mute"}
          </button>
        </div>
      </div>
      {refusal !== null && (
        <p className="stage__refusal" role="status">
          {refusal}
        </p>
      )}
    </>
  );
}
