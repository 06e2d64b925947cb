// Covers arrive one at a time (a catalogue cover fetched, a deck's cover drawn), and setting one
// copies the map of covers, which grows with the catalogue: set one by one, a large catalogue's
// covers would cost more with each. They are gathered and set together a short while after the
// first of a batch arrived, or longer once setting them grows costly, so covers take a bounded
// share of the page's time however many there are.
import type { CoverArrival } from "./state";

/** A batch is set this long after its first cover arrived, or later once setting grows costly. */
export const COVERS_EVERY_MS = 100;
/** After a batch is set, the next one waits this many times as long as setting it took... */
export const COVERS_PACE = 9;
/** ...but never longer than this. */
export const COVERS_MAX_WAIT_MS = 1000;

export class CoverArrivals {
  private pending = new Map<string, string>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private wait = COVERS_EVERY_MS;

  constructor(
    private readonly set: (covers: CoverArrival[]) => void,
    /** An address replaced before its batch was set: never shown, so its owner may release it. */
    private readonly replaced: (url: string) => void,
    private readonly clock: () => number = () => performance.now(),
  ) {}

  add(key: string, url: string): void {
    const earlier = this.pending.get(key);
    if (earlier !== undefined && earlier !== url) this.replaced(earlier);
    this.pending.set(key, url);
    this.timer ??= setTimeout(() => this.flush(), this.wait);
  }

  /** A cover for the key is waiting to be set. */
  has(key: string): boolean {
    return this.pending.has(key);
  }

  /** Sets every cover gathered so far, now. */
  flush(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    if (this.pending.size === 0) return;
    const covers = [...this.pending].map(([key, url]) => ({ key, url }));
    this.pending = new Map();
    const began = this.clock();
    this.set(covers);
    const cost = this.clock() - began;
    this.wait = Math.min(Math.max(COVERS_EVERY_MS, cost * COVERS_PACE), COVERS_MAX_WAIT_MS);
  }
}
