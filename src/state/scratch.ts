// Typed arrays kept from one call to the next, for work that is thrown away when the call returns.
// The first write to each page of a fresh large typed array costs the program a page fault, and
// the arrays behind a new index of a 100,000-item catalogue come to megabytes: tens of
// milliseconds of faults where a kept array costs none. Each slot has one use; an array taken
// from here holds whatever the last call left in it, and nothing may keep it past its own call.

type Typed = Int8Array | Uint8Array | Uint16Array | Int32Array | Float64Array;

const kept = new Map<string, Typed>();

/** `n` elements of the slot's array, grown when it is too small; their contents are left over. */
export function scratch<T extends Typed>(
  slot: string,
  make: new (length: number) => T,
  n: number,
): T {
  let found = kept.get(slot) as T | undefined;
  if (found === undefined || found.length < n || !(found instanceof make)) {
    found = new make(n);
    kept.set(slot, found);
  }
  return found.subarray(0, n) as T;
}

/**
 * The slot's whole array, at least `n` long; when it must grow, to twice that, with its first
 * `keep` elements carried over.
 */
export function scratchGrown<T extends Typed>(
  slot: string,
  make: new (length: number) => T,
  n: number,
  keep: number,
): T {
  const found = kept.get(slot);
  if (found instanceof make && found.length >= n) return found;
  const grown = new make(2 * n);
  if (found instanceof make) grown.set(found.subarray(0, keep) as unknown as ArrayLike<number>);
  kept.set(slot, grown);
  return grown;
}
