// Pure queries over the state record: the library's rows, chips and facet counts, related items,
// the mirror's progress and the run of show's timing. Screens memoise their results; what is kept
// here is a per-catalogue index (libraryIndex), keyed weakly on the catalogue's item list, which
// only ever makes the same answers faster.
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
import { collate } from "./collation";
import {
  catalogueIndex,
  countValues,
  scratchPositions,
  keepSelection,
  keptSelection,
  kindCode,
  notePositions,
  orderPositions,
  positionsOf,
  rankedRows,
  rowAt,
} from "./libraryIndex";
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

function searchNeedle(q: string): string {
  return q.trim().toLowerCase();
}

/**
 * Builds the next part of a catalogue's search data ahead of the first query that needs it: the
 * search text and value lists first, then its words a few milliseconds at a time. True once all
 * is built; the answers are the same at every point.
 */
export function prepareLibraryQueries(items: readonly ManifestItem[]): boolean {
  return catalogueIndex(items).warm();
}

/**
 * The rows the filters let through, in ranking order. The same filters over the same catalogue,
 * local state and blobs give the very same list, which no caller changes.
 */
export function selectRows(state: AppState, filters: LibraryFilters): readonly LibraryRow[] {
  if (state.manifest === null) return [];
  const index = catalogueIndex(state.manifest.items, state.local, state.blobs);
  const view = index.view(state.local, state.blobs);
  const cache = view.rowsFor(state.blobs);
  const needle = searchNeedle(filters.q);
  const wantedKind = kindCode(filters.kind);
  const crowdFloor = filters.minCrowdPleaser;
  const dealFloor = filters.minDealCloser;
  const { order } = view;
  if (
    wantedKind === 0 &&
    needle === "" &&
    filters.sector === null &&
    filters.serviceLine === null &&
    filters.region === null &&
    filters.audience === null &&
    crowdFloor === null &&
    dealFloor === null
  ) {
    return rankedRows(index, view, cache);
  }
  const key = JSON.stringify([
    needle,
    wantedKind,
    filters.sector,
    filters.serviceLine,
    filters.region,
    filters.audience,
    crowdFloor,
    dealFloor,
  ]);
  let selection = keptSelection(cache, key);
  if (selection === null) {
    const checks: Uint8Array[] = [];
    if (filters.sector !== null) checks.push(index.flags("sectors", filters.sector));
    if (filters.serviceLine !== null) {
      checks.push(index.flags("serviceLines", filters.serviceLine));
    }
    if (filters.region !== null) checks.push(index.flags("regions", filters.region));
    if (filters.audience !== null) checks.push(index.flags("audienceFit", filters.audience));
    if (needle !== "") checks.push(index.search(needle));
    const mask = allOf(checks, order.length);
    const found = scratchPositions(order.length);
    let count = 0;
    for (let k = 0; k < order.length; k += 1) {
      const i = order[k]!;
      if (wantedKind !== 0 && index.kind[i] !== wantedKind) continue;
      if (crowdFloor !== null && !(index.crowdPleaser[i]! >= crowdFloor)) continue;
      if (dealFloor !== null && !(index.dealCloser[i]! >= dealFloor)) continue;
      if (mask !== null && mask[i] === 0) continue;
      found[count++] = i;
    }
    const made: LibraryRow[] = [];
    for (let k = 0; k < count; k += 1) made.push(rowAt(index, view, cache, found[k]!));
    selection = { key, rows: made, at: found.slice(0, count) };
    notePositions(made, index, selection.at, cache);
    keepSelection(cache, selection);
  }
  return selection.rows;
}

/** Per item, whether every check holds; null when there is none. */
function allOf(checks: readonly Uint8Array[], n: number): Uint8Array | null {
  if (checks.length === 0) return null;
  if (checks.length === 1) return checks[0]!;
  const all = checks[0]!.slice();
  for (let c = 1; c < checks.length; c += 1) {
    const check = checks[c]!;
    for (let i = 0; i < n; i += 1) all[i] = all[i]! & check[i]!;
  }
  return all;
}

export function browseChips(
  state: AppState,
  view: LibraryView,
  filters: LibraryFilters,
): BrowseChip[] {
  if (state.manifest === null) return [];
  const kind = viewFilters(view, filters).kind;
  const counted = catalogueIndex(state.manifest.items).chipCounts(kindCode(kind));
  const inView = counted.inView;
  const sectorCounts = new Map(counted.sectors);
  const scoreCounts = { crowdPleaser: counted.crowdPleaser, dealCloser: counted.dealCloser };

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
  const known = positionsOf(rows);
  if (known !== null) return countValues(known.index, known.at, facet);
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
  const index = catalogueIndex(items);
  const view = index.view(state.local);
  const cache = view.rowsFor(state.blobs);
  const positions: number[] = [];
  const scores: number[] = [];
  const titleOrder: number[] = [];
  items.forEach((item, i) => {
    if (item.itemId === itemId) return;
    positions.push(i);
    scores.push(affinity(target, item, view.playability[i] === "ready"));
    titleOrder.push(index.titleRank[i]!);
  });
  const order = orderPositions(
    positions.length,
    new Int8Array(positions.length),
    scores,
    titleOrder,
  );
  const kept = order.subarray(0, Math.max(0, Math.min(limit, order.length)));
  return Array.from(kept, (k) => rowAt(index, view, cache, positions[k]!));
}

// Kept per catalogue and local state for the same reason as the counts below: the mirror chip reads
// it on every progress report.
const healthByManifest = new WeakMap<
  NonNullable<AppState["manifest"]>,
  { local: AppState["local"]; health: LibraryHealth }
>();

export function selectHealth(state: AppState): LibraryHealth | null {
  if (state.manifest === null) return null;
  const kept = healthByManifest.get(state.manifest);
  if (kept !== undefined && kept.local === state.local) return kept.health;
  const health = assessLibraryHealth(state.manifest, state.local);
  healthByManifest.set(state.manifest, { local: state.local, health });
  return health;
}

interface CatalogueCounts {
  total: number;
  present: number;
  missing: number;
  outdated: number;
  bytesTotal: number;
  toFetch: number;
}

// The catalogue's counts change only with the catalogue or the local records, while a pass reports
// progress many times a second: they are kept per item list and local versions, so a progress
// report costs the transfers in flight, not the whole catalogue.
const countsByItems = new WeakMap<
  readonly ManifestItem[],
  { versions: AppState["local"]["versions"]; counts: CatalogueCounts }
>();

function catalogueCounts(
  items: readonly ManifestItem[],
  local: AppState["local"],
): CatalogueCounts {
  const kept = countsByItems.get(items);
  if (kept !== undefined && kept.versions === local.versions) return kept.counts;
  const counts: CatalogueCounts = {
    total: 0,
    present: 0,
    missing: 0,
    outdated: 0,
    bytesTotal: 0,
    toFetch: 0,
  };
  for (const item of items) {
    if (item.status !== "published") continue;
    counts.total += 1;
    counts.bytesTotal += item.payloadBytes;
    const playability = resolvePlayability(item, local);
    if (playability === "ready") {
      counts.present += 1;
    } else if (playability === "stale") {
      counts.present += 1;
      counts.outdated += 1;
      counts.toFetch += item.payloadBytes;
    } else if (playability === "absent") {
      counts.missing += 1;
      counts.toFetch += item.payloadBytes;
    }
  }
  countsByItems.set(items, { versions: local.versions, counts });
  return counts;
}

export function selectMirrorProgress(state: AppState): MirrorProgress {
  const { total, present, missing, outdated, bytesTotal, toFetch } =
    state.manifest === null
      ? { total: 0, present: 0, missing: 0, outdated: 0, bytesTotal: 0, toFetch: 0 }
      : catalogueCounts(state.manifest.items, state.local);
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
