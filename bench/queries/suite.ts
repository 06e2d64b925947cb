// The library screen's queries on one state change, timed one by one. Runs in Node and in the page.
import {
  browseChips,
  emptyFilters,
  prepareLibraryQueries,
  selectFacetOptions,
  selectRows,
  type LibraryFilters,
} from "../../src/state/queries";
import type { FacetKey } from "@halvex/shared/vocab";
import { benchState } from "./catalogue";

export interface SuiteResult {
  items: number;
  runs: number;
  /** Milliseconds per query: median and fastest run (the fastest is least disturbed by load). */
  medians: Record<string, number>;
  fastest: Record<string, number>;
  total: number;
  totalFastest: number;
  plainPass: number;
  /** The first ranking after a new catalogue arrives, which builds its index once. */
  firstRankNewCatalogue: number;
  firstRankNewCatalogueFastest: number;
  /** In Chromium, the same timed one call at a time with the processor time the page's thread
   *  spent on it: the work itself, without the waits for a core that a loaded machine adds. */
  firstRankThread?: { wall: number; thread: number; calls: number };
  /** After that first ranking: the first search and facet counts, cold and after the library
   *  screen prepared the catalogue once its first ranking was on screen (the preparing itself
   *  timed apart: its first part, then the rest, which the screen runs a part per task). */
  firstQueriesCold: number;
  prepare: number;
  prepareRest: number;
  prepareLongestPart: number;
  prepareParts: number;
  /** The first search and facet counts typed after the first part of the preparing. */
  firstQueriesPreparing: number;
  firstQueriesPrepared: number;
}

const FACET_FILTER: Record<FacetKey, "sector" | "serviceLine" | "region"> = {
  sectors: "sector",
  serviceLines: "serviceLine",
  regions: "region",
};

// More search texts than the index keeps answers for, none inside another: every timed search is
// a keystroke the index has not seen.
const NEEDLES = [
  "launch",
  "stadium",
  "tower",
  "museum",
  "campus",
  "harbour",
  "gallery",
  "metro",
  "clinic",
  "desert",
  "coast",
  "skyline",
];

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

// The last suite's catalogue, for the first indexes timed one call at a time after it.
let lastState: ReturnType<typeof benchState> | null = null;

/** The first ranking of a new copy of the last suite's catalogue, in milliseconds. */
export function firstIndexOnce(): number {
  const state = lastState!;
  const fresh = { ...state, manifest: { ...state.manifest!, items: [...state.manifest!.items] } };
  const start = performance.now();
  const rows = selectRows(fresh, emptyFilters());
  const ms = performance.now() - start;
  if (rows.length === -1) console.log(rows);
  return ms;
}

export function runSuite(
  count = 10_000,
  runs = 100,
  warmup = 20,
  newCatalogueRuns = 10,
): SuiteResult {
  const state = benchState(count);
  lastState = state;
  let turn = 0;
  let filters: LibraryFilters = { ...emptyFilters(), q: NEEDLES[0]!, sector: "sports" };
  const nextKeystroke = (): void => {
    turn += 1;
    filters = { ...filters, q: NEEDLES[turn % NEEDLES.length]! };
  };
  const items = state.manifest!.items;
  let sink = 0;
  const queries: Record<string, () => void> = {
    "filter with search text": () => {
      sink += selectRows(state, filters).length;
    },
    "rank the whole catalogue": () => {
      sink += selectRows(state, emptyFilters()).length;
    },
    chips: () => {
      sink += browseChips(state, "all", filters).length;
    },
    "facet counts, own filter lifted (3 facets)": () => {
      for (const facet of ["sectors", "serviceLines", "regions"] as const) {
        const lifted = { ...filters, [FACET_FILTER[facet]]: null };
        sink += selectFacetOptions(state, facet, selectRows(state, lifted)).length;
      }
    },
  };
  // Repeated, since one pass is below the page's timer resolution.
  const PLAIN_REPEATS = 100;
  const plain = (): void => {
    for (let r = 0; r < PLAIN_REPEATS; r += 1) {
      let bytes = 0;
      for (const item of items) bytes += item.payloadBytes + item.title.length;
      sink += bytes;
    }
  };
  const time = (
    fn: () => void,
    times = runs,
    before = warmup,
  ): [median: number, fastest: number] => {
    for (let i = 0; i < before; i += 1) fn();
    const samples: number[] = [];
    for (let i = 0; i < times; i += 1) {
      const start = performance.now();
      fn();
      samples.push(performance.now() - start);
    }
    return [median(samples), Math.min(...samples)];
  };
  const medians: Record<string, number> = {};
  const fastest: Record<string, number> = {};
  for (const [name, fn] of Object.entries(queries)) {
    [medians[name], fastest[name]] = time(() => {
      nextKeystroke();
      fn();
    });
  }
  const [total, totalFastest] = time(() => {
    nextKeystroke();
    Object.values(queries).forEach((fn) => fn());
  });
  const plainPass = time(plain)[0] / PLAIN_REPEATS;
  const [firstRankNewCatalogue, firstRankNewCatalogueFastest] = time(
    () => {
      const fresh = { ...state, manifest: { ...state.manifest!, items: [...items] } };
      sink += selectRows(fresh, emptyFilters()).length;
    },
    newCatalogueRuns,
    2,
  );
  // Medians over fresh catalogues, each ranked first (untimed) as the screen would.
  interface Preparing {
    first: number;
    rest: number;
    longest: number;
    parts: number;
  }
  const firstQueries = (prepare: "none" | "part" | "all"): [Preparing, first: number] => {
    const preparings: Preparing[] = [];
    const firsts: number[] = [];
    for (let r = 0; r < newCatalogueRuns; r += 1) {
      const fresh = { ...state, manifest: { ...state.manifest!, items: [...items] } };
      sink += selectRows(fresh, emptyFilters()).length;
      if (prepare !== "none") {
        const timed = (): [done: boolean, ms: number] => {
          const start = performance.now();
          // Built at once where the preparing is not made in parts.
          const done = prepareLibraryQueries(fresh.manifest.items) !== false;
          return [done, performance.now() - start];
        };
        let [done, ms] = timed();
        const preparing: Preparing = { first: ms, rest: 0, longest: 0, parts: 1 };
        while (prepare === "all" && !done) {
          [done, ms] = timed();
          preparing.rest += ms;
          preparing.longest = Math.max(preparing.longest, ms);
          preparing.parts += 1;
        }
        preparings.push(preparing);
      }
      const start = performance.now();
      sink += selectRows(fresh, filters).length;
      sink += selectFacetOptions(fresh, "sectors", selectRows(fresh, filters)).length;
      firsts.push(performance.now() - start);
    }
    const of = (key: keyof Preparing): number =>
      preparings.length === 0 ? 0 : median(preparings.map((p) => p[key]));
    return [
      { first: of("first"), rest: of("rest"), longest: of("longest"), parts: of("parts") },
      median(firsts),
    ];
  };
  const [, firstQueriesCold] = firstQueries("none");
  const [, firstQueriesPreparing] = firstQueries("part");
  const [preparing, firstQueriesPrepared] = firstQueries("all");
  if (sink === -1) console.log(sink);
  return {
    items: count,
    runs,
    medians,
    fastest,
    total,
    totalFastest,
    plainPass,
    firstRankNewCatalogue,
    firstRankNewCatalogueFastest,
    firstQueriesCold,
    prepare: preparing.first,
    prepareRest: preparing.rest,
    prepareLongestPart: preparing.longest,
    prepareParts: preparing.parts,
    firstQueriesPreparing,
    firstQueriesPrepared,
  };
}
