// What was shown in meetings, held in memory, bounded, and sent in batches. Sending never interrupts
// a meeting: a failed send is silent and the events wait for the next attempt.
import type { PresentationEvent } from "@halvex/shared/domain";
import { MAX_DWELL_MS, presentationEventSchema } from "@halvex/shared/schemas";
import { isRecord } from "@halvex/shared/values";

export const MAX_QUEUED = 500;
export const MIN_DWELL_MS = 1500;
export const DEFAULT_BATCH_SIZE = 50;
export const FLUSH_INTERVAL_MS = 60_000;

/** An event with the account it was shown under: it is only ever sent with that account's session. */
export interface QueuedEvent extends PresentationEvent {
  accountId: string | null;
}

export interface TelemetrySnapshot {
  pending: QueuedEvent[];
  droppedCount: number;
}

/** A snapshot as read back from the saved document: its entries are not yet known to be events. */
export interface SavedTelemetry {
  pending: readonly unknown[];
  droppedCount: number;
}

export interface TelemetryApi {
  recordEvents(events: readonly PresentationEvent[]): Promise<boolean>;
}

export interface FlushResult {
  sent: number;
  ok: boolean;
}

export class TelemetryQueue {
  private pending: QueuedEvent[] = [];
  private dropped = 0;
  private running: Promise<FlushResult> | null = null;

  /** `currentAccount` answers the signed-in account's identifier, or null when signed out. */
  constructor(
    private readonly api: TelemetryApi,
    private readonly currentAccount: () => string | null,
  ) {}

  size(): number {
    return this.pending.length;
  }

  droppedCount(): number {
    return this.dropped;
  }

  snapshot(): TelemetrySnapshot {
    return { pending: this.pending.map((event) => ({ ...event })), droppedCount: this.dropped };
  }

  restore(snapshot: SavedTelemetry): void {
    // A saved document is outside input: an entry the server would refuse would hold back every
    // batch after it, so it is left out here.
    this.pending = snapshot.pending
      .map(readQueuedEvent)
      .filter((event): event is QueuedEvent => event !== null)
      .slice(-MAX_QUEUED);
    this.dropped = snapshot.droppedCount;
  }

  record(
    itemId: string,
    versionId: string | null,
    runOfShowId: string | null,
    startedAt: string,
    endedAt: string,
    repRating?: 1 | -1,
  ): void {
    const elapsed = Date.parse(endedAt) - Date.parse(startedAt);
    const dwellMs = Number.isFinite(elapsed) && elapsed > 0 ? Math.round(elapsed) : 0;
    // A slot flicked past in under a second and a half was not shown; one on screen for more than a
    // day was left there (or the clock jumped), and the server refuses it.
    if (dwellMs < MIN_DWELL_MS || dwellMs > MAX_DWELL_MS) return;
    this.pending.push({
      deviceId: "",
      itemId,
      versionId,
      runOfShowId,
      startedAt,
      endedAt,
      dwellMs,
      repRating: repRating ?? null,
      accountId: this.currentAccount(),
    });
    const surplus = this.pending.length - MAX_QUEUED;
    if (surplus > 0) {
      this.pending.splice(0, surplus);
      this.dropped += surplus;
    }
  }

  rate(itemId: string, rating: 1 | -1): void {
    for (let i = this.pending.length - 1; i >= 0; i--) {
      const event = this.pending[i];
      if (event?.itemId === itemId) {
        event.repRating = rating;
        return;
      }
    }
  }

  /** One flush at a time; a call during a flush joins it. */
  flush(batchSize: number = DEFAULT_BATCH_SIZE): Promise<FlushResult> {
    if (this.running) return this.running;
    const run = this.sendAll(Math.max(1, Math.floor(batchSize))).finally(() => {
      this.running = null;
    });
    this.running = run;
    return run;
  }

  private async sendAll(batchSize: number): Promise<FlushResult> {
    const account = this.currentAccount();
    let sent = 0;
    if (account === null) return { sent, ok: this.pending.length === 0 };
    for (;;) {
      // Events shown under another account wait for that account; they never travel with this one's
      // token. An event recorded with no account known goes with whoever is signed in, so it is
      // never stranded.
      const batch = this.pending
        .filter((event) => event.accountId === account || event.accountId === null)
        .slice(0, batchSize);
      if (batch.length === 0) return { sent, ok: true };
      const accepted = await this.api.recordEvents(
        batch.map(({ accountId: _, ...event }) => event),
      );
      if (!accepted) return { sent, ok: false };
      const confirmed = new Set<QueuedEvent>(batch);
      this.pending = this.pending.filter((event) => !confirmed.has(event));
      sent += batch.length;
      if (this.currentAccount() !== account) return { sent, ok: false };
    }
  }
}

/** A saved event the server's own rules accept, with its account; null for anything else. */
function readQueuedEvent(entry: unknown): QueuedEvent | null {
  if (!isRecord(entry)) return null;
  const checked = presentationEventSchema.parse(entry);
  if (!checked.ok) return null;
  const { deviceId, accountId } = entry;
  return {
    ...checked.value,
    deviceId: typeof deviceId === "string" ? deviceId : "",
    accountId: typeof accountId === "string" ? accountId : null,
  };
}

export interface FlushScheduleTarget {
  addEventListener(type: "online", listener: () => void): void;
  removeEventListener(type: "online", listener: () => void): void;
}

/**
 * While a window is ready: flush now, every minute, and whenever the machine comes back online.
 * Answers the function that stops it.
 */
export function startFlushSchedule(
  queue: Pick<TelemetryQueue, "flush">,
  target: FlushScheduleTarget | undefined = typeof window === "undefined" ? undefined : window,
): () => void {
  const flush = () => {
    void queue.flush();
  };
  flush();
  const timer = setInterval(flush, FLUSH_INTERVAL_MS);
  target?.addEventListener("online", flush);
  return () => {
    clearInterval(timer);
    target?.removeEventListener("online", flush);
  };
}
