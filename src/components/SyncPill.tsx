// The mirror chip in the app bar, with its detail panel on hover or focus.
import { useId, useState } from "react";
import { formatBytes } from "@halvex/shared/format";
import { selectHealth, selectMirrorProgress, type MirrorInFlight } from "../state/queries";
import { usePresenter } from "../state/store";
import { Icon } from "./Icon";
import { failuresHeading, phaseWord, shortTitle, wholePercent } from "./syncText";

export const NAMED_ROWS = 5;
const NAMED_FAILURES = 3;

function percentOf(entry: MirrorInFlight): number | null {
  if (entry.bytesTotal <= 0) return null;
  return Math.min(wholePercent(entry.bytesDone / entry.bytesTotal), 100);
}

function dashPercent(percent: number | null): string {
  return percent === null ? "" : ` — ${percent}%`;
}

export function SyncPill() {
  const { state, syncNow } = usePresenter();
  const [open, setOpen] = useState(false);
  const panelId = useId();
  const health = selectHealth(state);
  if (health === null) {
    return (
      <span className="sync-pill sync-pill--static" title="Reading the catalogue">
        <Icon name="sync" size={16} />
        <span>Loading</span>
      </span>
    );
  }
  const progress = selectMirrorProgress(state);
  const inFlight = progress.inFlight;
  const percents = inFlight.map(percentOf);
  let leading = -1;
  for (let i = 0; i < inFlight.length; i += 1) {
    if (leading < 0 || (percents[i] ?? 0) < (percents[leading] ?? 0)) leading = i;
  }
  const missing = health.absent + health.outdatedCount;
  const failed = progress.failures.length;
  const running = state.sync.running;
  const overall = wholePercent(progress.fraction);

  let label: string;
  if (running && inFlight.length === 0) label = "Checking the catalogue…";
  else if (running && inFlight.length === 1)
    label = `Getting ${shortTitle(inFlight[0]!.title)}${dashPercent(percents[0] ?? null)}`;
  else if (running && inFlight.length > 1)
    label = `Getting ${inFlight.length}${dashPercent(percents[leading] ?? null)}`;
  else if (failed > 0) label = `${failed} could not be fetched`;
  else if (missing > 0) label = `${missing} still to fetch`;
  else label = "Everything in the catalogue is here";

  const heading = running
    ? "Mirroring the portfolio"
    : failed > 0
      ? "Some assets did not arrive"
      : "The portfolio on this laptop";

  return (
    <div
      className="sync-pill-wrap"
      onMouseEnter={() => setOpen(true)}
      onMouseLeave={() => setOpen(false)}
      onFocus={() => setOpen(true)}
      onBlur={() => setOpen(false)}
      tabIndex={running ? 0 : -1}
      aria-label={running ? `Mirror progress: ${label}` : undefined}
    >
      <button
        type="button"
        className="sync-pill"
        disabled={running}
        onClick={() => void syncNow()}
        aria-describedby={open ? panelId : undefined}
      >
        <Icon name="sync" size={16} />
        <span>{label}</span>
      </button>
      {open && (
        <div className="sync-panel" id={panelId} role="status">
          <div className="sync-panel__head">
            <strong>{heading}</strong>
            {progress.bytesTotal > 0 && (
              <span className="mono">
                {formatBytes(progress.bytesFetched)} / {formatBytes(progress.bytesTotal)}
              </span>
            )}
          </div>
          <div className="progress">
            <div className="progress__fill" style={{ width: `${overall}%` }} />
          </div>
          <p>
            {`${progress.present} of ${progress.total} ${progress.total === 1 ? "published asset" : "published assets"} on this laptop`}
            {missing > 0 ? `, ${missing} ${missing === 1 ? "item" : "items"} still to fetch` : ""}
          </p>
          {inFlight.length > 0 ? (
            <ul className="sync-panel__rows">
              {inFlight.slice(0, NAMED_ROWS).map((entry, i) => {
                const percent = percents[i] ?? null;
                const phase = phaseWord(entry.phase);
                return (
                  <li key={entry.key}>
                    <div className="sync-panel__row-head">
                      <span className="sync-panel__title" title={entry.title}>
                        {entry.title}
                      </span>
                      <span className="mono">{percent === null ? phase : `${percent}%`}</span>
                    </div>
                    <div
                      className="progress progress--thin"
                      role="progressbar"
                      aria-label={`${entry.title}: ${phase}`}
                      aria-valuemin={0}
                      aria-valuemax={100}
                      aria-valuenow={percent ?? 0}
                    >
                      <div className="progress__fill" style={{ width: `${percent ?? 0}%` }} />
                    </div>
                    <span className="faint">
                      {phase}
                      {entry.bytesTotal > 0
                        ? ` · ${formatBytes(entry.bytesDone)} of ${formatBytes(entry.bytesTotal)}`
                        : ""}
                    </span>
                  </li>
                );
              })}
              {inFlight.length > NAMED_ROWS && (
                <li className="faint">and {inFlight.length - NAMED_ROWS} more</li>
              )}
            </ul>
          ) : running ? (
            <p className="faint">Asking the studio what has changed…</p>
          ) : null}
          {failed > 0 && (
            <div className="sync-panel__failures">
              <strong>{failuresHeading(failed)}</strong>
              <ul>
                {progress.failures.slice(0, NAMED_FAILURES).map((failure) => (
                  <li key={failure.key}>
                    <span className="sync-panel__failure-title">{failure.title}</span>
                    <span className="faint">{failure.error}</span>
                  </li>
                ))}
                {failed > NAMED_FAILURES && (
                  <li className="faint">and {failed - NAMED_FAILURES} more</li>
                )}
              </ul>
              <p className="faint">
                Syncing retries these. If they keep failing the file is missing from storage, which
                the studio can see.
              </p>
            </div>
          )}
          {!running && inFlight.length === 0 && failed === 0 && (
            <p className="faint">Nothing is arriving. Click to check for a newer catalogue.</p>
          )}
        </div>
      )}
    </div>
  );
}
