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

/**
 * The words of `text`, where item `i`'s text runs from `bounds[i]` to one before `bounds[i + 1]`
 * and its words are the runs between blanks.
 */
export function wordIndex(text: string, bounds: Int32Array, n: number): WordIndex {
  // Distinct words by an open-addressed table of word ids, each word known by where it was
  // first met.
  let slots = new Int32Array(1 << 12).fill(-1);
  let firstAt = new Int32Array(1 << 10);
  let length = new Int32Array(1 << 10);
  let hashes = new Int32Array(1 << 10);
  let distinct = 0;
  // Per item, its words' ids, each item's laid after the one before.
  let met = new Int32Array(1 << 16);
  let metCount = 0;
  const itemStart = new Int32Array(n + 1);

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
    firstAt = grown(firstAt, distinct);
    length = grown(length, distinct);
    hashes = grown(hashes, distinct);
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

  for (let i = 0; i < n; i += 1) {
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
      met = grown(met, metCount + 1);
      met[metCount++] = idOf(from, to - from, hash);
      from = to;
    }
  }
  itemStart[n] = metCount;

  // Items per word, each item once however often it holds the word.
  const lastItem = new Int32Array(distinct).fill(-1);
  const start = new Int32Array(distinct + 1);
  for (let i = 0; i < n; i += 1) {
    for (let k = itemStart[i]!; k < itemStart[i + 1]!; k += 1) {
      const id = met[k]!;
      if (lastItem[id] === i) continue;
      lastItem[id] = i;
      start[id + 1] = start[id + 1]! + 1;
    }
  }
  for (let id = 0; id < distinct; id += 1) start[id + 1] = start[id + 1]! + start[id]!;
  const items = new Int32Array(start[distinct]!);
  const next = start.slice(0, distinct);
  lastItem.fill(-1);
  for (let i = 0; i < n; i += 1) {
    for (let k = itemStart[i]!; k < itemStart[i + 1]!; k += 1) {
      const id = met[k]!;
      if (lastItem[id] === i) continue;
      lastItem[id] = i;
      items[next[id]!] = i;
      next[id] = next[id]! + 1;
    }
  }
  const words: string[] = [];
  for (let id = 0; id < distinct; id += 1) {
    words.push(text.slice(firstAt[id], firstAt[id]! + length[id]!));
  }
  return { words, start, items };
}

/** Marks in `matches` every item with a word holding `needle`, which has no blank. */
export function markItemsWith(index: WordIndex, needle: string, matches: Uint8Array): void {
  const { words, start, items } = index;
  for (let id = 0; id < words.length; id += 1) {
    if (!words[id]!.includes(needle)) continue;
    for (let k = start[id]!; k < start[id + 1]!; k += 1) matches[items[k]!] = 1;
  }
}
