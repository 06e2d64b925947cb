// The launch gate: the library opens once every published item is on this laptop at its current
// version, or once a finished pass left some missing and the representative chooses to go on.
import { useRef } from "react";
import { formatBytes } from "@halvex/shared/format";
import { failuresHeading, phaseWord, wholePercent } from "../components/syncText";
import { Wordmark } from "../components/Wordmark";
import type { MirrorProgress } from "../state/queries";

export interface SyncGateProps {
  progress: MirrorProgress;
  error: string | null;
  running: boolean;
  onRetry: () => void;
  onContinue: () => void;
}

const NAMED_IN_FLIGHT = 4;
const NAMED_FAILURES = 3;

export function SyncGate({ progress, error, running, onRetry, onContinue }: SyncGateProps) {
  const stalled = progress.settled && !progress.done;
  // The bar and the byte count keep their highest mark: a failed transfer's partial bytes leave the
  // count and a retry reports from its start, yet the gate must never be seen going backwards.
  const highest = useRef(0);
  const fetched = Math.min(Math.max(highest.current, progress.bytesFetched), progress.bytesTotal);
  highest.current = fetched;
  const percent = wholePercent(
    progress.bytesTotal > 0 ? fetched / progress.bytesTotal : progress.fraction,
  );
  const inFlight = progress.inFlight;
  const failures = progress.failures;
  const waiting = progress.missing + progress.outdated;
  return (
    <main className="sync-gate">
      <section className="sync-gate__panel">
        <header className="panel-head">
          <Wordmark />
          <p className="caption">Portfolio</p>
        </header>
        <h1>{stalled ? "Some of the portfolio is missing" : "Getting this laptop ready"}</h1>
        <p className="lead">
          {stalled
            ? "Everything below could be fetched except these. A slow connection is the usual reason."
            : "The portfolio is copied onto this device before the library opens, so nothing has to load in the room."}
        </p>
        <div
          className="progress"
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
        >
          <div className="progress__fill" style={{ width: `${percent}%` }} />
        </div>
        <p className="sync-gate__count">
          <span>
            {`${progress.present} of ${progress.total} ${progress.total === 1 ? "asset" : "assets"} on this laptop`}
          </span>
          {progress.bytesTotal > 0 && (
            <span className="mono">
              {formatBytes(fetched)} / {formatBytes(progress.bytesTotal)}
            </span>
          )}
        </p>
        {inFlight.length > 0 && (
          <ul className="sync-gate__list">
            {inFlight.slice(0, NAMED_IN_FLIGHT).map((entry) => (
              <li key={entry.key}>
                <span className="sync-gate__title">{entry.title}</span>
                <span className="faint">
                  {phaseWord(entry.phase)}
                  {entry.bytesTotal > 0
                    ? ` · ${formatBytes(entry.bytesDone)} / ${formatBytes(entry.bytesTotal)}`
                    : ""}
                </span>
              </li>
            ))}
            {inFlight.length > NAMED_IN_FLIGHT && (
              <li className="faint">and {inFlight.length - NAMED_IN_FLIGHT} more</li>
            )}
          </ul>
        )}
        {!stalled && running && inFlight.length === 0 && (
          <p className="hint">Checking the studio for anything new…</p>
        )}
        {error !== null && <div className="banner banner--error">{error}</div>}
        {stalled && (
          <>
            {failures.length > 0 && (
              <div className="sync-gate__failures">
                <h2>{failuresHeading(failures.length)}</h2>
                <ul className="sync-gate__list">
                  {failures.slice(0, NAMED_FAILURES).map((failure) => (
                    <li key={failure.key}>
                      <span className="sync-gate__title">{failure.title}</span>
                      <span className="faint">{failure.error}</span>
                    </li>
                  ))}
                  {failures.length > NAMED_FAILURES && (
                    <li className="faint">and {failures.length - NAMED_FAILURES} more</li>
                  )}
                </ul>
              </div>
            )}
            <div className="sync-gate__actions">
              <button type="button" className="btn" onClick={onRetry}>
                Try again
              </button>
              <button
                type="button"
                className="btn btn--secondary"
                title="Open the library with the assets that are already on this device"
                onClick={onContinue}
              >
                Continue with {waiting} missing
              </button>
            </div>
          </>
        )}
      </section>
    </main>
  );
}
