// A status bar of the mirror with a "Sync now" button; compact in the presenting cockpit.
import { evaluateBinaryGate } from "@halvex/shared/gates";
import { selectHealth } from "../state/queries";
import { usePresenter } from "../state/store";

export function SyncBadge({ compact = false }: { compact?: boolean }) {
  const { state, syncNow } = usePresenter();
  const health = selectHealth(state);
  const manifest = state.manifest;
  if (health === null || manifest === null) {
    return <div className="sync-badge">Fetching the portfolio catalogue…</div>;
  }
  const gate = evaluateBinaryGate(health);
  const running = state.sync.running;
  const text =
    state.local.catalogContentHash !== manifest.contentHash && !running
      ? "Catalogue changed — syncing will update it"
      : gate.message;
  const entries = Object.values(state.downloads);
  const failed = entries.filter((entry) => entry.phase === "failed").length;
  const inFlight = entries.length - failed;
  const look = gate.severity === "info" ? "sync-badge" : `sync-badge sync-badge--${gate.severity}`;
  return (
    <div className={compact ? `${look} sync-badge--compact` : look}>
      <span className="sync-badge__text">{text}</span>
      {inFlight > 0 && <span className="faint"> · {inFlight} downloading</span>}
      {failed > 0 && (
        <span
          className="badge badge--danger"
          title="These will not arrive. Syncing retries them, but the file is missing from storage — check the publish board."
        >
          {failed} failed
        </span>
      )}
      {!compact && (
        <span className="sync-badge__counts">
          {health.ready} ready · {health.absent} not downloaded
          {health.outdatedCount > 0 ? ` · ${health.outdatedCount} outdated` : ""}
        </span>
      )}
      <button
        type="button"
        className="btn btn--secondary btn--tiny"
        disabled={running}
        onClick={() => void syncNow()}
      >
        {running ? "Syncing…" : "Sync now"}
      </button>
    </div>
  );
}
