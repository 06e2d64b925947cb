// The closed vocabularies, the hand-authored signal fields and the three facets a workspace may
// extend. Each list is in offering order: menus and filters show values in this order.

export const SECTORS = [
  "real-estate",
  "events-activations",
  "immersive-transformation",
  "sports",
  "entertainment",
  "healthcare",
  "education-training",
  "web3",
  "tourism-hospitality",
  "marketing-ad-creative",
  "defence",
  "other",
] as const;
export type Sector = (typeof SECTORS)[number];

export const SERVICE_LINES = [
  "ai-digital-twins",
  "spatial-computing",
  "custom-ai-solutions",
  "xr-experiences",
  "immersive-environments",
  "gamification-engagement",
  "metaverse-virtual-ecosystems",
  "blockchain-development",
  "virtual-studio",
] as const;
export type ServiceLine = (typeof SERVICE_LINES)[number];

export const REGIONS = [
  "saudi-arabia",
  "uae",
  "gcc-other",
  "usa",
  "europe",
  "apac",
  "global",
] as const;
export type Region = (typeof REGIONS)[number];

export const DELIVERY_TYPES = [
  "interactive-experience",
  "virtual-tour",
  "metaverse-platform",
  "ai-product",
  "installation",
  "film-animation",
  "simulation",
  "configurator",
  "data-platform",
] as const;
export type DeliveryType = (typeof DELIVERY_TYPES)[number];

export const PROJECT_SCALES = [
  "single-unit",
  "building",
  "community",
  "city-mega-project",
  "national-program",
  "brand-campaign",
] as const;
export type ProjectScale = (typeof PROJECT_SCALES)[number];

export const CLIENT_TYPES = [
  "government",
  "developer",
  "enterprise",
  "brand",
  "agency",
  "education",
  "healthcare-provider",
  "sports-club",
] as const;
export type ClientType = (typeof CLIENT_TYPES)[number];

export const AUDIENCE_FITS = [
  "c-suite",
  "technical",
  "procurement",
  "creative",
  "end-user",
] as const;
export type AudienceFit = (typeof AUDIENCE_FITS)[number];

export const BUDGET_BANDS = ["under-50k", "50k-150k", "150k-500k", "500k-1m", "1m-plus"] as const;
export type BudgetBand = (typeof BUDGET_BANDS)[number];

export const OBJECTIONS = [
  "budget",
  "timeline",
  "roi-unclear",
  "in-house-capability",
  "trust-reference",
  "tech-risk",
  "scope-creep",
  "engagement-uncertain",
] as const;
export type Objection = (typeof OBJECTIONS)[number];

export const PROJECT_STAGES = [
  "pre-launch",
  "construction",
  "pre-sales",
  "post-handover",
  "operating",
] as const;
export type ProjectStage = (typeof PROJECT_STAGES)[number];

export type SignalKind = "score" | "multi" | "text";

export interface SignalFieldDescriptor {
  /** The `ItemSignals` field name, used as the key in payloads. */
  key: string;
  label: string;
  kind: SignalKind;
  /** Score fields only. */
  scale?: number;
  /** Multi-select fields only. */
  options?: readonly string[];
  /** Whether the library server's guided matching counts the field. */
  usedInMatching: boolean;
  help: string;
}

export const SIGNAL_FIELDS: readonly SignalFieldDescriptor[] = [
  {
    key: "crowdPleaser",
    label: "Crowd pleaser",
    kind: "score",
    scale: 5,
    usedInMatching: true,
    help: "How reliably this lands with a general room. 5 = never fails.",
  },
  {
    key: "dealCloser",
    label: "Deal closer",
    kind: "score",
    scale: 5,
    usedInMatching: true,
    help: "How often this is the thing that actually moves a deal forward.",
  },
  {
    key: "wowFactor",
    label: "Wow factor",
    kind: "score",
    scale: 5,
    usedInMatching: true,
    help: "Pure spectacle. High for openers, irrelevant for depth.",
  },
  {
    key: "technicalDepth",
    label: "Technical depth",
    kind: "score",
    scale: 5,
    usedInMatching: true,
    help: "How much engineering substance there is to talk through.",
  },
  {
    key: "audienceFit",
    label: "Audience fit",
    kind: "multi",
    options: AUDIENCE_FITS,
    usedInMatching: true,
    help: "Which audiences this genuinely works for.",
  },
  {
    key: "answersObjection",
    label: "Answers objection",
    kind: "multi",
    options: OBJECTIONS,
    usedInMatching: true,
    help: "Which objections this asset visibly defuses.",
  },
  {
    key: "budgetBand",
    label: "Budget band",
    kind: "multi",
    options: BUDGET_BANDS,
    usedInMatching: true,
    help: "Which budget band this asset sets expectations for.",
  },
  {
    key: "showWhen",
    label: "Show when",
    kind: "text",
    usedInMatching: false,
    help: "One line, shown in the cockpit. When to reach for this.",
  },
  {
    key: "avoidWhen",
    label: "Avoid when",
    kind: "text",
    usedInMatching: false,
    help: "One line, shown in the cockpit. When this backfires.",
  },
];

export const SCORE_SIGNAL_KEYS = [
  "crowdPleaser",
  "dealCloser",
  "wowFactor",
  "technicalDepth",
] as const;
export type ScoreSignalKey = (typeof SCORE_SIGNAL_KEYS)[number];

export const TEXT_SIGNAL_KEYS = ["showWhen", "avoidWhen"] as const;
export type TextSignalKey = (typeof TEXT_SIGNAL_KEYS)[number];

export const FACET_KEYS = ["sectors", "serviceLines", "regions"] as const;
export type FacetKey = (typeof FACET_KEYS)[number];

export const FACET_LABELS: Readonly<Record<FacetKey, string>> = {
  sectors: "Sector",
  serviceLines: "Service line",
  regions: "Region",
};

export const BUILT_IN_FACETS: Readonly<Record<FacetKey, readonly string[]>> = {
  sectors: SECTORS,
  serviceLines: SERVICE_LINES,
  regions: REGIONS,
};

/** Per extendable facet, the values this workspace added (built-in values are not in it). */
export type AddedFacets = Record<FacetKey, string[]>;

export interface FacetOption {
  value: string;
  /** Items carrying the value; 0 means offered but not yet used. */
  count: number;
  /** The value is in the workspace's added list. */
  added: boolean;
}

/** The longest slug the library server stores for a facet value. */
export const FACET_SLUG_MAX_LENGTH = 48;

export function emptyAddedFacets(): AddedFacets {
  return { sectors: [], serviceLines: [], regions: [] };
}

/**
 * Built-in values first, then the workspace's, then values items still carry that neither list
 * holds (so a value dropped from the vocabulary stays visible and removable while in use).
 */
export function facetVocabulary(
  facet: FacetKey,
  added: readonly string[] = [],
  used: readonly string[] = [],
): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const list of [BUILT_IN_FACETS[facet], added, used]) {
    for (const value of list) {
      if (value === "" || seen.has(value)) continue;
      seen.add(value);
      out.push(value);
    }
  }
  return out;
}

export type FacetCounts = Readonly<Record<string, number>> | ReadonlyMap<string, number>;

export function facetOptions(
  facet: FacetKey,
  added: readonly string[] = [],
  counts?: FacetCounts,
): FacetOption[] {
  const lookup: ReadonlyMap<string, number> =
    counts === undefined
      ? new Map()
      : counts instanceof Map
        ? counts
        : new Map(Object.entries(counts));
  const addedSet = new Set(added);
  return facetVocabulary(facet, added, [...lookup.keys()]).map((value) => ({
    value,
    count: lookup.get(value) ?? 0,
    added: addedSet.has(value),
  }));
}

/** A zero-count value cannot be picked, so no filter leads to an empty grid; an active one can be switched off. */
export function isFacetOptionPickable(option: FacetOption, active: boolean): boolean {
  return active || option.count > 0;
}

/**
 * The library server's slug for a typed facet value: trimmed, lower-cased, every run outside a-z
 * and 0-9 made one "-", no dash at either end, at most 48 characters. Dashes are trimmed again
 * after cutting, since a slug ending in "-" is refused.
 */
export function slugifyFacetValue(typed: string): string {
  return trimDashes(
    trimDashes(
      typed
        .trim()
        .toLowerCase()
        .replace(/[^a-z0-9]+/g, "-"),
    ).slice(0, FACET_SLUG_MAX_LENGTH),
  );
}

function trimDashes(text: string): string {
  return text.replace(/^-+|-+$/g, "");
}

/**
 * A slug in words: parts of three characters or fewer upper-cased whole ("AI", "PRE"), longer
 * parts capitalised. Splits on "-" only; roles have their own labels.
 */
export function humanize(slug: string): string {
  return slug
    .split("-")
    .map((part) =>
      part.length <= 3 ? part.toUpperCase() : part.charAt(0).toUpperCase() + part.slice(1),
    )
    .join(" ");
}
