import type { LocalLibraryState } from "@halvex/shared/domain";
import { resolvePlayability } from "@halvex/shared/gates";
import { describe, expect, it } from "vitest";
import { item, manifest } from "./catalogue.fixture";
import {
  activeFilterChips,
  affinity,
  browseChips,
  catalogueFacetCounts,
  emptyFilters,
  relatedItems,
  selectBudget,
  selectCurrentItem,
  selectFacetOptions,
  selectFacetValues,
  selectMirrorProgress,
  selectPlannedItems,
  selectRows,
  secondsFor,
  type LibraryFilters,
} from "./queries";
import { initialState, type AppState } from "./state";

// Titles mix letter case so that collation and code-unit order disagree ("bravo" < "Charlie").
const items = [
  item({
    id: "a",
    title: "Alpha",
    summary: "Stadium launch film",
    sectors: ["sports", "healthcare"],
    serviceLines: ["xr-experiences"],
    regions: ["uae"],
    signals: { crowdPleaser: 5, dealCloser: 4, audienceFit: ["c-suite"] },
    runtimeMs: 1500,
  }),
  item({
    id: "c",
    title: "Charlie",
    kind: "deck",
    sectors: ["healthcare"],
    signals: { crowdPleaser: 5, dealCloser: 4 },
  }),
  item({
    id: "b",
    title: "bravo",
    kind: "deck",
    sectors: ["healthcare"],
    signals: { crowdPleaser: 4, dealCloser: 5 },
    runtimeMs: 1499,
  }),
  item({
    id: "d",
    title: "Delta",
    kind: "image",
    sectors: ["real-estate"],
    signals: { crowdPleaser: 5, dealCloser: 5 },
  }),
  item({ id: "e", title: "Echo", clientName: "Searchable Client" }),
  item({
    id: "f",
    title: "Foxtrot",
    sectors: ["sports"],
    serviceLines: ["xr-experiences"],
    regions: ["uae"],
    signals: { crowdPleaser: 3, dealCloser: 1 },
  }),
];

const local: LocalLibraryState = {
  catalogContentHash: "hash-1",
  catalogRevision: 1,
  pinned: [],
  lastSyncAt: null,
  versions: {
    a: { versionId: "a-v1", state: "ready" },
    b: { versionId: "b-v1", state: "ready" },
    c: { versionId: "c-v1", state: "ready" },
    d: { versionId: "d-v0", state: "ready" },
  },
};

const state: AppState = {
  ...initialState(),
  status: "ready",
  manifest: manifest(items),
  local,
  addedFacets: { sectors: ["space"], serviceLines: [], regions: [] },
};

const ids = (rows: readonly { item: { itemId: string } }[]): string[] =>
  rows.map((r) => r.item.itemId);
const filters = (patch: Partial<LibraryFilters>): LibraryFilters => ({
  ...emptyFilters(),
  ...patch,
});

describe("library rows", () => {
  it("ranks ready before stale before absent, then by score, then by collated title", () => {
    const rows = selectRows(state, emptyFilters());
    expect(ids(rows)).toEqual(["a", "b", "c", "d", "f", "e"]);
    expect(rows.map((r) => r.playability)).toEqual([
      "ready",
      "ready",
      "ready",
      "stale",
      "absent",
      "absent",
    ]);
  });

  it("keeps the catalogue's order for equal rows, also with off-scale scores", () => {
    const twins = ["t1", "t2", "t3", "t4"].map((id) =>
      item({ id, title: "Same", signals: { crowdPleaser: 2 } }),
    );
    const odd = item({ id: "odd", title: "Same", signals: { crowdPleaser: 2.5, dealCloser: 1e9 } });
    const rows = selectRows(
      { ...state, manifest: manifest([...twins, odd, ...twins.map((t) => ({ ...t }))]) },
      emptyFilters(),
    );
    expect(ids(rows)).toEqual(["odd", "t1", "t2", "t3", "t4", "t1", "t2", "t3", "t4"]);
    const plain = selectRows({ ...state, manifest: manifest(twins) }, emptyFilters());
    expect(ids(plain)).toEqual(["t1", "t2", "t3", "t4"]);
  });

  it("ranks as an uncached computation does, across catalogues and repeated queries", () => {
    // A seeded mix of titles that collate equal, differ only by case or accent, and scores with
    // nulls, so the per-catalogue title index and packed keys meet every tie.
    let seed = 7;
    const next = (n: number): number => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    const titles = ["alpha", "Alpha", "álpha", "Beta", "beta", "Ærø", "zeta", "Zeta", "10", "9"];
    const pick = <T>(list: readonly T[]): T => list[next(list.length)]!;
    const big = Array.from({ length: 300 }, (_, i) =>
      item({
        id: `x${i}`,
        title: pick(titles),
        summary: pick(["Stadium launch", null, "launch film"]),
        sectors: [pick(["sports", "healthcare", "energy"])],
        signals: { crowdPleaser: pick([null, 1, 4, 5]), dealCloser: pick([null, 2, 3, 5]) },
      }),
    );
    const versions: LocalLibraryState["versions"] = {};
    for (const it of big) {
      const roll = next(3);
      if (roll < 2)
        versions[it.itemId] = {
          versionId: roll === 0 ? it.currentVersionId : "old",
          state: "ready",
        };
    }
    const bigState: AppState = { ...state, manifest: manifest(big), local: { ...local, versions } };
    const rank = (p: string): number => (p === "ready" ? 0 : p === "stale" ? 1 : 2);
    const sum = (it: (typeof big)[number]): number =>
      (it.tags.signals.crowdPleaser ?? 0) + (it.tags.signals.dealCloser ?? 0);
    const reference = (s: AppState, f: LibraryFilters): string[] => {
      const needle = f.q.trim().toLowerCase();
      return s
        .manifest!.items.filter(
          (it) =>
            (f.sector === null || it.tags.facets.sectors.includes(f.sector)) &&
            (needle === "" || `${it.title} ${it.summary ?? ""}`.toLowerCase().includes(needle)),
        )
        .map((it) => ({
          it,
          p: resolvePlayability(it, s.local),
        }))
        .sort(
          (a, b) =>
            rank(a.p) - rank(b.p) || sum(b.it) - sum(a.it) || a.it.title.localeCompare(b.it.title),
        )
        .map(({ it }) => it.itemId);
    };
    const cases = [emptyFilters(), filters({ q: " LAUNCH " }), filters({ sector: "sports" })];
    for (let round = 0; round < 2; round += 1) {
      for (const f of cases) expect(ids(selectRows(bigState, f))).toEqual(reference(bigState, f));
    }
    // A new catalogue of the same items in another order, and one with retitled items.
    const shuffled = { ...bigState, manifest: manifest([...big].reverse()) };
    expect(ids(selectRows(shuffled, emptyFilters()))).toEqual(reference(shuffled, emptyFilters()));
    const retitled = {
      ...bigState,
      manifest: manifest(big.map((it, i) => ({ ...it, title: titles[(i * 7) % titles.length]! }))),
    };
    expect(ids(selectRows(retitled, emptyFilters()))).toEqual(reference(retitled, emptyFilters()));
    const related = relatedItems(bigState, "x0", 300).map((r) => r.item.itemId);
    const target = big[0]!;
    const expected = big
      .slice(1)
      .map((it) => ({
        it,
        score: affinity(target, it, resolvePlayability(it, bigState.local) === "ready"),
      }))
      .sort((a, b) => b.score - a.score || a.it.title.localeCompare(b.it.title))
      .map(({ it }) => it.itemId);
    expect(related).toEqual(expected);
  });

  it.each<[string, Partial<LibraryFilters>, string[]]>([
    ["search in title and summary, trimmed and case-blind", { q: "  STADIUM " }, ["a"]],
    ["search never reads the client name", { q: "searchable" }, []],
    ["a search of blanks filters nothing", { q: "   " }, ["a", "b", "c", "d", "f", "e"]],
    ["kind", { kind: "deck" }, ["b", "c"]],
    ["sector", { sector: "healthcare" }, ["a", "b", "c"]],
    ["sector and region together", { sector: "sports", region: "uae" }, ["a", "f"]],
    ["audience", { audience: "c-suite" }, ["a"]],
    ["unjudged items fail every floor", { minCrowdPleaser: 4 }, ["a", "b", "c", "d"]],
    ["deal-closer floor", { minDealCloser: 5 }, ["b", "d"]],
  ])("filters by %s", (_name, patch, expected) => {
    expect(ids(selectRows(state, filters(patch)))).toEqual(expected);
  });

  it("gives nothing without a catalogue", () => {
    const empty = initialState();
    expect(selectRows(empty, emptyFilters())).toEqual([]);
    expect(browseChips(empty, "all", emptyFilters())).toEqual([]);
    expect(relatedItems(empty, "a")).toEqual([]);
    expect(selectCurrentItem(empty)).toBeNull();
  });
});

describe("chips", () => {
  it("keeps a chosen sector no deck carries, active with count 0, after the others", () => {
    const chosen = filters({ sector: "sports", q: "x" });
    const chips = browseChips(state, "deck", chosen);
    expect(chips.map((c) => [c.id, c.label, c.count, c.active])).toEqual([
      ["all", "All", 2, false],
      ["sector:healthcare", "Healthcare", 2, false],
      ["sector:sports", "Sports", 0, true],
      ["score:crowdPleaser", "Crowd pleaser 4+", 2, false],
      ["score:dealCloser", "Deal closer 4+", 2, false],
    ]);
    expect(chips[0]!.next).toEqual(filters({ q: "x" }));
    expect(chips[2]!.next).toEqual({ ...chosen, sector: null });
    expect(chips[3]!.next).toEqual({ ...chosen, minCrowdPleaser: 4 });
  });

  it("shows a panel floor of 3 as the active 4+ chip, and picking it clears the floor", () => {
    const chosen = filters({ minCrowdPleaser: 3, region: "uae" });
    const chips = browseChips(state, "all", chosen);
    const crowd = chips.find((c) => c.id === "score:crowdPleaser")!;
    expect(chips[0]!.active).toBe(false);
    expect(chips[0]!.next).toEqual(emptyFilters());
    expect(crowd).toMatchObject({ label: "Crowd pleaser 4+", count: 4, active: true });
    expect(crowd.next).toEqual({ ...chosen, minCrowdPleaser: null });
    // Sectors by count, then by collated slug.
    expect(chips.slice(1, 4).map((c) => c.id)).toEqual([
      "sector:healthcare",
      "sector:sports",
      "sector:real-estate",
    ]);
  });

  it("offers no score chip when nothing in view scores 4 or more", () => {
    const low = { ...state, manifest: manifest([items[4]!, items[5]!]) };
    expect(browseChips(low, "all", emptyFilters()).map((c) => c.id)).toEqual([
      "all",
      "sector:sports",
    ]);
  });

  it("lists the filters in force", () => {
    const chips = activeFilterChips(
      filters({
        q: "  hello ",
        kind: "video",
        sector: "real-estate",
        audience: "end-user",
        minCrowdPleaser: 3,
        minDealCloser: 5,
      }),
    );
    expect(chips).toEqual([
      { key: "q", label: "\u201Chello\u201D" },
      { key: "sector", label: "Real Estate" },
      { key: "audience", label: "END User in the room" },
      { key: "minCrowdPleaser", label: "Crowd pleaser 3+" },
      { key: "minDealCloser", label: "Deal closer 5+" },
    ]);
    expect(activeFilterChips(filters({ q: "  " }))).toEqual([]);
  });
});

describe("facets", () => {
  it("counts a facet over the grid with its own filter lifted", () => {
    const chosen = filters({ sector: "healthcare", region: "uae" });
    expect(ids(selectRows(state, chosen))).toEqual(["a"]);
    const lifted = selectRows(state, { ...chosen, sector: null });
    const options = selectFacetOptions(state, "sectors", lifted);
    expect(options.slice(0, 2)).toEqual([
      { value: "sports", count: 2, added: false },
      { value: "healthcare", count: 1, added: false },
    ]);
    // Zero counts stay, ordered by collation; the workspace's own value is marked.
    const rest = options.slice(2).map((o) => o.value);
    expect(rest).toEqual([...rest].sort((x, y) => x.localeCompare(y)));
    expect(options.find((o) => o.value === "space")).toEqual({
      value: "space",
      count: 0,
      added: true,
    });
  });

  it("counts the whole catalogue in the order values are first met", () => {
    expect([...catalogueFacetCounts(state, "sectors")]).toEqual([
      ["sports", 2],
      ["healthcare", 3],
      ["real-estate", 1],
    ]);
    expect(selectFacetOptions(state, "sectors")[0]).toEqual({
      value: "healthcare",
      count: 3,
      added: false,
    });
  });

  it("offers built-in, then added, then values in use in code-unit order", () => {
    const values = selectFacetValues(state, "sectors", ["zeta", "Apple", "sports", ""]);
    expect(values.slice(-3)).toEqual(["space", "Apple", "zeta"]);
    expect(values).toHaveLength(15);
  });
});

describe("related items", () => {
  it("scores by shared facets, signals, kind and readiness, then collated title", () => {
    // f: sector 3 + service line 2 + region 1 + kind 1; b, c: sector 3 + ready 1; e: kind 1.
    expect(ids(relatedItems(state, "a"))).toEqual(["f", "b", "c", "e", "d"]);
    expect(ids(relatedItems(state, "a", 2))).toEqual(["f", "b"]);
    expect(relatedItems(state, "missing")).toEqual([]);
    const alone = { ...state, manifest: manifest([items[0]!]) };
    expect(relatedItems(alone, "a")).toEqual([]);
  });
});

describe("mirror progress", () => {
  it("counts stale bytes as still to fetch and failed entries as not fetched", () => {
    const progress = selectMirrorProgress({
      ...state,
      sync: { running: false, actions: [], lastSyncedAt: null, passes: 1 },
      downloads: {
        "e:e-v1": {
          key: "e:e-v1",
          itemId: "e",
          title: "Echo",
          phase: "downloading",
          bytesDone: 300,
          totalBytes: 1100,
        },
        "f:f-v1": {
          key: "f:f-v1",
          itemId: "f",
          title: "Foxtrot",
          phase: "failed",
          bytesDone: 900,
          totalBytes: 1100,
        },
      },
    });
    expect(progress).toEqual({
      total: 6,
      present: 4,
      missing: 2,
      outdated: 1,
      inFlight: [
        { key: "e:e-v1", title: "Echo", phase: "downloading", bytesDone: 300, bytesTotal: 1100 },
      ],
      failures: [{ key: "f:f-v1", title: "Foxtrot", error: "Could not be fetched" }],
      bytesTotal: 6600,
      bytesFetched: 3600,
      fraction: 3600 / 6600,
      done: false,
      settled: false,
    });
  });

  it("is done and whole without a catalogue, settled only after a pass", () => {
    const empty = selectMirrorProgress(initialState());
    expect(empty).toMatchObject({ total: 0, fraction: 1, done: true, settled: false });
    const afterPass = { ...initialState(), sync: { ...initialState().sync, passes: 1 } };
    expect(selectMirrorProgress(afterPass).settled).toBe(true);
  });
});

describe("run of show timing", () => {
  it("rounds each item to whole seconds and skips unknown ids", () => {
    // 1500 ms rounds up to 2 s, 1499 ms down to 1 s; each item is rounded before the sum.
    expect(secondsFor(state, ["a", "b", "a", "gone"])).toBe(5);
    const planned = { ...state, planned: ["gone", "b", "a"] };
    expect(selectPlannedItems(planned).map((i) => i.itemId)).toEqual(["b", "a"]);
    const presenting = {
      ...state,
      selectedItemId: "a",
      presenting: { ...state.presenting, active: true, queue: ["gone", "b"], elapsedMs: 3500 },
    };
    expect(selectCurrentItem(presenting)).toBeNull();
    expect(selectBudget(presenting)).toEqual({
      plannedSeconds: 1,
      elapsedSeconds: 4,
      remainingSeconds: -3,
      overBudget: true,
    });
  });
});
