import { describe, expect, it } from "vitest";
import { emptyBuyerContext, emptyLocalState } from "./domain";
import {
  AUDIENCE_FITS,
  BUDGET_BANDS,
  FACET_SLUG_MAX_LENGTH,
  REGIONS,
  SIGNAL_FIELDS,
  facetOptions,
  facetVocabulary,
  humanize,
  isFacetOptionPickable,
  slugifyFacetValue,
} from "./vocab";

describe("facetVocabulary", () => {
  it("offers built-in, then added, then used values, each once at its first place", () => {
    expect(facetVocabulary("regions", ["mena", "usa"], ["latam", "mena", ""])).toEqual([
      ...REGIONS,
      "mena",
      "latam",
    ]);
  });
});

describe("facetOptions", () => {
  it("marks added values, counts values known only from counts and keeps map order", () => {
    const options = facetOptions(
      "regions",
      ["usa", "mena"],
      new Map([
        ["zeta", 2],
        ["usa", 4],
      ]),
    );
    expect(options.find((o) => o.value === "usa")).toEqual({ value: "usa", count: 4, added: true });
    expect(options.find((o) => o.value === "mena")).toEqual({
      value: "mena",
      count: 0,
      added: true,
    });
    expect(options.at(-1)).toEqual({ value: "zeta", count: 2, added: false });
  });

  it("accepts a plain object of counts", () => {
    expect(facetOptions("sectors", [], { web3: 3 }).find((o) => o.value === "web3")?.count).toBe(3);
  });

  it("without counts yields the vocabulary with every count 0", () => {
    const options = facetOptions("serviceLines");
    expect(options).toHaveLength(9);
    expect(options.every((o) => o.count === 0 && !o.added)).toBe(true);
  });
});

describe("isFacetOptionPickable", () => {
  it.each([
    [0, false, false],
    [0, true, true],
    [3, false, true],
  ])("count %i, active %s → %s", (count, active, expected) => {
    expect(isFacetOptionPickable({ value: "x", count, added: false }, active)).toBe(expected);
  });
});

describe("slugifyFacetValue", () => {
  it.each([
    ["  Middle East & Africa ", "middle-east-africa"],
    ["--Already--slug--", "already-slug"],
    ["Ünïcode Ville", "n-code-ville"],
    ["!!!", ""],
    ["ABC123", "abc123"],
  ])("%j → %j", (typed, slug) => {
    expect(slugifyFacetValue(typed)).toBe(slug);
  });

  it("never ends in a dash after cutting to the limit", () => {
    const typed = `${"a".repeat(FACET_SLUG_MAX_LENGTH - 1)} tail`;
    const slug = slugifyFacetValue(typed);
    expect(slug).toBe("a".repeat(FACET_SLUG_MAX_LENGTH - 1));
    expect(slugifyFacetValue("b".repeat(60))).toHaveLength(FACET_SLUG_MAX_LENGTH);
  });
});

describe("humanize", () => {
  it.each([
    ["ai-digital-twins", "AI Digital Twins"],
    ["end-user", "END User"],
    ["pre-launch", "PRE Launch"],
    ["150k-500k", "150k 500k"],
    ["marketing-ad-creative", "Marketing AD Creative"],
    ["a--b", "A  B"],
    ["super_admin", "Super_admin"],
  ])("%s → %s", (slug, words) => {
    expect(humanize(slug)).toBe(words);
  });
});

describe("records", () => {
  it("empty records", () => {
    expect(emptyBuyerContext().meetingMinutes).toBe(30);
    expect(emptyBuyerContext(45)).toMatchObject({
      sector: null,
      objections: [],
      meetingMinutes: 45,
    });
    expect(emptyLocalState()).toEqual({
      catalogContentHash: null,
      catalogRevision: 0,
      versions: {},
      pinned: [],
      lastSyncAt: null,
    });
  });

  it("signal fields offer the vocabularies they name", () => {
    expect(SIGNAL_FIELDS.map((f) => f.key)).toEqual([
      "crowdPleaser",
      "dealCloser",
      "wowFactor",
      "technicalDepth",
      "audienceFit",
      "answersObjection",
      "budgetBand",
      "showWhen",
      "avoidWhen",
    ]);
    expect(SIGNAL_FIELDS[4]?.options).toBe(AUDIENCE_FITS);
    expect(SIGNAL_FIELDS[6]?.options).toBe(BUDGET_BANDS);
  });
});
