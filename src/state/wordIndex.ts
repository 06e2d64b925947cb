// The distinct words of a catalogue's search text, each with the items that hold it. A search
// text with no blank in it can only be found inside one word, so testing each distinct word once
// finds every item that holds it, without reading the whole text again per keystroke: a large
// catalogue repeats a few tens of thousands of words a million times over.

export interface WordIndex {
  words: string[];
  /** Per word, where its items start in `items`; a word's items end where the next one's start. */
  start: Int32Array;
  /** Item positions per word, ascending, each once. */
  items: Int32Array;
}

const BLANK = 0x20;

function grown(array: Int32Array<ArrayBuffer>, size: number): Int32Array<ArrayBuffer> {
  if (array.length >= size) return array;
  const bigger = new Int32Array(Math.max(size, array.length * 2));
  bigger.set(array);
  return bigger;
}

export interface WordIndexBuilder {
  /**
   * Does the next part of the work, about as much as reading `chars` characters of text: first
   * the items' words, then their places per word; true once the index is made.
   */
  step: (chars: number) => boolean;
  /** The index, once made. */
  index: () => WordIndex;
}

// Placing an item under its words costs a fraction of reading them.
const PLACING_SPEEDUP = 4;

/**
 * The words of `text`, where item `i`'s text runs from `bounds[i]` to one before `bounds[i + 1]`
 * and its words are the runs between blanks, made a part at a time.
 */
export function wordIndexBuilder(text: string, bounds: Int32Array, n: number): WordIndexBuilder {
  // Distinct words by an open-addressed table of word ids, each word known by where it was
  // first met.
  let slots = new Int32Array(1 << 12).fill(-1);
  let firstAt = new Int32Array(1 << 10);
  let length = new Int32Array(1 << 10);
  let hashes = new Int32Array(1 << 10);
  // Per word, the last item that held it and how many items do.
  let lastItem = new Int32Array(1 << 10);
  let counts = new Int32Array(1 << 10);
  let distinct = 0;
  // Per item, its distinct words' ids, each item's laid after the one before: gathered per part
  // in one reused buffer and kept as a list of the part's own, so no part copies all before it.
  let met = new Int32Array(1 << 16);
  const metParts: Int32Array[] = [];
  const partBase: number[] = [];
  let metCount = 0;
  const itemStart = new Int32Array(n + 1);
  let nextItem = 0;
  // Then, per word, where its items start and where its next one goes.
  let start: Int32Array | null = null;
  let next = new Int32Array(0);
  let items = new Int32Array(0);
  let placed = 0;
  let made: WordIndex | null = null;

  const sameWord = (id: number, from: number, size: number): boolean => {
    if (length[id] !== size) return false;
    const at = firstAt[id]!;
    for (let c = 0; c < size; c += 1) {
      if (text.charCodeAt(at + c) !== text.charCodeAt(from + c)) return false;
    }
    return true;
  };
  const idOf = (from: number, size: number, hash: number): number => {
    let mask = slots.length - 1;
    let slot = hash & mask;
    for (;;) {
      const id = slots[slot]!;
      if (id < 0) break;
      if (hashes[id] === hash && sameWord(id, from, size)) return id;
      slot = (slot + 1) & mask;
    }
    const id = distinct++;
    if (distinct > firstAt.length) {
      firstAt = grown(firstAt, distinct);
      length = grown(length, distinct);
      hashes = grown(hashes, distinct);
      counts = grown(counts, distinct);
      const more = grown(lastItem, distinct);
      more.fill(-1, lastItem.length);
      lastItem = more;
    }
    firstAt[id] = from;
    length[id] = size;
    hashes[id] = hash;
    slots[slot] = id;
    if (distinct * 2 > slots.length) {
      // Kept at most half full, so probes stay short.
      slots = new Int32Array(slots.length * 2).fill(-1);
      mask = slots.length - 1;
      for (let other = 0; other < distinct; other += 1) {
        let to = hashes[other]! & mask;
        while (slots[to]! >= 0) to = (to + 1) & mask;
        slots[to] = other;
      }
    }
    return id;
  };
  lastItem.fill(-1);

  const read = (chars: number): void => {
    const stop = bounds[nextItem]! + chars;
    const base = metCount;
    let i = nextItem;
    for (; i < n && bounds[i]! < stop; i += 1) {
      itemStart[i] = metCount;
      const end = bounds[i + 1]! - 1;
      let from = bounds[i]!;
      while (from < end) {
        if (text.charCodeAt(from) === BLANK) {
          from += 1;
          continue;
        }
        // FNV-1a over the word's code units.
        let hash = 0x811c9dc5;
        let to = from;
        for (; to < end; to += 1) {
          const code = text.charCodeAt(to);
          if (code === BLANK) break;
          hash = Math.imul(hash ^ code, 0x01000193);
        }
        const id = idOf(from, to - from, hash);
        // Each item once however often it holds the word.
        if (lastItem[id] !== i) {
          lastItem[id] = i;
          counts[id] = counts[id]! + 1;
          met = grown(met, metCount - base + 1);
          met[metCount - base] = id;
          metCount += 1;
        }
        from = to;
      }
    }
    nextItem = i;
    itemStart[nextItem] = metCount;
    metParts.push(met.slice(0, metCount - base));
    partBase.push(base);
  };

  const place = (chars: number): void => {
    if (start === null) {
      start = new Int32Array(distinct + 1);
      for (let id = 0; id < distinct; id += 1) start[id + 1] = start[id]! + counts[id]!;
      next = start.slice(0, distinct);
      items = new Int32Array(start[distinct]!);
    }
    const stop = bounds[placed]! + chars;
    let i = placed;
    let part = 0;
    for (; i < n && bounds[i]! < stop; i += 1) {
      while (part + 1 < partBase.length && partBase[part + 1]! <= itemStart[i]!) part += 1;
      const ids = metParts[part]!;
      const base = partBase[part]!;
      for (let k = itemStart[i]! - base; k < itemStart[i + 1]! - base; k += 1) {
        const id = ids[k]!;
        items[next[id]!] = i;
        next[id] = next[id]! + 1;
      }
    }
    placed = i;
  };

  const step = (chars: number): boolean => {
    if (made !== null) return true;
    if (nextItem < n) {
      read(chars);
      return false;
    }
    if (start === null || placed < n) {
      place(chars * PLACING_SPEEDUP);
      if (placed < n) return false;
    }
    const words: string[] = [];
    for (let id = 0; id < distinct; id += 1) {
      words.push(text.slice(firstAt[id], firstAt[id]! + length[id]!));
    }
    made = { words, start: start!, items };
    return true;
  };

  const index = (): WordIndex => {
    if (made === null) throw new Error("The word index is not made yet.");
    return made;
  };

  return { step, index };
}

/** The words of every item's text at once. */
export function wordIndex(text: string, bounds: Int32Array, n: number): WordIndex {
  const builder = wordIndexBuilder(text, bounds, n);
  while (!builder.step(text.length + 1));
  return builder.index();
}

/** Marks in `matches` every item with a word holding `needle`, which has no blank. */
export function markItemsWith(index: WordIndex, needle: string, matches: Uint8Array): void {
  const { words, start, items } = index;
  for (let id = 0; id < words.length; id += 1) {
    if (!words[id]!.includes(needle)) continue;
    for (let k = start[id]!; k < start[id + 1]!; k += 1) matches[items[k]!] = 1;
  }
}
