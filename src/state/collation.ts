// Locale-aware ordering of titles, fast enough for a catalogue of a hundred thousand items.
//
// Collating every pair of titles costs a call into the collator per comparison, which at 100,000
// titles is far more than a frame. Where the user's locale is English, almost every character of
// a title carries exactly one primary weight of its own, so a title made only of such characters
// has a "primary key": one code unit per character, ordered as the collator orders them. Two such
// keys that differ order their titles exactly as the collator would (the first differing
// character decides at the primary level); equal keys, and titles with any other character, are
// left to the collator itself. The weights are read from the collator at first use, never assumed.
import { scratch, scratchGrown } from "./scratch";

let defaultCollator: Intl.Collator | null = null;

export function collator(): Intl.Collator {
  defaultCollator ??= new Intl.Collator();
  return defaultCollator;
}

/** Locale-aware comparison in the user's default locale. */
export function collate(a: string, b: string): number {
  return collator().compare(a, b);
}

const TABLE_SIZE = 0x2020;
// Printable characters that titles commonly hold beyond ASCII, each one primary weight.
const EXTRA_MARKS = ["\u2013", "\u2014", "\u2018", "\u2019", "\u201C", "\u201D"];

interface Weighing {
  /** Per character code, its primary weight, or 0 when it has none of its own. */
  table: Uint8Array;
  radix: number;
}

let weighing: Weighing | null | undefined;

function calibrate(): Weighing | null {
  const full = collator();
  const options = full.resolvedOptions();
  if (
    !/^en(?:-|$)/i.test(options.locale) ||
    options.numeric ||
    options.ignorePunctuation ||
    options.caseFirst !== "false" ||
    options.collation !== "default"
  ) {
    return null;
  }
  const base = new Intl.Collator(options.locale, { sensitivity: "base" });
  const singles: string[] = [...EXTRA_MARKS];
  for (let code = 0x20; code < 0x7f; code += 1) singles.push(String.fromCharCode(code));
  const ranked = singles.filter((ch) => base.compare(ch, "") !== 0).sort(full.compare);
  const table = new Uint8Array(TABLE_SIZE);
  let weight = 1;
  ranked.forEach((ch, i) => {
    if (i > 0 && base.compare(ranked[i - 1]!, ch) !== 0) weight += 1;
    table[ch.charCodeAt(0)] = weight;
  });
  // A letter with accents weighs what its base letter weighs; the accent only breaks ties.
  for (let code = 0xc0; code < 0x250; code += 1) {
    const ch = String.fromCharCode(code);
    const parts = ch.normalize("NFD");
    if (!/^[A-Za-z][\u0300-\u036f]+$/.test(parts)) continue;
    if (base.compare(ch, parts[0]!) === 0) table[code] = table[parts.charCodeAt(0)]!;
  }
  // Weights are kept one byte each.
  return weight < 0xff ? { table, radix: weight + 1 } : null;
}

// Weighed titles are ordered by their weights one character at a time (a radix sort: one counting
// pass per character over typed arrays), so the collator is only asked about titles whose weights
// are the same throughout. Large ranges take two characters per pass, halving the passes over
// them.
const SMALL_GROUP = 24;
const PAIR_GROUP = 2048;

interface Weights {
  /** Every weighed title's weights, laid end to end. */
  all: Uint8Array;
  /**
   * Their characters, at the same places: titles with the same weights are most often the very
   * same text, which these tell without reading the titles again from all over memory.
   */
  codes: Uint16Array;
  /** Per position, where its weights start; a title ends where the next one starts. */
  start: Int32Array;
  /** Positions of the weighed titles, in their given order. */
  keyed: Int32Array;
  /** Positions of the titles holding any other character, in their given order. */
  loose: number[];
}

/** Weighs `n` titles handed over one at a time, in their order. */
function weigher(w: Weighing, n: number) {
  // Grown as titles come, so no pass over them is needed to size it.
  let all = scratchGrown("title weights", Uint8Array, n * 16, 0);
  let codes = scratchGrown("title characters", Uint16Array, n * 16, 0);
  let room = Math.min(all.length, codes.length);
  const start = scratch("title weight starts", Int32Array, n + 1);
  const keyed = scratch("weighed titles", Int32Array, n);
  const loose: number[] = [];
  const { table } = w;
  let at = 0;
  let kept = 0;
  let i = 0;
  return {
    read: (title: string): void => {
      const length = title.length;
      if (at + length > room) {
        all = scratchGrown("title weights", Uint8Array, at + length, at);
        codes = scratchGrown("title characters", Uint16Array, at + length, at);
        room = Math.min(all.length, codes.length);
      }
      start[i] = at;
      let c = 0;
      for (; c < length; c += 1) {
        const code = title.charCodeAt(c);
        const weight = code < TABLE_SIZE ? table[code]! : 0;
        if (weight === 0) break;
        all[at + c] = weight;
        codes[at + c] = code;
      }
      if (c === length) {
        at += c;
        keyed[kept++] = i;
      } else {
        loose.push(i);
      }
      i += 1;
    },
    weights: (): Weights => {
      start[i] = at;
      return { all, codes, start, keyed: keyed.subarray(0, kept), loose };
    },
  };
}

/** Whether weighed titles `a` and `b` are the same text. */
function sameText(weights: Weights, a: number, b: number): boolean {
  const { codes, start } = weights;
  const length = start[a + 1]! - start[a]!;
  if (start[b + 1]! - start[b]! !== length) return false;
  const pa = start[a]!;
  const pb = start[b]!;
  for (let c = 0; c < length; c += 1) if (codes[pa + c] !== codes[pb + c]) return false;
  return true;
}

/** Weights of `a` and `b` compared from `depth` on; 0 when they are the same throughout. */
function compareFrom(weights: Weights, a: number, b: number, depth: number): number {
  const { all, start } = weights;
  const aEnd = start[a + 1]!;
  const bEnd = start[b + 1]!;
  let pa = start[a]! + depth;
  let pb = start[b]! + depth;
  for (; pa < aEnd && pb < bEnd; pa += 1, pb += 1) {
    if (all[pa] !== all[pb]) return all[pa]! - all[pb]!;
  }
  return aEnd - pa - (bEnd - pb);
}

/**
 * Orders the weighed titles (`weights.keyed`, in place), equal ones in their given order;
 * returns, per place, whether the title there collates equal to the one before it.
 */
function orderWeighed(
  weights: Weights,
  radix: number,
  tieBreak: (a: number, b: number) => number,
): Uint8Array {
  const { all, start, keyed } = weights;
  const sameAsPrevious = scratch("same weights", Uint8Array, keyed.length).fill(0);
  const spare = scratch("weighed titles moved", Int32Array, keyed.length);
  // Per place, the weights the current pass sorts it by, read once.
  const digits = scratch("weight digits", Uint16Array, keyed.length);
  const counts = scratch("weight counts", Int32Array, radix * radix + 1);
  /** Titles at places begin..end-1 whose weights are the same throughout. */
  const settleTies = (begin: number, end: number): void => {
    // Most often the very same text: then already in their given order, and all equal.
    const first = keyed[begin]!;
    let k = begin + 1;
    while (k < end && tieBreak(first, keyed[k]!) === 0) k += 1;
    if (k < end) {
      const group = Array.from(keyed.subarray(begin, end)).sort(tieBreak);
      keyed.set(group, begin);
    }
    for (let k = begin + 1; k < end; k += 1) {
      if (tieBreak(keyed[k - 1]!, keyed[k]!) === 0) sameAsPrevious[k] = 1;
    }
  };
  // Ranges of `keyed` still to order, from character `depth` on.
  const stack: number[] = [0, keyed.length, 0];
  while (stack.length > 0) {
    let depth = stack.pop()!;
    const end = stack.pop()!;
    const begin = stack.pop()!;
    if (end - begin < 2) continue;
    if (end - begin <= SMALL_GROUP) {
      // Insertion sort: stable, and cheap at this size.
      for (let k = begin + 1; k < end; k += 1) {
        const p = keyed[k]!;
        let j = k - 1;
        while (j >= begin) {
          const q = keyed[j]!;
          const order = compareFrom(weights, q, p, depth) || tieBreak(q, p);
          if (order <= 0) break;
          keyed[j + 1] = q;
          j -= 1;
        }
        keyed[j + 1] = p;
      }
      for (let k = begin + 1; k < end; k += 1) {
        const a = keyed[k - 1]!;
        const b = keyed[k]!;
        if (compareFrom(weights, a, b, depth) === 0 && tieBreak(a, b) === 0) {
          sameAsPrevious[k] = 1;
        }
      }
      continue;
    }
    // Skip the weights every title of the range shares: one pass along each title rather than
    // one pass over the range per character.
    const first = keyed[begin]!;
    const firstAt = start[first]! + depth;
    let shared = Math.max(0, start[first + 1]! - firstAt);
    for (let k = begin + 1; k < end && shared > 0; k += 1) {
      const p = keyed[k]!;
      const at = start[p]! + depth;
      const most = Math.min(shared, start[p + 1]! - at);
      let c = 0;
      while (c < most && all[at + c] === all[firstAt + c]) c += 1;
      shared = c;
    }
    depth += shared;
    // A digit is the weight at `depth`, or the weights at `depth` and the one after; 0 where the
    // title has ended. Titles that end here come first.
    const pair = end - begin >= PAIR_GROUP;
    const span = pair ? radix * radix : radix;
    counts.fill(0, 0, span + 1);
    for (let k = begin; k < end; k += 1) {
      const p = keyed[k]!;
      const at = start[p]! + depth;
      const stop = start[p + 1]!;
      let digit = at < stop ? all[at]! : 0;
      if (pair) digit = digit * radix + (at + 1 < stop ? all[at + 1]! : 0);
      digits[k] = digit;
      counts[digit] = counts[digit]! + 1;
    }
    // Counts become each digit's first place.
    let place = begin;
    for (let digit = 0; digit < span; digit += 1) {
      const count = counts[digit]!;
      counts[digit] = place;
      place += count;
    }
    for (let k = begin; k < end; k += 1) {
      const digit = digits[k]!;
      const to = counts[digit]!;
      spare[to] = keyed[k]!;
      counts[digit] = to + 1;
    }
    keyed.set(spare.subarray(begin, end), begin);
    // Now counts hold where each digit's titles end.
    let from = begin;
    for (let digit = 0; digit < span; digit += 1) {
      const to = counts[digit]!;
      if (to - from > 1) {
        // A digit ending in 0 is titles that end within it, with the same weights throughout:
        // only accents or letter case can tell them apart.
        if (digit % radix === 0) settleTies(from, to);
        else stack.push(from, to, depth + (pair ? 2 : 1));
      }
      from = to;
    }
  }
  return sameAsPrevious;
}

/** Collator order, sparing the collator the many titles that are the very same text. */
function byCollator(titleAt: (i: number) => string, compare: (a: string, b: string) => number) {
  return (a: number, b: number): number => {
    const titleA = titleAt(a);
    const titleB = titleAt(b);
    return titleA === titleB ? 0 : compare(titleA, titleB);
  };
}

/** Ranks by the collator alone. */
function plainRanks(m: number, compare: (a: number, b: number) => number): TitleOrder {
  const ranks = new Int32Array(m);
  const order = Array.from({ length: m }, (_, i) => i).sort(compare);
  let rank = 0;
  order.forEach((i, k) => {
    if (k > 0 && compare(order[k - 1]!, i) !== 0) rank += 1;
    ranks[i] = rank;
  });
  return { ranks, order: Int32Array.from(order) };
}

export interface TitleOrder {
  /** Per title, its place in collated order; titles that collate equal share one rank. */
  ranks: Int32Array;
  /** Positions in collated order, equal titles in their given order. */
  order: Int32Array;
}

/**
 * Each title's place in collated order, titles that collate equal sharing one rank: the same
 * ranks as sorting every title with the collator.
 */
export function titleRanks(titles: readonly string[]): Int32Array {
  return titleOrder(titles).ranks;
}

/** Title ranks, and the positions in the order they give, which a ranking can start from. */
export function titleOrder(titles: readonly string[]): TitleOrder {
  const reader = titleReader(titles.length);
  for (const title of titles) reader.read(title);
  return reader.order((i) => titles[i]!);
}

export interface TitleReader {
  /** Takes the next title, in the pass that reads the rest of its item. */
  read: (title: string) => void;
  /**
   * The order of the titles read; `titleAt` gives one of them again, for the few that the
   * collator itself must see.
   */
  order: (titleAt: (i: number) => string) => TitleOrder;
}

/**
 * Orders `n` titles handed over one at a time. A large catalogue's items lie all over memory, so
 * each pass over them costs far more than its work: the titles are read in the one pass that
 * reads everything else of each item.
 */
export function titleReader(n: number): TitleReader {
  weighing ??= calibrate();
  if (weighing === null) return { read: () => {}, order: (titleAt) => collatedOnly(n, titleAt) };
  const weighed = weigher(weighing, n);
  const { radix } = weighing;
  return { read: weighed.read, order: (titleAt) => ordered(weighed.weights(), radix, titleAt) };
}

function collatedOnly(n: number, titleAt: (i: number) => string): TitleOrder {
  return plainRanks(n, byCollator(titleAt, collator().compare));
}

function ordered(weights: Weights, radix: number, titleAt: (i: number) => string): TitleOrder {
  const m = weights.start.length - 1;
  const compare = byCollator(titleAt, collator().compare);
  const textOrder = collator().compare;
  const same = orderWeighed(weights, radix, (a, b) =>
    sameText(weights, a, b) ? 0 : textOrder(titleAt(a), titleAt(b)),
  );
  const { keyed, loose } = weights;

  // The rest find their places among them by the collator alone.
  loose.sort(compare);
  const order = new Int32Array(m);
  // Per place: 0 for a loose title, 1 for a weighed one unlike the weighed one before it, 2 for
  // one equal to it.
  const from = scratch("title sources", Int8Array, m);
  let k = 0;
  let j = 0;
  const takeKeyed = () => {
    from[j] = k > 0 && same[k] === 1 ? 2 : 1;
    order[j++] = keyed[k++]!;
  };
  for (const i of loose) {
    let low = k;
    let high = keyed.length;
    while (low < high) {
      const mid = (low + high) >>> 1;
      if (compare(keyed[mid]!, i) <= 0) low = mid + 1;
      else high = mid;
    }
    while (k < low) takeKeyed();
    from[j] = 0;
    order[j++] = i;
  }
  while (k < keyed.length) takeKeyed();

  const ranks = new Int32Array(m);
  let rank = 0;
  for (let p = 0; p < m; p += 1) {
    const i = order[p]!;
    if (p > 0) {
      // Two weighed titles in a row: known from the ordering; anything else asks the collator.
      const equal =
        from[p] !== 0 && from[p - 1] !== 0 ? from[p] === 2 : compare(order[p - 1]!, i) === 0;
      if (!equal) rank += 1;
    }
    ranks[i] = rank;
  }
  // A loose title placed after weighed ones it collates equal to may stand before them in the
  // given order.
  for (let p = loose.length > 0 ? 1 : m; p < m;) {
    const begin = p - 1;
    let inOrder = true;
    for (; p < m && ranks[order[p]!] === ranks[order[begin]!]; p += 1) {
      inOrder &&= order[p]! > order[p - 1]!;
    }
    if (!inOrder) order.subarray(begin, p).sort();
    p += 1;
  }
  return { ranks, order };
}
