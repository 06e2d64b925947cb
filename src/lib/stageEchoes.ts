// A window's own stage-state sends come back to it (the event reaches every window, the sender
// included) and may arrive after a newer send. Each send is noted and its echo matched in order, so
// a late echo of an earlier page never winds the shown page back.
import type { StageState } from "../platform/types";

const MAX_PENDING = 64;

function echoKey(state: StageState): string {
  return [state.itemId ?? "", state.deckPage, state.blank, state.pageCount ?? ""].join("\u0000");
}

export class StageEchoes {
  private pending: string[] = [];

  sent(state: StageState): void {
    this.pending.push(echoKey(state));
    if (this.pending.length > MAX_PENDING) this.pending.shift();
  }

  /** True, once, for the echo of a state this window sent. */
  isEcho(state: StageState): boolean {
    const at = this.pending.indexOf(echoKey(state));
    if (at === -1) return false;
    this.pending.splice(0, at + 1);
    return true;
  }
}
