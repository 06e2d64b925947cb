// The indexes only ever make the same answers faster: every query against a plain computation.
import { describe, expect, it } from "vitest";
import type { ManifestItem } from "@halvex/shared/domain";
import { resolvePlayability } from "@halvex/shared/gates";
import { FACET_KEYS, humanize } from "@halvex/shared/vocab";
import { benchState } from "../../bench/queries/catalogue";
import { collate, titleOrder, titleRanks } from "./collation";
import { orderPositions } from "./libraryIndex";
import {
  browseChips,
  emptyFilters,
  facetCounts,
  prepareLibraryQueries,
  relatedItems,
  selectFacetOptions,
  selectRows,
  viewFilters,
  type LibraryFilters,
  type LibraryRow,
  type LibraryView,
} from "./queries";
import type { AppState } from "./state";

function plainRanks(titles: readonly string[]): number[] {
  const order = titles.map((_, i) => i).sort((a, b) => collate(titles[a]!, titles[b]!));
  const ranks = new Array<number>(titles.length);
  let rank = 0;
  order.forEach((i, k) => {
    if (k > 0 && collate(titles[order[k - 1]!]!, titles[i]!) !== 0) rank += 1;
    ranks[i] = rank;
  });
  return ranks;
}

const TRICKY = [
  "alpha",
  "Alpha",
  "álpha",
  "ALPHA",
  "Beta",
  "beta",
  "Ærø",
  "zeta",
  "Zeta",
  "10",
  "9",
  "a-b",
  "ab",
  "a b",
  "a–b",
  "a—b",
  "Q3: Results",
  "Q3 Results",
  "Client’s",
  "Clients",
  "Client's",
  "Élan",
  "elan",
  "straße",
  "strasse",
  "Ωmega",
  "😀 party",
  "",
  " ",
  "a",
  "résumé",
  "resume",
  "Resume",
  "x(1)",
  "x[1]",
  "x.1",
  "x,1",
  "x_1",
  "naïve",
  "naive",
  "Øresund",
  "Oresund",
  "Harbour District Flythrough",
  "Harbour district flythrough",
  "Harbour District",
  "Harbour",
  "tab\there",
  "ǅemal",
  "Ĳssel",
  "İstanbul",
  "istanbul",
  "ﬁre",
  "fire",
];

/** Positions by rank, equal ranks in their given order. */
function byRank(ranks: readonly number[]): number[] {
  return ranks.map((_, i) => i).sort((a, b) => ranks[a]! - ranks[b]! || a - b);
}

describe("title ranks", () => {
  it("match the collator's order, ties included", () => {
    expect(Array.from(titleRanks(TRICKY))).toEqual(plainRanks(TRICKY));
    const mixed = Array.from({ length: 600 }, (_, i) => {
      const a = TRICKY[(i * 7) % TRICKY.length]!;
      const b = TRICKY[(i * 13) % TRICKY.length]!;
      return i % 3 === 0 ? a : `${a} ${b}`.slice(0, 4 + (i % 17));
    });
    expect(Array.from(titleRanks(mixed))).toEqual(plainRanks(mixed));
  });

  it("come with the positions in their order, equal titles in their given order", () => {
    // Weighed and unweighed titles that collate equal, in both orders.
    const titles = ["re\u0301sume\u0301", ...TRICKY, ...TRICKY.slice().reverse(), "e\u0301"];
    const { ranks, order } = titleOrder(titles);
    expect(Array.from(ranks)).toEqual(plainRanks(titles));
    expect(Array.from(order)).toEqual(byRank(plainRanks(titles)));
  });

  it("match the collator's order over thousands of titles sharing long beginnings", () => {
    // Few letters, so runs of titles share most of their weights, many end at the same place
    // and many differ only in case or accents; a few hold characters with no weight of their own.
    const letters = ["a", "A", "á", "b", "B", " ", "-", "'", "1", "\u2019"];
    let seed = 7;
    const next = (below: number) => {
      seed = (seed * 1664525 + 1013904223) >>> 0;
      return seed % below;
    };
    // The larger size sorts ranges below the first by two weights at a time as well.
    for (const size of [4000, 12000]) {
      const titles = Array.from({ length: size }, () => {
        let title = "Harbour District ".slice(0, next(18));
        const length = next(7);
        for (let c = 0; c < length; c += 1) title += letters[next(letters.length)]!;
        return next(50) === 0 ? `${title}\uFB01` : title;
      });
      expect(Array.from(titleRanks(titles))).toEqual(plainRanks(titles));
    }
  });
  it("match the collator's order over long titles, more text than any list before", () => {
    // Far more characters per title than the room first made for them, so it grows while the
    // titles are read.
    const words = ["Harbour", "harbour", "District", "flythrough", "Élan", "élan", "2026", "-"];
    const titles = Array.from({ length: 3000 }, (_, i) =>
      Array.from({ length: 8 + (i % 40) }, (_, w) => words[(i * 7 + w * w) % words.length]!).join(
        " ",
      ),
    );
    expect(Array.from(titleRanks(titles))).toEqual(plainRanks(titles));
  });
});

describe("ordering positions", () => {
  const plainOrder = (up: number[], down: number[], title: number[]) =>
    up
      .map((_, i) => i)
      .sort((a, b) => up[a]! - up[b]! || down[b]! - down[a]! || title[a]! - title[b]! || a - b);
  let seed = 3;
  const next = (below: number) => {
    seed = (seed * 1664525 + 1013904223) >>> 0;
    return seed % below;
  };
  const n = 2000;
  const cases: Array<[string, () => number, () => number, () => number]> = [
    ["readiness, summed scores and title ranks", () => next(3), () => next(11), () => next(300)],
    ["negative scores", () => next(2), () => next(9) - 4, () => next(50)],
    ["scores too far apart to count", () => next(3), () => next(1e6), () => next(300)],
    ["fractional scores", () => next(3), () => next(20) / 4, () => next(300)],
    ["title ranks far above the count", () => next(3), () => next(5), () => next(1e7)],
  ];
  it.each(cases)("match a plain sort: %s", (_, up, down, title) => {
    // A smaller set after a larger one: the working arrays kept between calls hold the larger
    // one's leftovers.
    for (const size of [n, 300]) {
      const u = Array.from({ length: size }, up);
      const d = Array.from({ length: size }, down);
      const t = Array.from({ length: size }, title);
      expect(Array.from(orderPositions(size, u, d, t))).toEqual(plainOrder(u, d, t));
      // Or started from the positions in title order.
      const byTitle = Int32Array.from(byRank(t));
      expect(Array.from(orderPositions(size, u, d, t, byTitle))).toEqual(plainOrder(u, d, t));
      expect(Array.from(byTitle)).toEqual(byRank(t));
    }
  });
});

// Plain computations, written straight from the rules, with no index.
function plainRows(state: AppState, f: LibraryFilters): LibraryRow[] {
  const needle = f.q.trim().toLowerCase();
  const sum = (it: ManifestItem) =>
    (it.tags.signals.crowdPleaser ?? 0) + (it.tags.signals.dealCloser ?? 0);
  const rank = (p: string) => (p === "ready" ? 0 : p === "stale" ? 1 : 2);
  return state
    .manifest!.items.filter((it) => {
      const { facets, signals } = it.tags;
      return (
        (f.kind === null || it.kind === f.kind) &&
        (f.sector === null || facets.sectors.includes(f.sector)) &&
        (f.serviceLine === null || facets.serviceLines.includes(f.serviceLine)) &&
        (f.region === null || facets.regions.includes(f.region)) &&
        (f.audience === null || signals.audienceFit.includes(f.audience)) &&
        (f.minCrowdPleaser === null || (signals.crowdPleaser ?? 0) >= f.minCrowdPleaser) &&
        (f.minDealCloser === null || (signals.dealCloser ?? 0) >= f.minDealCloser) &&
        (needle === "" || `${it.title} ${it.summary ?? ""}`.toLowerCase().includes(needle))
      );
    })
    .map((item) => ({
      item,
      playability: resolvePlayability(item, state.local),
      blob: state.blobs[item.itemId] ?? null,
    }))
    .sort(
      (a, b) =>
        rank(a.playability) - rank(b.playability) ||
        sum(b.item) - sum(a.item) ||
        collate(a.item.title, b.item.title),
    );
}

function plainCounts(rows: readonly LibraryRow[], facet: (typeof FACET_KEYS)[number]) {
  const counts = new Map<string, number>();
  for (const row of rows) {
    for (const value of row.item.tags.facets[facet]) {
      counts.set(value, (counts.get(value) ?? 0) + 1);
    }
  }
  return [...counts];
}

const ids = (rows: readonly LibraryRow[]): string[] => rows.map((r) => r.item.itemId);

describe("library queries over a generated catalogue", () => {
  const base = benchState(1200);
  // Retitle some items with the hard cases, so ties and unweighed characters meet the index, and
  // list a sector twice on others.
  const items = base.manifest!.items.map((it, i) => {
    if (i % 5 === 0) return { ...it, title: TRICKY[i % TRICKY.length]! };
    const { sectors } = it.tags.facets;
    if (i % 7 !== 0 || sectors.length === 0) return it;
    const facets = { ...it.tags.facets, sectors: [...sectors, sectors[0]!] };
    return { ...it, tags: { ...it.tags, facets } };
  });
  const state: AppState = { ...base, manifest: { ...base.manifest!, items } };
  const f = (over: Partial<LibraryFilters>): LibraryFilters => ({ ...emptyFilters(), ...over });
  const cases: Array<[LibraryView, LibraryFilters]> = [
    ["all", emptyFilters()],
    ["all", f({ q: " LAUNCH " })],
    ["all", f({ q: "launch" })],
    ["all", f({ q: "launch st" })],
    ["all", f({ q: "résumé" })],
    ["deck", f({ q: "tower", sector: "sports" })],
    ["video", f({ region: "uae", audience: "technical", minCrowdPleaser: 3 })],
    ["image", f({ serviceLine: "xr-experiences", minDealCloser: 5 })],
    ["all", f({ sector: "nobody-carries-this" })],
  ];

  it("gives the rows, chips and facet counts of the plain computation, again and again", () => {
    for (let round = 0; round < 2; round += 1) {
      for (const [view, filters] of cases) {
        const scoped = viewFilters(view, filters);
        const rows = selectRows(state, scoped);
        const plain = plainRows(state, scoped);
        expect(rows.map((r) => r.item.itemId)).toEqual(plain.map((r) => r.item.itemId));
        expect(rows).toEqual(plain);
        for (const facet of FACET_KEYS) {
          expect([...facetCounts(rows, facet)]).toEqual(plainCounts(plain, facet));
          // A list the caller reordered is counted from its rows, not from the index.
          expect([...facetCounts([...rows].reverse(), facet)]).toEqual(
            plainCounts([...plain].reverse(), facet),
          );
          expect(selectFacetOptions(state, facet, rows)).toEqual(
            selectFacetOptions(state, facet, plain),
          );
        }
        const chips = browseChips(state, view, filters);
        const inView = items.filter((it) => scoped.kind === null || it.kind === scoped.kind);
        expect(chips[0]!.count).toBe(inView.length);
        for (const chip of chips.filter((c) => c.id.startsWith("sector:"))) {
          const value = chip.id.slice("sector:".length);
          expect(chip.label).toBe(humanize(value));
          expect(chip.count).toBe(
            inView.filter((it) => it.tags.facets.sectors.includes(value)).length,
          );
        }
      }
    }
  });

  it("answers a long run of mixed filters, many asked again, like the plain computation", () => {
    // More distinct filters than answers are kept, asked in a random order, so answers are kept,
    // found again, pushed out and made anew.
    let seed = 11;
    const next = (below: number) => {
      seed = (seed * 1664525 + 1013904223) >>> 0;
      return seed % below;
    };
    const pick = <T>(values: readonly T[]): T => values[next(values.length)]!;
    const pool = Array.from({ length: 14 }, () =>
      viewFilters(
        pick(["all", "video", "image", "deck"] as const),
        f({
          q: pick(["", "launch", "la", "LAUNCH ", "tower st", "zzz"]),
          sector: pick([null, null, "real-estate", "events-activations"]),
          region: pick([null, null, "uae"]),
          audience: pick([null, null, "technical"]),
          minCrowdPleaser: pick([null, null, 3, 4]),
          minDealCloser: pick([null, null, 5]),
        }),
      ),
    );
    for (let ask = 0; ask < 60; ask += 1) {
      const filters = pick(pool);
      const rows = selectRows(state, filters);
      expect(rows).toEqual(plainRows(state, filters));
      expect(selectRows(state, filters)).toBe(rows);
      const facet = pick(FACET_KEYS);
      expect([...facetCounts(rows, facet)]).toEqual(plainCounts(rows, facet));
    }
  });

  it("finds any text, inside words or across blanks, as the plain search does", () => {
    // Few letters, so words repeat across items and needles land in many of them.
    let seed = 5;
    const next = (below: number) => {
      seed = (seed * 1664525 + 1013904223) >>> 0;
      return seed % below;
    };
    const letters = ["a", "B", "é", "n", " ", " ", "\t", "-", "İ", "ß"];
    const phrase = (most: number) =>
      Array.from({ length: next(most) }, () => letters[next(letters.length)]!).join("");
    const retitled: AppState = {
      ...base,
      manifest: {
        ...base.manifest!,
        items: base.manifest!.items.slice(0, 300).map((it, i) => ({
          ...it,
          title: phrase(12),
          summary: i % 9 === 0 ? null : phrase(30),
        })),
      },
    };
    const texts = retitled.manifest!.items.map((it) => `${it.title} ${it.summary ?? ""}`);
    for (let ask = 0; ask < 120; ask += 1) {
      // A piece of some item's text, or letters at random.
      const text = texts[next(texts.length)]!;
      const from = next(text.length + 1);
      const q = ask % 3 === 0 ? phrase(5) : text.slice(from, from + 1 + next(6));
      expect(ids(selectRows(retitled, f({ q })))).toEqual(ids(plainRows(retitled, f({ q }))));
    }
  });

  it("finds the same while the catalogue's search data is built in parts, and after", () => {
    const retitled: AppState = {
      ...base,
      manifest: { ...base.manifest!, items: [...base.manifest!.items] },
    };
    const asks = ["launch", "la", "lau", "tower st", "résumé", "launch", "zzz", "a"];
    // The first part builds the search text: searches from then on until the words are read
    // take the search text itself.
    let done = prepareLibraryQueries(retitled.manifest!.items);
    for (let ask = 0; ask < 4 * asks.length; ask += 1) {
      const q = asks[ask % asks.length]!;
      expect(ids(selectRows(retitled, f({ q })))).toEqual(ids(plainRows(retitled, f({ q }))));
      if (ask % 3 === 2 && !done) done = prepareLibraryQueries(retitled.manifest!.items);
    }
    expect(done).toBe(true);
  });

  it("finds text after characters whose lower case is longer", () => {
    const [a, b, c] = benchState(3).manifest!.items as [ManifestItem, ManifestItem, ManifestItem];
    const retitled: AppState = {
      ...base,
      manifest: {
        ...base.manifest!,
        items: [
          { ...a, title: "İ".repeat(12), summary: null },
          { ...b, title: "Quay", summary: "ends on a launch" },
          { ...c, title: "Pier", summary: "İİ nothing here" },
        ],
      },
    };
    for (const q of ["launch", "launch", "a launch", "nothing", "i̇i̇"]) {
      const filters = f({ q });
      expect(selectRows(retitled, filters)).toEqual(plainRows(retitled, filters));
    }
  });

  it("gives the same related items on every call, never the item itself", () => {
    const related = relatedItems(state, items[7]!.itemId, 50);
    const again = relatedItems(state, items[7]!.itemId, 50);
    expect(again).toEqual(related);
    expect(related).toHaveLength(50);
    expect(related.map((r) => r.item.itemId)).not.toContain(items[7]!.itemId);
  });

  it("filters and ranks by scores that are not small whole numbers as exactly", () => {
    const odd = [3.5, 200, -1, 4.25, null, 1e9, 0.1];
    const scored = items.map((it, i) => {
      if (i % 3 !== 0) return it;
      const signals = {
        ...it.tags.signals,
        crowdPleaser: odd[i % odd.length]!,
        dealCloser: odd[(i * 5) % odd.length]!,
      };
      return { ...it, tags: { ...it.tags, signals } };
    });
    const rescored: AppState = { ...state, manifest: { ...state.manifest!, items: scored } };
    for (const filters of [
      emptyFilters(),
      f({ minCrowdPleaser: 3.5 }),
      f({ minCrowdPleaser: 4, minDealCloser: 150 }),
      f({ minDealCloser: 0.1, q: "launch" }),
    ]) {
      expect(selectRows(rescored, filters)).toEqual(plainRows(rescored, filters));
    }
    const chips = browseChips(rescored, "all", emptyFilters());
    const atLeastFour = (key: "crowdPleaser" | "dealCloser") =>
      scored.filter((it) => (it.tags.signals[key] ?? 0) >= 4).length;
    expect(chips.find((c) => c.id === "score:crowdPleaser")?.count).toBe(
      atLeastFour("crowdPleaser"),
    );
    expect(chips.find((c) => c.id === "score:dealCloser")?.count).toBe(atLeastFour("dealCloser"));
    // And the small whole scores of the catalogue before, indexed after these.
    const fresh: AppState = { ...state, manifest: { ...state.manifest!, items: [...items] } };
    const floor = f({ minCrowdPleaser: 4 });
    expect(selectRows(fresh, floor)).toEqual(plainRows(fresh, floor));
  });

  it("takes no inherited name for a held item", () => {
    // Ids that name what every object inherits, held or not.
    const names = ["constructor", "__proto__", "toString", "hasOwnProperty", "valueOf"];
    const named = items.slice(0, names.length).map((it, i) => ({ ...it, itemId: names[i]! }));
    const held = ["toString", "__proto__"];
    const versions = JSON.parse(
      JSON.stringify(
        Object.fromEntries(
          held.map((id) => [
            id,
            { versionId: named[names.indexOf(id)]!.currentVersionId, state: "ready" },
          ]),
        ),
      ),
    ) as AppState["local"]["versions"];
    // Parsed, as a record read from disk is: "__proto__" then is a key of its own.
    const blob = JSON.stringify(Object.values(state.blobs)[0]!);
    const blobs = JSON.parse(`{"toString":${blob},"__proto__":${blob}}`) as AppState["blobs"];
    const odd: AppState = {
      ...state,
      manifest: { ...state.manifest!, items: named },
      local: { ...state.local, versions },
      blobs,
    };
    const rows = selectRows(odd, emptyFilters());
    expect(rows.map((r) => [r.item.itemId, r.playability, r.blob === null])).toEqual(
      expect.arrayContaining(
        names.map((id) => [id, held.includes(id) ? "ready" : "absent", !held.includes(id)]),
      ),
    );
    expect(rows).toHaveLength(names.length);
  });

  it("follows a new local state and new blobs", () => {
    const before = selectRows(state, emptyFilters());
    const local = { ...state.local, versions: {} };
    const moved = { ...state, local, blobs: {} };
    expect(selectRows(moved, emptyFilters())).toEqual(plainRows(moved, emptyFilters()));
    expect(selectRows(state, emptyFilters())).toEqual(before);
    // New blobs alone: the rows made with the ranking must not outlive them.
    const unheld = { ...state, blobs: {} };
    expect(selectRows(unheld, emptyFilters())).toEqual(plainRows(unheld, emptyFilters()));
    expect(selectRows(unheld, f({ q: "launch" }))).toEqual(plainRows(unheld, f({ q: "launch" })));
  });
});
