// Pure queries over the state record: the library's rows, chips and facet counts, related items,
// the mirror's progress and the run of show's timing. Screens memoise their results; the only thing
// kept here is a per-catalogue index of collated titles, keyed weakly on the catalogue's item list.
import type { ItemKind, ManifestItem } from "@halvex/shared/domain";
import {
  assessLibraryHealth,
  resolvePlayability,
  type LibraryHealth,
  type Playability,
} from "@halvex/shared/gates";
import {
  facetOptions,
  facetVocabulary,
  humanize,
  type AudienceFit,
  type FacetKey,
  type FacetOption,
} from "@halvex/shared/vocab";
import type { DownloadPhase, StoredBlob } from "../platform/types";
import type { AppState } from "./state";

export interface LibraryFilters {
  /** As typed; trimmed and lower-cased only when used. */
  q: string;
  kind: ItemKind | null;
  sector: string | null;
  serviceLine: string | null;
  region: string | null;
  audience: AudienceFit | null;
  minCrowdPleaser: number | null;
  minDealCloser: number | null;
}

export interface LibraryRow {
  item: ManifestItem;
  playability: Playability;
  blob: StoredBlob | null;
}

export type FilterChipKey =
  "q" | "sector" | "serviceLine" | "region" | "audience" | "minCrowdPleaser" | "minDealCloser";

export interface FilterChip {
  key: FilterChipKey;
  label: string;
}

export interface BrowseChip {
  id: string;
  label: string;
  count: number;
  active: boolean;
  /** The complete filters that picking the chip applies. */
  next: LibraryFilters;
}

export const LIBRARY_VIEWS = ["all", "video", "image", "deck", "plan"] as const;
export type LibraryView = (typeof LIBRARY_VIEWS)[number];

export interface MirrorInFlight {
  key: string;
  title: string;
  phase: "queued" | DownloadPhase;
  bytesDone: number;
  bytesTotal: number;
}

export interface MirrorFailure {
  key: string;
  title: string;
  error: string;
}

export interface MirrorProgress {
  total: number;
  present: number;
  missing: number;
  outdated: number;
  inFlight: MirrorInFlight[];
  failures: MirrorFailure[];
  bytesTotal: number;
  bytesFetched: number;
  fraction: number;
  done: boolean;
  settled: boolean;
}

export interface BudgetStatus {
  plannedSeconds: number;
  elapsedSeconds: number;
  remainingSeconds: number;
  overBudget: boolean;
}

export const SCORE_CHIP_FLOOR = 4;
export const RELATED_ITEMS_LIMIT = 8;

const SCORE_SIGNALS = [
  { signal: "crowdPleaser", filter: "minCrowdPleaser", label: "Crowd pleaser" },
  { signal: "dealCloser", filter: "minDealCloser", label: "Deal closer" },
] as const;

let collator: Intl.Collator | null = null;

/** Locale-aware comparison in the user's default locale. */
function collate(a: string, b: string): number {
  collator ??= new Intl.Collator();
  return collator.compare(a, b);
}

// Collating every title and lower-casing every summary on each query would cost more than a frame
// on a large catalogue, so both are worked out once per catalogue, by position: titles in collated
// order as ranks (equal titles share one), search texts when first searched. The reducer replaces
// the manifest and never changes it in place, so these can never go stale.
interface CatalogueIndex {
  titleRank: Int32Array;
  searchText: (string | undefined)[];
}

const catalogueIndexes = new WeakMap<readonly ManifestItem[], CatalogueIndex>();

function indexOf(items: readonly ManifestItem[]): CatalogueIndex {
  let index = catalogueIndexes.get(items);
  if (index === undefined || index.titleRank.length !== items.length) {
    const order = Array.from(items, (_, i) => i).sort((a, b) =>
      collate(items[a]!.title, items[b]!.title),
    );
    const titleRank = new Int32Array(items.length);
    let rank = 0;
    order.forEach((position, i) => {
      if (i > 0 && collate(items[order[i - 1]!]!.title, items[position]!.title) !== 0) rank += 1;
      titleRank[position] = rank;
    });
    index = { titleRank, searchText: new Array<string | undefined>(items.length) };
    catalogueIndexes.set(items, index);
  }
  return index;
}

/** Title, one blank and summary, lower-cased. The client name is never searched. */
function searchTextAt(items: readonly ManifestItem[], index: CatalogueIndex, i: number): string {
  let text = index.searchText[i];
  if (text === undefined) {
    const item = items[i]!;
    text = `${item.title} ${item.summary ?? ""}`.toLowerCase();
    index.searchText[i] = text;
  }
  return text;
}

/**
 * Entries in order of `up` ascending, then `down` descending, then `title` ascending, equal ones
 * in their given order. Whole-number keys are packed into one number per entry and sorted as a
 * typed array, which spares a comparator call per comparison on large catalogues.
 */
function orderBy<T>(entries: readonly T[], up: number[], down: number[], title: number[]): T[] {
  const n = entries.length;
  let upMax = 0;
  let downMin = 0;
  let downMax = 0;
  let titleMax = 0;
  let whole = true;
  for (let i = 0; i < n; i += 1) {
    const u = up[i]!;
    const d = down[i]!;
    whole &&= Number.isInteger(u) && u >= 0 && Number.isInteger(d);
    upMax = Math.max(upMax, u);
    downMin = Math.min(downMin, d);
    downMax = Math.max(downMax, d);
    titleMax = Math.max(titleMax, title[i]!);
  }
  const downSpan = downMax - downMin + 1;
  const titleSpan = titleMax + 1;
  if (!whole || (upMax + 1) * downSpan * titleSpan * n > Number.MAX_SAFE_INTEGER) {
    const order = Array.from(entries, (_, i) => i);
    order.sort((a, b) => up[a]! - up[b]! || down[b]! - down[a]! || title[a]! - title[b]! || a - b);
    return order.map((i) => entries[i]!);
  }
  const keys = new Float64Array(n);
  for (let i = 0; i < n; i += 1) {
    keys[i] = ((up[i]! * downSpan + (downMax - down[i]!)) * titleSpan + title[i]!) * n + i;
  }
  keys.sort();
  return Array.from(keys, (key) => entries[key % n]!);
}

function codeUnitOrder(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function wholeSeconds(ms: number): number {
  return Math.floor(ms / 1000 + 0.5);
}

export function emptyFilters(): LibraryFilters {
  return {
    q: "",
    kind: null,
    sector: null,
    serviceLine: null,
    region: null,
    audience: null,
    minCrowdPleaser: null,
    minDealCloser: null,
  };
}

export function viewFilters(view: LibraryView, filters: LibraryFilters): LibraryFilters {
  const kind = view === "all" || view === "plan" ? null : view;
  return { ...filters, kind };
}

function blobOf(state: AppState, itemId: string): StoredBlob | null {
  return Object.hasOwn(state.blobs, itemId) ? state.blobs[itemId]! : null;
}

function toRow(state: AppState, item: ManifestItem): LibraryRow {
  return {
    item,
    playability: resolvePlayability(item, state.local),
    blob: blobOf(state, item.itemId),
  };
}

function score(value: number | null): number {
  return value ?? 0;
}

function readinessRank(playability: Playability): number {
  return playability === "ready" ? 0 : playability === "stale" ? 1 : 2;
}

function searchNeedle(q: string): string {
  return q.trim().toLowerCase();
}

/** Every filter but the search text. */
function matchesFilters(item: ManifestItem, filters: LibraryFilters): boolean {
  const { facets, signals } = item.tags;
  if (filters.kind !== null && item.kind !== filters.kind) return false;
  if (filters.sector !== null && !facets.sectors.includes(filters.sector)) return false;
  if (filters.serviceLine !== null && !facets.serviceLines.includes(filters.serviceLine)) {
    return false;
  }
  if (filters.region !== null && !facets.regions.includes(filters.region)) return false;
  if (filters.audience !== null && !signals.audienceFit.includes(filters.audience)) return false;
  if (filters.minCrowdPleaser !== null && score(signals.crowdPleaser) < filters.minCrowdPleaser) {
    return false;
  }
  if (filters.minDealCloser !== null && score(signals.dealCloser) < filters.minDealCloser) {
    return false;
  }
  return true;
}

export function selectRows(state: AppState, filters: LibraryFilters): LibraryRow[] {
  if (state.manifest === null) return [];
  const needle = searchNeedle(filters.q);
  const items = state.manifest.items;
  const index = indexOf(items);
  const rows: LibraryRow[] = [];
  const readiness: number[] = [];
  const scores: number[] = [];
  const titleOrder: number[] = [];
  for (let i = 0; i < items.length; i += 1) {
    const item = items[i]!;
    if (!matchesFilters(item, filters)) continue;
    if (needle !== "" && !searchTextAt(items, index, i).includes(needle)) continue;
    const row = toRow(state, item);
    const { crowdPleaser, dealCloser } = item.tags.signals;
    rows.push(row);
    readiness.push(readinessRank(row.playability));
    scores.push(score(crowdPleaser) + score(dealCloser));
    titleOrder.push(index.titleRank[i]!);
  }
  return orderBy(rows, readiness, scores, titleOrder);
}

export function browseChips(
  state: AppState,
  view: LibraryView,
  filters: LibraryFilters,
): BrowseChip[] {
  if (state.manifest === null) return [];
  const kind = viewFilters(view, filters).kind;
  let inView = 0;
  const sectorCounts = new Map<string, number>();
  const scoreCounts = { crowdPleaser: 0, dealCloser: 0 };
  for (const item of state.manifest.items) {
    if (kind !== null && item.kind !== kind) continue;
    inView += 1;
    const { sectors } = item.tags.facets;
    sectors.forEach((sector, i) => {
      // Items are counted, so a value listed twice on one item counts once.
      if (sectors.indexOf(sector) !== i) return;
      sectorCounts.set(sector, (sectorCounts.get(sector) ?? 0) + 1);
    });
    for (const { signal } of SCORE_SIGNALS) {
      if (score(item.tags.signals[signal]) >= SCORE_CHIP_FLOOR) scoreCounts[signal] += 1;
    }
  }

  const chips: BrowseChip[] = [
    {
      id: "all",
      label: "All",
      count: inView,
      active:
        filters.sector === null &&
        filters.minCrowdPleaser === null &&
        filters.minDealCloser === null,
      next: { ...emptyFilters(), q: filters.q },
    },
  ];

  if (filters.sector !== null && !sectorCounts.has(filters.sector)) {
    sectorCounts.set(filters.sector, 0);
  }
  const sectors = [...sectorCounts].sort((a, b) => b[1] - a[1] || collate(a[0], b[0]));
  for (const [value, count] of sectors) {
    const active = filters.sector === value;
    if (count === 0 && !active) continue;
    chips.push({
      id: `sector:${value}`,
      label: humanize(value),
      count,
      active,
      next: { ...filters, sector: active ? null : value },
    });
  }

  for (const { signal, filter, label } of SCORE_SIGNALS) {
    const count = scoreCounts[signal];
    const active = filters[filter] !== null;
    if (count === 0 && !active) continue;
    chips.push({
      id: `score:${signal}`,
      label: `${label} ${SCORE_CHIP_FLOOR}+`,
      count,
      active,
      next: { ...filters, [filter]: active ? null : SCORE_CHIP_FLOOR },
    });
  }
  return chips;
}

export function activeFilterChips(filters: LibraryFilters): FilterChip[] {
  const chips: FilterChip[] = [];
  const q = filters.q.trim();
  if (q !== "") chips.push({ key: "q", label: `\u201C${q}\u201D` });
  if (filters.sector !== null) chips.push({ key: "sector", label: humanize(filters.sector) });
  if (filters.serviceLine !== null) {
    chips.push({ key: "serviceLine", label: humanize(filters.serviceLine) });
  }
  if (filters.region !== null) chips.push({ key: "region", label: humanize(filters.region) });
  if (filters.audience !== null) {
    chips.push({ key: "audience", label: `${humanize(filters.audience)} in the room` });
  }
  if (filters.minCrowdPleaser !== null) {
    chips.push({ key: "minCrowdPleaser", label: `Crowd pleaser ${filters.minCrowdPleaser}+` });
  }
  if (filters.minDealCloser !== null) {
    chips.push({ key: "minDealCloser", label: `Deal closer ${filters.minDealCloser}+` });
  }
  return chips;
}

/** Value to number of rows carrying it, in the order values are first met. */
export function facetCounts(rows: readonly LibraryRow[], facet: FacetKey): Map<string, number> {
  const counts = new Map<string, number>();
  for (const row of rows) {
    for (const value of row.item.tags.facets[facet]) {
      counts.set(value, (counts.get(value) ?? 0) + 1);
    }
  }
  return counts;
}

export function catalogueFacetCounts(state: AppState, facet: FacetKey): Map<string, number> {
  return facetCounts(selectRows(state, emptyFilters()), facet);
}

export function selectFacetOptions(
  state: AppState,
  facet: FacetKey,
  rows: readonly LibraryRow[] = selectRows(state, emptyFilters()),
): FacetOption[] {
  return facetOptions(facet, state.addedFacets[facet], facetCounts(rows, facet)).sort(
    (a, b) => b.count - a.count || collate(a.value, b.value),
  );
}

export function selectFacetValues(
  state: AppState,
  facet: FacetKey,
  alsoInUse: readonly string[] = [],
): string[] {
  const used = new Set([...catalogueFacetCounts(state, facet).keys(), ...alsoInUse]);
  return facetVocabulary(facet, state.addedFacets[facet], [...used].sort(codeUnitOrder));
}

function countShared(target: readonly string[], candidate: readonly string[]): number {
  let shared = 0;
  for (const value of target) if (candidate.includes(value)) shared += 1;
  return shared;
}

export function affinity(target: ManifestItem, candidate: ManifestItem, ready: boolean): number {
  const t = target.tags;
  const c = candidate.tags;
  return (
    3 * countShared(t.facets.sectors, c.facets.sectors) +
    2 * countShared(t.facets.serviceLines, c.facets.serviceLines) +
    countShared(t.facets.regions, c.facets.regions) +
    countShared(t.signals.audienceFit, c.signals.audienceFit) +
    countShared(t.signals.answersObjection, c.signals.answersObjection) +
    (target.kind === candidate.kind ? 1 : 0) +
    (ready ? 1 : 0)
  );
}

export function relatedItems(
  state: AppState,
  itemId: string,
  limit: number = RELATED_ITEMS_LIMIT,
): LibraryRow[] {
  const items = state.manifest?.items ?? [];
  const target = items.find((item) => item.itemId === itemId);
  if (target === undefined) return [];
  const { titleRank } = indexOf(items);
  const rows: LibraryRow[] = [];
  const scores: number[] = [];
  const titleOrder: number[] = [];
  items.forEach((item, i) => {
    if (item.itemId === itemId) return;
    const row = toRow(state, item);
    rows.push(row);
    scores.push(affinity(target, item, row.playability === "ready"));
    titleOrder.push(titleRank[i]!);
  });
  const ordered = orderBy(
    rows,
    rows.map(() => 0),
    scores,
    titleOrder,
  );
  return ordered.slice(0, Math.max(0, limit));
}

export function selectHealth(state: AppState): LibraryHealth | null {
  return state.manifest === null ? null : assessLibraryHealth(state.manifest, state.local);
}

export function selectMirrorProgress(state: AppState): MirrorProgress {
  let total = 0;
  let present = 0;
  let missing = 0;
  let outdated = 0;
  let bytesTotal = 0;
  let toFetch = 0;
  for (const item of state.manifest?.items ?? []) {
    if (item.status !== "published") continue;
    total += 1;
    bytesTotal += item.payloadBytes;
    const playability = resolvePlayability(item, state.local);
    if (playability === "ready") {
      present += 1;
    } else if (playability === "stale") {
      present += 1;
      outdated += 1;
      toFetch += item.payloadBytes;
    } else if (playability === "absent") {
      missing += 1;
      toFetch += item.payloadBytes;
    }
  }
  const inFlight: MirrorInFlight[] = [];
  const failures: MirrorFailure[] = [];
  let partial = 0;
  for (const entry of Object.values(state.downloads)) {
    if (entry.phase === "failed") {
      failures.push({
        key: entry.key,
        title: entry.title,
        error: entry.error || "Could not be fetched",
      });
    } else {
      inFlight.push({
        key: entry.key,
        title: entry.title,
        phase: entry.phase,
        bytesDone: entry.bytesDone,
        bytesTotal: entry.totalBytes,
      });
      partial += entry.bytesDone;
    }
  }
  const bytesFetched = Math.min(Math.max(bytesTotal - toFetch + partial, 0), bytesTotal);
  return {
    total,
    present,
    missing,
    outdated,
    inFlight,
    failures,
    bytesTotal,
    bytesFetched,
    fraction: bytesTotal === 0 ? 1 : bytesFetched / bytesTotal,
    done: total === 0 || (missing === 0 && outdated === 0),
    settled: !state.sync.running && inFlight.length === 0 && state.sync.passes > 0,
  };
}

function manifestIndex(state: AppState): Map<string, ManifestItem> {
  const index = new Map<string, ManifestItem>();
  for (const item of state.manifest?.items ?? []) {
    if (!index.has(item.itemId)) index.set(item.itemId, item);
  }
  return index;
}

export function secondsFor(state: AppState, itemIds: readonly string[]): number {
  const index = manifestIndex(state);
  let seconds = 0;
  for (const id of itemIds) {
    const item = index.get(id);
    if (item !== undefined) seconds += wholeSeconds(item.runtimeMs);
  }
  return seconds;
}

export function selectPlannedItems(state: AppState): ManifestItem[] {
  const index = manifestIndex(state);
  return state.planned.flatMap((id) => index.get(id) ?? []);
}

function manifestItem(state: AppState, itemId: string): ManifestItem | null {
  return state.manifest?.items.find((item) => item.itemId === itemId) ?? null;
}

export function selectCurrentItem(state: AppState): ManifestItem | null {
  if (state.manifest === null) return null;
  const { active, queue, index } = state.presenting;
  if (active && queue.length > 0) {
    const id = queue[index];
    if (id !== undefined) return manifestItem(state, id);
  }
  if (state.selectedItemId !== null) return manifestItem(state, state.selectedItemId);
  return null;
}

export function selectBudget(state: AppState): BudgetStatus {
  const plannedSeconds = secondsFor(state, state.presenting.queue);
  const elapsedSeconds = wholeSeconds(state.presenting.elapsedMs);
  return {
    plannedSeconds,
    elapsedSeconds,
    remainingSeconds: plannedSeconds - elapsedSeconds,
    overBudget: elapsedSeconds > plannedSeconds,
  };
}

export function selectStaleItemIds(state: AppState): string[] {
  if (state.manifest === null) return [];
  return state.manifest.items
    .filter((item) => resolvePlayability(item, state.local) === "stale")
    .map((item) => item.itemId)
    .sort(codeUnitOrder);
}
