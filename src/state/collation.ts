// Locale-aware ordering of titles, fast enough for a catalogue of a hundred thousand items.
//
// Collating every pair of titles costs a call into the collator per comparison, which at 100,000
// titles is far more than a frame. Where the user's locale is English, almost every character of
// a title carries exactly one primary weight of its own, so a title made only of such characters
// has a "primary key": one code unit per character, ordered as the collator orders them. Two such
// keys that differ order their titles exactly as the collator would (the first differing
// character decides at the primary level); equal keys, and titles with any other character, are
// left to the collator itself. The weights are read from the collator at first use, never assumed.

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

let primaryTable: Uint16Array | null | undefined;

function calibrate(): Uint16Array | null {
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
  const table = new Uint16Array(TABLE_SIZE);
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
  return table;
}

// Titles are split into chunks of five weights, each chunk packed into one number with the
// entry's place beside it, so every step of the ordering is a native sort of numbers.
const CHUNK = 5;
const PLACE_BITS = 2 ** 17;

interface Weights {
  /** Per title: its weights start here in `all`, or -1 when it has an unweighed character. */
  start: Int32Array;
  length: Int32Array;
  all: Uint8Array;
  radix: number;
}

function weigh(table: Uint16Array, titles: readonly string[]): Weights {
  const n = titles.length;
  const start = new Int32Array(n);
  const length = new Int32Array(n);
  let total = 0;
  for (let i = 0; i < n; i += 1) total += titles[i]!.length;
  const all = new Uint8Array(total);
  let radix = 1;
  let at = 0;
  for (let i = 0; i < n; i += 1) {
    const title = titles[i]!;
    start[i] = at;
    length[i] = title.length;
    for (let c = 0; c < title.length; c += 1) {
      const code = title.charCodeAt(c);
      const weight = code < TABLE_SIZE ? table[code]! : 0;
      if (weight === 0) {
        start[i] = -1;
        break;
      }
      all[at + c] = weight;
      if (weight >= radix) radix = weight + 1;
    }
    if (start[i]! >= 0) at += title.length;
  }
  return { start, length, all, radix };
}

function chunkOf(w: Weights, i: number, level: number): number {
  let value = 0;
  const from = level * CHUNK;
  const base = w.start[i]!;
  const len = w.length[i]!;
  for (let c = from; c < from + CHUNK; c += 1)
    value = value * w.radix + (c < len ? w.all[base + c]! : 0);
  return value;
}

const SMALL_GROUP = 24;

// A catalogue repeats titles; a title equals itself without asking the collator.
function same(a: string, b: string, compare: (a: string, b: string) => number): number {
  return a === b ? 0 : compare(a, b);
}

/** Weights compared from `level`'s first character on; 0 when they are the same throughout. */
function compareWeights(w: Weights, a: number, b: number, level: number): number {
  const la = w.length[a]!;
  const lb = w.length[b]!;
  const sa = w.start[a]!;
  const sb = w.start[b]!;
  for (let c = level * CHUNK; c < la || c < lb; c += 1) {
    const wa = c < la ? w.all[sa + c]! : 0;
    const wb = c < lb ? w.all[sb + c]! : 0;
    if (wa !== wb) return wa - wb;
  }
  return 0;
}

// A few titles are ordered by comparing their weights directly, ties by the collator.
function sortSmall(
  w: Weights,
  titles: readonly string[],
  keyed: Int32Array,
  begin: number,
  end: number,
  level: number,
  compare: (a: string, b: string) => number,
  sameAsPrevious: Uint8Array,
): void {
  const group = Array.from(keyed.subarray(begin, end)).sort(
    (a, b) => compareWeights(w, a, b, level) || same(titles[a]!, titles[b]!, compare),
  );
  keyed.set(group, begin);
  for (let k = begin + 1; k < end; k += 1) {
    const a = keyed[k - 1]!;
    const b = keyed[k]!;
    if (compareWeights(w, a, b, level) === 0 && same(titles[a]!, titles[b]!, compare) === 0) {
      sameAsPrevious[k] = 1;
    }
  }
}

/**
 * Orders the weighed titles in place; returns, per position, whether the entry there collates
 * equal to the one before it.
 */
function orderWeighed(
  w: Weights,
  titles: readonly string[],
  keyed: Int32Array,
  compare: (a: string, b: string) => number,
): Uint8Array {
  const sameAsPrevious = new Uint8Array(keyed.length);
  // Ranges of `keyed` still to order, from `level` on.
  const stack: number[] = [0, keyed.length, 0];
  while (stack.length > 0) {
    const level = stack.pop()!;
    const end = stack.pop()!;
    const begin = stack.pop()!;
    if (end - begin < 2) continue;
    let longest = 0;
    for (let k = begin; k < end; k += 1) longest = Math.max(longest, w.length[keyed[k]!]!);
    if (longest <= level * CHUNK) {
      // Equal weights throughout: only accents or letter case can tell them apart.
      const group = Array.from(keyed.subarray(begin, end)).sort((a, b) =>
        same(titles[a]!, titles[b]!, compare),
      );
      keyed.set(group, begin);
      for (let k = begin + 1; k < end; k += 1) {
        if (same(titles[keyed[k - 1]!]!, titles[keyed[k]!]!, compare) === 0) {
          sameAsPrevious[k] = 1;
        }
      }
      continue;
    }
    if (end - begin <= SMALL_GROUP) {
      sortSmall(w, titles, keyed, begin, end, level, compare, sameAsPrevious);
      continue;
    }
    const packed = new Float64Array(end - begin);
    for (let k = begin; k < end; k += 1) {
      packed[k - begin] = chunkOf(w, keyed[k]!, level) * PLACE_BITS + (k - begin);
    }
    packed.sort();
    const moved = new Int32Array(end - begin);
    for (let k = 0; k < moved.length; k += 1) moved[k] = keyed[begin + (packed[k]! % PLACE_BITS)]!;
    keyed.set(moved, begin);
    let run = begin;
    let runChunk = Math.floor(packed[0]! / PLACE_BITS);
    for (let k = begin + 1; k <= end; k += 1) {
      const chunk = k === end ? -1 : Math.floor(packed[k - begin]! / PLACE_BITS);
      if (chunk !== runChunk) {
        stack.push(run, k, level + 1);
        run = k;
        runChunk = chunk;
      }
    }
  }
  return sameAsPrevious;
}

/**
 * Each title's place in collated order, titles that collate equal sharing one rank: the same
 * ranks as sorting every title with the collator.
 */
export function titleRanks(titles: readonly string[]): Int32Array {
  const n = titles.length;
  const ranks = new Int32Array(n);
  if (n === 0) return ranks;
  if (primaryTable === undefined) primaryTable = calibrate();
  const compare = collator().compare;
  if (primaryTable === null || n >= PLACE_BITS) {
    const order = Array.from(titles, (_, i) => i).sort((a, b) => compare(titles[a]!, titles[b]!));
    let rank = 0;
    order.forEach((i, j) => {
      if (j > 0 && compare(titles[order[j - 1]!]!, titles[i]!) !== 0) rank += 1;
      ranks[i] = rank;
    });
    return ranks;
  }
  const w = weigh(primaryTable, titles);
  let keyedCount = 0;
  for (let i = 0; i < n; i += 1) if (w.start[i]! >= 0) keyedCount += 1;
  const keyed = new Int32Array(keyedCount);
  const loose: number[] = [];
  for (let i = 0, k = 0; i < n; i += 1) {
    if (w.start[i]! >= 0) keyed[k++] = i;
    else loose.push(i);
  }
  const same = orderWeighed(w, titles, keyed, compare);

  // The rest find their places among them by the collator alone.
  loose.sort((a, b) => compare(titles[a]!, titles[b]!));
  const order = new Int32Array(n);
  const keyedFrom = new Int8Array(n);
  let k = 0;
  let j = 0;
  for (const i of loose) {
    let low = k;
    let high = keyed.length;
    while (low < high) {
      const mid = (low + high) >>> 1;
      if (compare(titles[keyed[mid]!]!, titles[i]!) <= 0) low = mid + 1;
      else high = mid;
    }
    while (k < low) {
      keyedFrom[j] = k === 0 || same[k] === 0 ? 1 : 2;
      order[j++] = keyed[k++]!;
    }
    order[j++] = i;
  }
  while (k < keyed.length) {
    keyedFrom[j] = k === 0 || same[k] === 0 ? 1 : 2;
    order[j++] = keyed[k++]!;
  }

  let rank = 0;
  for (let p = 0; p < n; p += 1) {
    const i = order[p]!;
    if (p > 0) {
      // Two weighed titles in a row: known from the ordering; anything else asks the collator.
      const bothWeighed = keyedFrom[p] !== 0 && keyedFrom[p - 1] !== 0;
      const equal = bothWeighed
        ? keyedFrom[p] === 2
        : compare(titles[order[p - 1]!]!, titles[i]!) === 0;
      if (!equal) rank += 1;
    }
    ranks[i] = rank;
  }
  return ranks;
}
