// The object addresses of the covers this store made (fetched cover images, drawn deck covers).
// Each holds its image in memory until released, so one that leaves the covers (replaced by a
// newer address, or forgotten with its item) is released at once. Addresses the platform hands
// out (asset addresses, the browser's cached blob addresses) are its own and never touched here.
import type { Action } from "./state";

type Covers = Readonly<Record<string, string>>;

function at(covers: Covers, key: string | null): string[] {
  return key !== null && Object.hasOwn(covers, key) ? [covers[key]!] : [];
}

export class CoverAddresses {
  private readonly owned = new Set<string>();

  constructor(private readonly revoke: (url: string) => void) {}

  /** Notes an address this store made; answers it. */
  own(url: string): string {
    this.owned.add(url);
    return url;
  }

  /** Releases an owned address that never reached the covers. */
  release(url: string): void {
    if (!this.owned.delete(url)) return;
    this.revoke(url);
  }

  /** Releases the owned addresses that `action` took out of the covers. */
  afterChange(action: Action, before: Covers, after: Covers): void {
    if (before === after || this.owned.size === 0) return;
    // The actions that set one cover change one key; anything else is compared whole.
    let dropped: string[];
    if (action.type === "thumbnail") dropped = at(before, action.key);
    else if (action.type === "thumbnails") {
      dropped = action.covers.flatMap((cover) => at(before, cover.key));
    } else if (action.type === "download-done") dropped = at(before, action.thumbnailHandle);
    else if (action.type === "downloads-done") {
      dropped = action.files.flatMap((file) => at(before, file.thumbnailHandle));
    } else {
      const kept = new Set(Object.values(after));
      dropped = Object.values(before).filter((url) => !kept.has(url));
    }
    for (const url of dropped) {
      if (!this.owned.has(url) || Object.values(after).includes(url)) continue;
      this.owned.delete(url);
      this.revoke(url);
    }
  }
}
