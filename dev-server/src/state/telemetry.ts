import type { PresentationEvent } from "@halvex/shared/domain";

export interface ReceivedEvent extends PresentationEvent {
  deviceId: string;
  accountId: string;
  receivedAt: string;
}

/** Presentation events as received, in memory. */
export class Telemetry {
  readonly events: ReceivedEvent[] = [];
  private readonly seen = new Set<string>();

  /**
   * Stores a batch; answers how many were new. A device may send a batch again after a restart
   * (its queue is saved less often than it is confirmed), so an event it already sent is kept once.
   */
  record(batch: Omit<ReceivedEvent, "receivedAt">[], receivedAt: string): number {
    let added = 0;
    for (const event of batch) {
      const key = JSON.stringify([event.deviceId, event.itemId, event.startedAt, event.endedAt]);
      if (this.seen.has(key)) continue;
      this.seen.add(key);
      this.events.push({ ...event, receivedAt });
      added += 1;
    }
    return added;
  }
}
