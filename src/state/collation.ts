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

interface Weighing {
  /** Per character code, its primary weight, or 0 when it has none of its own. */
  table: Uint16Array;
  radix: number;
  /** Titles made only of weighed characters. */
  weighed: RegExp;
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
  let ranges = "";
  const hex = (code: number) => `\\u${code.toString(16).padStart(4, "0")}`;
  for (let code = 0; code < TABLE_SIZE; code += 1) {
    if (table[code] === 0) continue;
    let last = code;
    while (last + 1 < TABLE_SIZE && table[last + 1] !== 0) last += 1;
    ranges += last === code ? hex(code) : `${hex(code)}-${hex(last)}`;
    code = last;
  }
  return { table, radix: weight + 1, weighed: new RegExp(`^[${ranges}]*$`) };
}

// Titles are split into chunks of five weights, each chunk packed into one number with the
// entry's place beside it, so every step of the ordering is a native sort of numbers.
const CHUNK = 5;
const PLACE_BITS = 2 ** 17;
const SMALL_GROUP = 24;

function chunkOf(w: Weighing, title: string, level: number): number {
  let value = 0;
  const from = level * CHUNK;
  const to = Math.min(from + CHUNK, title.length);
  let c = from;
  for (; c < to; c += 1) value = value * w.radix + w.table[title.charCodeAt(c)]!;
  for (; c < from + CHUNK; c += 1) value *= w.radix;
  return value;
}

/** Weights compared from `level`'s first character on; 0 when they are the same throughout. */
function compareWeights(w: Weighing, a: string, b: string, level: number): number {
  const end = Math.max(a.length, b.length);
  for (let c = level * CHUNK; c < end; c += 1) {
    const wa = c < a.length ? w.table[a.charCodeAt(c)]! : 0;
    const wb = c < b.length ? w.table[b.charCodeAt(c)]! : 0;
    if (wa !== wb) return wa - wb;
  }
  return 0;
}

/**
 * Orders distinct weighed titles (by their positions in `titles`) in place; returns, per place,
 * whether the title there collates equal to the one before it.
 */
function orderWeighed(
  w: Weighing,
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
    if (end - begin <= SMALL_GROUP) {
      const group = Array.from(keyed.subarray(begin, end)).sort(
        (a, b) =>
          compareWeights(w, titles[a]!, titles[b]!, level) || compare(titles[a]!, titles[b]!),
      );
      keyed.set(group, begin);
      for (let k = begin + 1; k < end; k += 1) {
        const a = titles[keyed[k - 1]!]!;
        const b = titles[keyed[k]!]!;
        if (compareWeights(w, a, b, level) === 0 && compare(a, b) === 0) sameAsPrevious[k] = 1;
      }
      continue;
    }
    let longest = 0;
    for (let k = begin; k < end; k += 1) longest = Math.max(longest, titles[keyed[k]!]!.length);
    if (longest <= level * CHUNK) {
      // Equal weights throughout: only accents or letter case can tell them apart.
      const group = Array.from(keyed.subarray(begin, end)).sort((a, b) =>
        compare(titles[a]!, titles[b]!),
      );
      keyed.set(group, begin);
      for (let k = begin + 1; k < end; k += 1) {
        if (compare(titles[keyed[k - 1]!]!, titles[keyed[k]!]!) === 0) sameAsPrevious[k] = 1;
      }
      continue;
    }
    const packed = new Float64Array(end - begin);
    for (let k = begin; k < end; k += 1) {
      packed[k - begin] = chunkOf(w, titles[keyed[k]!]!, level) * PLACE_BITS + (k - begin);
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

/** Ranks of distinct titles by the collator alone. */
function plainRanks(titles: readonly string[], compare: (a: string, b: string) => number) {
  const ranks = new Int32Array(titles.length);
  const order = Array.from(titles, (_, i) => i).sort((a, b) => compare(titles[a]!, titles[b]!));
  let rank = 0;
  order.forEach((i, k) => {
    if (k > 0 && compare(titles[order[k - 1]!]!, titles[i]!) !== 0) rank += 1;
    ranks[i] = rank;
  });
  return ranks;
}

function distinctRanks(titles: readonly string[]): Int32Array {
  const m = titles.length;
  weighing ??= calibrate();
  const compare = collator().compare;
  if (weighing === null || m >= PLACE_BITS) return plainRanks(titles, compare);
  const w = weighing;
  const keyedList: number[] = [];
  const loose: number[] = [];
  for (let i = 0; i < m; i += 1) (w.weighed.test(titles[i]!) ? keyedList : loose).push(i);
  const keyed = Int32Array.from(keyedList);
  const same = orderWeighed(w, titles, keyed, compare);

  // The rest find their places among them by the collator alone.
  loose.sort((a, b) => compare(titles[a]!, titles[b]!));
  const order = new Int32Array(m);
  // Per place: 0 for a loose title, 1 for a weighed one unlike the weighed one before it, 2 for
  // one equal to it.
  const from = new Int8Array(m);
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
      if (compare(titles[keyed[mid]!]!, titles[i]!) <= 0) low = mid + 1;
      else high = mid;
    }
    while (k < low) takeKeyed();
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
        from[p] !== 0 && from[p - 1] !== 0
          ? from[p] === 2
          : compare(titles[order[p - 1]!]!, titles[i]!) === 0;
      if (!equal) rank += 1;
    }
    ranks[i] = rank;
  }
  return ranks;
}

/**
 * Each title's place in collated order, titles that collate equal sharing one rank: the same
 * ranks as sorting every title with the collator.
 */
export function titleRanks(titles: readonly string[]): Int32Array {
  const n = titles.length;
  // A catalogue repeats titles; each distinct one is ordered once.
  const idOf = new Map<string, number>();
  const distinct: string[] = [];
  const which = new Int32Array(n);
  for (let i = 0; i < n; i += 1) {
    const title = titles[i]!;
    let id = idOf.get(title);
    if (id === undefined) {
      id = distinct.length;
      idOf.set(title, id);
      distinct.push(title);
    }
    which[i] = id;
  }
  const ranksOfDistinct = distinctRanks(distinct);
  const ranks = new Int32Array(n);
  for (let i = 0; i < n; i += 1) ranks[i] = ranksOfDistinct[which[i]!]!;
  return ranks;
}
