// Indexes behind the library's queries, built once per catalogue (and per local state where the
// answer depends on it), so each query of the screen is one pass over flat arrays rather than a
// sort and a text search over every item. The reducer replaces the manifest, the local state and
// the blobs and never changes them in place, so an index keyed on their identity cannot go stale.
import type { ItemKind, LocalLibraryState, ManifestItem } from "@halvex/shared/domain";
import { playabilityOf, type Playability } from "@halvex/shared/gates";
import type { FacetKey } from "@halvex/shared/vocab";
import type { StoredBlob } from "../platform/types";
import { titleReader } from "./collation";
import { scratch } from "./scratch";
import {
  markItemsWith,
  wordIndex,
  wordIndexBuilder,
  type WordIndex,
  type WordIndexBuilder,
} from "./wordIndex";

export interface IndexedRow {
  item: ManifestItem;
  playability: Playability;
  blob: StoredBlob | null;
}

const KIND_CODES: Record<ItemKind, number> = { video: 1, image: 2, deck: 3 };

export function kindCode(kind: ItemKind | null): number {
  return kind === null ? 0 : (KIND_CODES[kind] ?? -1);
}

/** Each item's values of one list, laid end to end. */
interface ValueLists {
  start: Int32Array;
  ids: Int32Array;
  values: string[];
}

interface SearchCache {
  needle: string;
  matches: Uint8Array;
  list: Int32Array;
}

export interface ChipCounts {
  inView: number;
  /** Per sector, the number of items in view carrying it, in the order first met. */
  sectors: Map<string, number>;
  crowdPleaser: number;
  dealCloser: number;
}

export interface LocalView {
  local: LocalLibraryState;
  playability: Playability[];
  /** Item positions in ranking order: readiness, then scores, then collated title. */
  order: Int32Array;
  rowsFor: (blobs: Record<string, StoredBlob>) => RowCache;
}

/** The answer to one set of filters: its rows and their catalogue positions, in ranking order. */
export interface Selection {
  key: string;
  rows: readonly IndexedRow[];
  at: Int32Array;
}

export interface RowCache {
  blobs: Record<string, StoredBlob>;
  /** Per position, its row once made; null until the first is. */
  rows: (IndexedRow | undefined)[] | null;
  /** Every row in ranking order, once asked for. */
  ranked: IndexedRow[] | null;
  /** The latest answers, newest first. */
  selections: Selection[];
}

export interface CatalogueIndex {
  items: readonly ManifestItem[];
  titleRank: Int32Array;
  kind: Int8Array;
  crowdPleaser: Scores;
  dealCloser: Scores;
  lists: (key: ListKey) => ValueLists;
  /** Per item, whether its list holds the value. */
  flags: (key: ListKey, value: string) => Uint8Array;
  search: (needle: string) => Uint8Array;
  chipCounts: (kind: number) => ChipCounts;
  /** With `blobs`, a new view makes its rows for them in the same pass. */
  view: (local: LocalLibraryState, blobs?: Record<string, StoredBlob>) => LocalView;
  /**
   * Builds the next part of what the first search, chips and facet counts would build on first
   * use; true once all is built.
   */
  warm: () => boolean;
}

export type ListKey = FacetKey | "audienceFit";

function scoreOf(value: number | null): number {
  return value ?? 0;
}

/** Scores kept a byte each where every one is a small whole number, as they are in practice. */
type Scores = Int8Array | Float64Array;

function isSmallWhole(score: number): boolean {
  return Number.isInteger(score) && score >= -128 && score <= 127;
}

function keptScores(read: Float64Array, small: boolean): Scores {
  const scores = small ? new Int8Array(read.length) : new Float64Array(read.length);
  scores.set(read);
  return scores;
}

function readinessRank(playability: Playability): number {
  return playability === "ready" ? 0 : playability === "stale" ? 1 : 2;
}

// Counting sorts are linear; beyond these sizes their tables cost more than a sort.
const MOST_GROUPS = 1 << 16;
const TITLE_SLACK = 1 << 16;

/**
 * Positions in order of `up` ascending, then `down` descending, then `title` ascending, equal
 * ones in their given order. With whole-number keys of modest range (readiness, summed scores,
 * title ranks) this is two stable counting sorts, by title then by the other two; otherwise
 * whole-number keys are packed into one number per entry and sorted as a typed array, which
 * spares a comparator call per comparison on large catalogues. `byTitle`, the positions already
 * in order of `title` with equal ones in their given order, spares the counting sort by title.
 */
export function orderPositions(
  n: number,
  up: ArrayLike<number>,
  down: ArrayLike<number>,
  title: ArrayLike<number>,
  byTitle?: Int32Array,
): Int32Array {
  let upMax = 0;
  let downMin = 0;
  let downMax = 0;
  let titleMax = 0;
  let whole = true;
  for (let i = 0; i < n; i += 1) {
    const u = up[i]!;
    const d = down[i]!;
    const t = title[i]!;
    whole &&= Number.isInteger(u) && u >= 0 && Number.isInteger(d) && Number.isInteger(t) && t >= 0;
    upMax = Math.max(upMax, u);
    downMin = Math.min(downMin, d);
    downMax = Math.max(downMax, d);
    titleMax = Math.max(titleMax, t);
  }
  const downSpan = downMax - downMin + 1;
  const titleSpan = titleMax + 1;
  if (whole && (upMax + 1) * downSpan <= MOST_GROUPS && titleSpan <= n + TITLE_SLACK) {
    const group = scratch("ranking groups", Int32Array, n);
    for (let i = 0; i < n; i += 1) group[i] = up[i]! * downSpan + (downMax - down[i]!);
    let titled = byTitle;
    if (titled === undefined) {
      const positions = scratch("positions", Int32Array, n);
      for (let i = 0; i < n; i += 1) positions[i] = i;
      titled = countingSort(positions, title, titleSpan, scratch("by title", Int32Array, n));
    }
    return countingSort(titled, group, (upMax + 1) * downSpan, new Int32Array(n));
  }
  if (!whole || (upMax + 1) * downSpan * titleSpan * n > Number.MAX_SAFE_INTEGER) {
    const order = Array.from({ length: n }, (_, i) => i);
    order.sort((a, b) => up[a]! - up[b]! || down[b]! - down[a]! || title[a]! - title[b]! || a - b);
    return Int32Array.from(order);
  }
  const keys = scratch("ranking keys", Float64Array, n);
  for (let i = 0; i < n; i += 1) {
    keys[i] = ((up[i]! * downSpan + (downMax - down[i]!)) * titleSpan + title[i]!) * n + i;
  }
  keys.sort();
  const order = new Int32Array(n);
  for (let i = 0; i < n; i += 1) order[i] = keys[i]! % n;
  return order;
}

/**
 * Stable counting sort of `order` (positions) by `key`, whose values lie in 0..span-1, into
 * `sorted`.
 */
function countingSort(
  order: Int32Array,
  key: ArrayLike<number>,
  span: number,
  sorted: Int32Array,
): Int32Array {
  const at = scratch("counting sort", Int32Array, span + 1).fill(0);
  for (let k = 0; k < order.length; k += 1) {
    const v = key[order[k]!]! + 1;
    at[v] = at[v]! + 1;
  }
  for (let v = 1; v <= span; v += 1) at[v] = at[v]! + at[v - 1]!;
  for (let k = 0; k < order.length; k += 1) {
    const i = order[k]!;
    const v = key[i]!;
    sorted[at[v]!] = i;
    at[v] = at[v]! + 1;
  }
  return sorted;
}

const SEPARATOR = "\u0000";
const SEARCHES_KEPT = 8;
// Characters of search text whose words one part of the preparing reads: a few milliseconds' work.
const WORDS_PER_PART = 1 << 19;
// One screen asks for the same filters several times over (the grid, and each facet whose own
// filter is not set), and for a few others.
const SELECTIONS_KEPT = 8;

/**
 * Room for `n` positions, to be copied out before the next call: a new large buffer per query
 * costs more than the query's own pass.
 */
export function scratchPositions(n: number): Int32Array {
  return scratch("found positions", Int32Array, n);
}

/** The answer kept for `key`, made the newest. */
export function keptSelection(cache: RowCache, key: string): Selection | null {
  const { selections } = cache;
  const at = selections.findIndex((s) => s.key === key);
  if (at < 0) return null;
  const [found] = selections.splice(at, 1);
  selections.unshift(found!);
  return found!;
}

export function keepSelection(cache: RowCache, selection: Selection): void {
  cache.selections.unshift(selection);
  if (cache.selections.length > SELECTIONS_KEPT) cache.selections.pop();
}

interface ListBuilder {
  start: Int32Array;
  ids: number[];
  values: string[];
  idOf: Map<string, number>;
}

function listBuilder(n: number): ListBuilder {
  return { start: new Int32Array(n + 1), ids: [], values: [], idOf: new Map() };
}

function addValues(list: ListBuilder, i: number, values: readonly string[]): void {
  list.start[i] = list.ids.length;
  for (let k = 0; k < values.length; k += 1) {
    const value = values[k]!;
    let id = list.idOf.get(value);
    if (id === undefined) {
      id = list.values.length;
      list.idOf.set(value, id);
      list.values.push(value);
    }
    list.ids.push(id);
  }
}

/** Every list of every item, in one pass over the items. */
function buildLists(items: readonly ManifestItem[]): Map<ListKey, ValueLists> {
  const n = items.length;
  const sectors = listBuilder(n);
  const serviceLines = listBuilder(n);
  const regions = listBuilder(n);
  const audienceFit = listBuilder(n);
  for (let i = 0; i < n; i += 1) {
    const { facets, signals } = items[i]!.tags;
    addValues(sectors, i, facets.sectors);
    addValues(serviceLines, i, facets.serviceLines);
    addValues(regions, i, facets.regions);
    addValues(audienceFit, i, signals.audienceFit);
  }
  const done = (list: ListBuilder): ValueLists => {
    list.start[n] = list.ids.length;
    return { start: list.start, ids: Int32Array.from(list.ids), values: list.values };
  };
  return new Map<ListKey, ValueLists>([
    ["sectors", done(sectors)],
    ["serviceLines", done(serviceLines)],
    ["regions", done(regions)],
    ["audienceFit", done(audienceFit)],
  ]);
}

/** What a view reads of each item, in whichever pass over the items it is made. */
function viewReader(
  local: LocalLibraryState,
  blobs: Record<string, StoredBlob> | undefined,
  n: number,
) {
  const readiness = scratch("readiness", Int8Array, n);
  const scores = scratch("summed scores", Float64Array, n);
  const versionOf = ownEntries(local.versions);
  const blobOf = blobs === undefined ? null : ownEntries(blobs);
  const playability: Playability[] = [];
  return {
    /** Item `i`, with its summed scores; its row when the view is made with blobs. */
    read: (item: ManifestItem, i: number, score: number): IndexedRow | null => {
      const found = playabilityOf(item, versionOf(item.itemId));
      playability.push(found);
      readiness[i] = readinessRank(found);
      scores[i] = score;
      return blobOf === null
        ? null
        : { item, playability: found, blob: blobOf(item.itemId) ?? null };
    },
    view: (titleRank: Int32Array, byTitle: Int32Array, rows: IndexedRow[] | null): LocalView => {
      const order = orderPositions(n, readiness, scores, titleRank, byTitle);
      let lastRows: RowCache | null =
        blobs === undefined ? null : { blobs, rows, ranked: null, selections: [] };
      const rowsFor = (blobs: Record<string, StoredBlob>): RowCache => {
        if (lastRows === null || lastRows.blobs !== blobs) {
          lastRows = { blobs, rows: null, ranked: null, selections: [] };
        }
        return lastRows;
      };
      return { local, playability, order, rowsFor };
    },
  };
}

/**
 * One pass over the items; the rows `read` gives, when `withRows`. They are made by `map`, which
 * sizes the list once: pushing a hundred thousand new rows onto a growing list costs many times
 * more, the list being moved and every row noted anew as it grows.
 */
function passOver(
  items: readonly ManifestItem[],
  withRows: boolean,
  read: (item: ManifestItem, i: number) => IndexedRow | null,
): IndexedRow[] | null {
  if (withRows) return items.map(read) as IndexedRow[];
  items.forEach(read);
  return null;
}

/** With a local state, its view is made in the same pass over the items as the index. */
function buildIndex(
  items: readonly ManifestItem[],
  first?: { local: LocalLibraryState; blobs?: Record<string, StoredBlob> },
): CatalogueIndex {
  const n = items.length;
  // One pass over the items for everything ranking needs, and the first view's: a pass over a
  // large catalogue costs far more for reaching objects scattered in memory than for its work.
  const kind = new Int8Array(n);
  const crowdPleaserRead = scratch("crowd pleaser scores", Float64Array, n);
  const dealCloserRead = scratch("deal closer scores", Float64Array, n);
  let small = true;
  const titles = titleReader(n);
  const firstView = first === undefined ? null : viewReader(first.local, first.blobs, n);
  const firstRows = passOver(items, first?.blobs !== undefined, (item, i) => {
    kind[i] = kindCode(item.kind);
    const { signals } = item.tags;
    const crowd = scoreOf(signals.crowdPleaser);
    const deal = scoreOf(signals.dealCloser);
    crowdPleaserRead[i] = crowd;
    dealCloserRead[i] = deal;
    small &&= isSmallWhole(crowd) && isSmallWhole(deal);
    titles.read(item.title);
    return firstView === null ? null : firstView.read(item, i, crowd + deal);
  });
  const crowdPleaser = keptScores(crowdPleaserRead, small);
  const dealCloser = keptScores(dealCloserRead, small);
  const { ranks: titleRank, order: byTitle } = titles.order((i) => items[i]!.title);

  // Every list in one pass over the items, at the first query that needs any of them.
  let listCache: Map<ListKey, ValueLists> | null = null;
  const lists = (key: ListKey): ValueLists => {
    listCache ??= buildLists(items);
    return listCache.get(key)!;
  };

  const flagCache = new Map<string, Uint8Array>();
  const flags = (key: ListKey, value: string): Uint8Array => {
    const cacheKey = `${key}${SEPARATOR}${value}`;
    let found = flagCache.get(cacheKey);
    if (found === undefined) {
      const { start, ids, values } = lists(key);
      const id = values.indexOf(value);
      found = new Uint8Array(n);
      if (id >= 0) {
        for (let i = 0; i < n; i += 1) {
          for (let j = start[i]!; j < start[i + 1]!; j += 1) {
            if (ids[j] === id) {
              found[i] = 1;
              break;
            }
          }
        }
      }
      flagCache.set(cacheKey, found);
    }
    return found;
  };

  // Title, one blank and summary per item, laid end to end and lower-cased, so one native
  // search finds every item that holds the text.
  let corpus: string | null = null;
  let starts = new Int32Array(0);
  const searches: SearchCache[] = [];
  const corpusOf = (): string => {
    if (corpus === null) {
      const texts: string[] = [];
      starts = new Int32Array(n + 1);
      let at = 0;
      for (let i = 0; i < n; i += 1) {
        const item = items[i]!;
        const text = `${item.title} ${item.summary ?? ""}`;
        texts.push(text);
        starts[i] = at;
        at += text.length + 1;
      }
      starts[n] = at;
      // Lower-cased at once; a character whose lower case is longer moves every item after it,
      // and then each item is lower-cased alone.
      corpus = texts.join(SEPARATOR).toLowerCase();
      if (corpus.length !== Math.max(0, at - 1)) {
        const lowered = texts.map((text) => text.toLowerCase());
        for (let i = 0; i < n; i += 1) starts[i + 1] = starts[i]! + lowered[i]!.length + 1;
        corpus = lowered.join(SEPARATOR);
      }
    }
    return corpus;
  };
  const textAt = (i: number): string => corpusOf().slice(starts[i], starts[i + 1]! - 1);
  let words: WordIndex | null = null;
  // While the words are read a part at a time, searches read the search text itself.
  let wordsToCome: WordIndexBuilder | null = null;
  const search = (needle: string): Uint8Array => {
    const kept = searches.findIndex((s) => s.needle === needle);
    if (kept >= 0) {
      const [hit] = searches.splice(kept, 1);
      searches.unshift(hit!);
      return hit!.matches;
    }
    const text = corpusOf();
    const matches = new Uint8Array(n);
    // Typing narrows: a longer text can only match where a text it contains matched.
    const narrower = searches.find((s) => needle.includes(s.needle));
    const found = scratchPositions(narrower === undefined ? n : narrower.list.length);
    let count = 0;
    const oneWord = !needle.includes(" ") && !needle.includes(SEPARATOR);
    if (oneWord && words === null && wordsToCome === null) words = wordIndex(text, starts, n);
    if (oneWord && words !== null) {
      markItemsWith(words, needle, matches);
      for (let i = 0; i < n; i += 1) if (matches[i] === 1) found[count++] = i;
    } else if (narrower !== undefined) {
      const { list } = narrower;
      for (let k = 0; k < list.length; k += 1) {
        const i = list[k]!;
        if (textAt(i).includes(needle)) {
          matches[i] = 1;
          found[count++] = i;
        }
      }
    } else if (needle.includes(SEPARATOR)) {
      for (let i = 0; i < n; i += 1) {
        if (textAt(i).includes(needle)) {
          matches[i] = 1;
          found[count++] = i;
        }
      }
    } else {
      const bounds = starts;
      let from = 0;
      let item = 0;
      for (;;) {
        const at = text.indexOf(needle, from);
        if (at < 0) break;
        // The item holding the match: the last whose text starts at or before it.
        let low = item;
        let high = n - 1;
        while (low < high) {
          const mid = (low + high + 1) >>> 1;
          if (bounds[mid]! <= at) low = mid;
          else high = mid - 1;
        }
        matches[low] = 1;
        found[count++] = low;
        item = low + 1;
        from = bounds[low + 1]!;
      }
    }
    searches.unshift({ needle, matches, list: found.slice(0, count) });
    if (searches.length > SEARCHES_KEPT) searches.pop();
    return matches;
  };

  const chipCache = new Map<number, ChipCounts>();
  const chipCounts = (wanted: number): ChipCounts => {
    let found = chipCache.get(wanted);
    if (found === undefined) {
      const { start, ids, values } = lists("sectors");
      const tally = new Int32Array(values.length);
      // Items are counted, so a value listed twice on one item counts once.
      const lastItem = new Int32Array(values.length).fill(-1);
      const met: number[] = [];
      let inView = 0;
      let crowd = 0;
      let deal = 0;
      for (let i = 0; i < n; i += 1) {
        if (wanted !== 0 && kind[i] !== wanted) continue;
        inView += 1;
        for (let j = start[i]!; j < start[i + 1]!; j += 1) {
          const id = ids[j]!;
          if (lastItem[id] === i) continue;
          lastItem[id] = i;
          if (tally[id] === 0) met.push(id);
          tally[id] = tally[id]! + 1;
        }
        if (crowdPleaser[i]! >= 4) crowd += 1;
        if (dealCloser[i]! >= 4) deal += 1;
      }
      found = {
        inView,
        sectors: new Map(met.map((id) => [values[id]!, tally[id]!])),
        crowdPleaser: crowd,
        dealCloser: deal,
      };
      chipCache.set(wanted, found);
    }
    return found;
  };

  let lastView = firstView === null ? null : firstView.view(titleRank, byTitle, firstRows);
  const view = (local: LocalLibraryState, blobs?: Record<string, StoredBlob>): LocalView => {
    if (lastView !== null && lastView.local === local) return lastView;
    const reader = viewReader(local, blobs, n);
    const rows = passOver(items, blobs !== undefined, (item, i) =>
      reader.read(item, i, crowdPleaser[i]! + dealCloser[i]!),
    );
    lastView = reader.view(titleRank, byTitle, rows);
    return lastView;
  };

  return {
    items,
    titleRank,
    kind,
    crowdPleaser,
    dealCloser,
    lists,
    flags,
    search,
    chipCounts,
    view,
    warm: () => {
      if (words !== null) return true;
      if (wordsToCome === null) {
        // First the search text and value lists, then the words a part at a time.
        wordsToCome = wordIndexBuilder(corpusOf(), starts, n);
        lists("sectors");
        return false;
      }
      if (!wordsToCome.step(WORDS_PER_PART)) return false;
      words = wordsToCome.index();
      wordsToCome = null;
      return true;
    },
  };
}

const indexes = new WeakMap<readonly ManifestItem[], CatalogueIndex>();

/**
 * The catalogue's index; a new one is made with the view for `local` (and its rows for `blobs`),
 * which its first query would ask for next.
 */
export function catalogueIndex(
  items: readonly ManifestItem[],
  local?: LocalLibraryState,
  blobs?: Record<string, StoredBlob>,
): CatalogueIndex {
  let index = indexes.get(items);
  if (index === undefined) {
    index = buildIndex(items, local === undefined ? undefined : { local, blobs });
    indexes.set(items, index);
  }
  return index;
}

/**
 * Reads a record's own entries by key. Item ids come from the catalogue and may name something
 * every object inherits ("constructor"), which must not be taken for an entry; only those names
 * are checked for being the record's own, as checking every key doubles the cost of each lookup.
 */
function ownEntries<T>(record: Readonly<Record<string, T>>): (key: string) => T | undefined {
  const inherited = new Set<string>();
  for (let p: unknown = Object.getPrototypeOf(record); p !== null; p = Object.getPrototypeOf(p)) {
    for (const name of Object.getOwnPropertyNames(p)) inherited.add(name);
  }
  return (key) => (inherited.has(key) && !Object.hasOwn(record, key) ? undefined : record[key]);
}

function heldBlob(blobs: Record<string, StoredBlob>, itemId: string): StoredBlob | null {
  const blob = blobs[itemId];
  return blob !== undefined && Object.hasOwn(blobs, itemId) ? blob : null;
}

function makeRow(index: CatalogueIndex, view: LocalView, cache: RowCache, i: number): IndexedRow {
  const item = index.items[i]!;
  return { item, playability: view.playability[i]!, blob: heldBlob(cache.blobs, item.itemId) };
}

export function rowAt(
  index: CatalogueIndex,
  view: LocalView,
  cache: RowCache,
  i: number,
): IndexedRow {
  if (cache.rows === null) {
    // Filled rather than sized: a large sized array is kept as a slow sparse one.
    cache.rows = [];
    for (let k = 0; k < index.items.length; k += 1) cache.rows.push(undefined);
  }
  let row = cache.rows[i];
  if (row === undefined) {
    row = makeRow(index, view, cache, i);
    cache.rows[i] = row;
  }
  return row;
}

/** Every row in ranking order, made once per local state and blobs. */
export function rankedRows(
  index: CatalogueIndex,
  view: LocalView,
  cache: RowCache,
): readonly IndexedRow[] {
  if (cache.ranked === null) {
    // Made in catalogue order, which is the order the items lie in memory, then ranked.
    const n = index.items.length;
    let rows = cache.rows;
    if (rows === null) {
      rows = index.items.map((_, i) => makeRow(index, view, cache, i));
      cache.rows = rows;
    } else {
      for (let i = 0; i < n; i += 1) rows[i] ??= makeRow(index, view, cache, i);
    }
    const { order } = view;
    const ranked = rows.map((_, k) => rows[order[k]!]!);
    notePositions(ranked, index, view.order, cache);
    cache.ranked = ranked;
  }
  return cache.ranked;
}

// Which catalogue positions a list of rows handed out by `selectRows` came from, so counting
// over it reads the flat value lists instead of every row's item.
interface NotedPositions {
  index: CatalogueIndex;
  at: Int32Array;
  /** The rows made per position, which the handed-out rows were taken from. */
  made: readonly (IndexedRow | undefined)[];
}

const rowPositions = new WeakMap<readonly IndexedRow[], NotedPositions>();

export function notePositions(
  rows: readonly IndexedRow[],
  index: CatalogueIndex,
  at: Int32Array,
  cache: RowCache,
): void {
  rowPositions.set(rows, { index, at, made: cache.rows ?? [] });
}

const countsAt = new WeakMap<Int32Array, Map<ListKey, Map<string, number>>>();

/**
 * Value to number of positions in `at` carrying it, in the order values are first met. Kept per
 * positions, which answers handed out more than once share.
 */
export function countValues(
  index: CatalogueIndex,
  at: Int32Array,
  key: ListKey,
): Map<string, number> {
  let kept = countsAt.get(at);
  if (kept === undefined) {
    kept = new Map();
    countsAt.set(at, kept);
  }
  let counts = kept.get(key);
  if (counts === undefined) {
    const { start, ids, values } = index.lists(key);
    const tally = new Int32Array(values.length);
    const met: number[] = [];
    for (let k = 0; k < at.length; k += 1) {
      const i = at[k]!;
      for (let j = start[i]!; j < start[i + 1]!; j += 1) {
        const id = ids[j]!;
        if (tally[id] === 0) met.push(id);
        tally[id] = tally[id]! + 1;
      }
    }
    counts = new Map(met.map((id) => [values[id]!, tally[id]!]));
    kept.set(key, counts);
  }
  return new Map(counts);
}

/** The positions behind `rows`, when they are still exactly the rows handed out. */
export function positionsOf(
  rows: readonly IndexedRow[],
): { index: CatalogueIndex; at: Int32Array } | null {
  const found = rowPositions.get(rows);
  if (found === undefined || found.at.length !== rows.length) return null;
  // Compared as references, so the check reads no row.
  const { at, made } = found;
  for (let k = 0; k < rows.length; k += 1) {
    if (rows[k] !== made[at[k]!]) return null;
  }
  return found;
}
