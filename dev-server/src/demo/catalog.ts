// The demo workspace's catalogue. Between them the items cover every case a device's sync rules
// meet: published with and without a cover (a thumbnail preferred to a poster listed before it),
// proxy, rendition or source as the presenting file, an item whose current version replaced an
// older one, unpublished items of each status, published items that cannot be presented yet, and
// destroyed items.
import type {
  ArtifactRole,
  ItemFacets,
  ItemKind,
  ItemSignals,
  ItemStatus,
  ManifestRemoval,
} from "@halvex/shared/domain";
import type { AddedFacets } from "@halvex/shared/vocab";

export interface DemoArtifact {
  id: string;
  role: ArtifactRole;
  /** File under the data directory. */
  file: string;
  /** The name it was uploaded under. */
  filename: string;
}

export interface DemoVersion {
  id: string;
  versionNo: number;
  changelog: string;
  publishedAt: string | null;
  artifacts: DemoArtifact[];
}

export interface DemoItem {
  id: string;
  title: string;
  kind: ItemKind;
  summary: string | null;
  clientName: string | null;
  status: ItemStatus;
  updatedAt: string;
  facets: Partial<ItemFacets>;
  signals: Partial<ItemSignals>;
  versions: DemoVersion[];
  /** Identifier of the current version, or null for an item without one. */
  currentVersionId: string | null;
}

export const DEMO_WORKSPACE_ID = "ws_halvex_demo";
/** Publishes and withdrawals the demo workspace has seen before the server starts. */
export const DEMO_REVISION = 27;

export const DEMO_ADDED_FACETS: AddedFacets = {
  sectors: ["smart-cities"],
  serviceLines: ["projection-mapping"],
  regions: ["north-africa"],
};

const A = "artifacts/";

export const DEMO_ITEMS: readonly DemoItem[] = [
  {
    id: "itm_harbour",
    title: "Harbour District Flythrough",
    kind: "video",
    summary: "A dusk flythrough of the harbour district digital twin, from marina to skyline.",
    clientName: "Marina Developments",
    status: "published",
    updatedAt: "2026-11-20T10:15:00.000Z",
    facets: {
      sectors: ["real-estate"],
      serviceLines: ["ai-digital-twins", "immersive-environments"],
      regions: ["uae", "saudi-arabia"],
      deliveryTypes: ["virtual-tour"],
      projectScales: ["community"],
      clientTypes: ["developer"],
      years: [2026],
    },
    signals: {
      crowdPleaser: 5,
      dealCloser: 4,
      wowFactor: 5,
      technicalDepth: 2,
      audienceFit: ["c-suite", "end-user"],
      answersObjection: ["engagement-uncertain", "trust-reference"],
      budgetBand: ["500k-1m"],
      showWhen: "Open with it when the room has never seen a digital twin.",
      avoidWhen: "Skip it for a purely technical audience.",
    },
    versions: [
      {
        id: "ver_harbour_1",
        versionNo: 1,
        changelog: "First cut of the flythrough.",
        publishedAt: "2026-09-02T08:00:00.000Z",
        artifacts: [
          {
            id: "art_harbour_1_source",
            role: "source",
            file: `${A}harbour-v1-source.webm`,
            filename: "harbour-flythrough-v1.webm",
          },
        ],
      },
      {
        id: "ver_harbour_2",
        versionNo: 2,
        changelog: "New dusk lighting and the marina sequence.",
        publishedAt: "2026-11-20T10:15:00.000Z",
        // The proxy is listed after the source: the first proxy presents whatever the order.
        artifacts: [
          {
            id: "art_harbour_2_source",
            role: "source",
            file: `${A}harbour-v2-source.webm`,
            filename: "harbour-flythrough-v2-master.webm",
          },
          {
            id: "art_harbour_2_thumb",
            role: "thumbnail",
            file: `${A}harbour-v2-thumb.jpg`,
            filename: "harbour-flythrough-v2.jpg",
          },
          {
            id: "art_harbour_2_proxy",
            role: "proxy",
            file: `${A}harbour-v2-proxy.mp4`,
            filename: "harbour-flythrough-v2-proxy.mp4",
          },
        ],
      },
    ],
    currentVersionId: "ver_harbour_2",
  },
  {
    id: "itm_stadium",
    title: "Stadium Night Activation",
    kind: "video",
    summary: "Crowd-synchronised light show and AR mascots for a derby night.",
    clientName: "Gulf Sports Club",
    status: "published",
    updatedAt: "2026-10-11T14:00:00.000Z",
    facets: {
      sectors: ["sports", "events-activations"],
      serviceLines: ["xr-experiences", "gamification-engagement"],
      regions: ["saudi-arabia"],
      deliveryTypes: ["interactive-experience"],
      clientTypes: ["sports-club"],
      years: [2025],
    },
    signals: {
      crowdPleaser: 4,
      dealCloser: 3,
      wowFactor: 5,
      technicalDepth: 1,
      audienceFit: ["c-suite", "creative"],
      answersObjection: ["engagement-uncertain"],
      budgetBand: ["150k-500k"],
      showWhen: "When the buyer worries nobody will engage.",
    },
    versions: [
      {
        id: "ver_stadium_1",
        versionNo: 1,
        changelog: "Initial upload.",
        publishedAt: "2026-10-11T14:00:00.000Z",
        artifacts: [
          {
            id: "art_stadium_1_source",
            role: "source",
            file: `${A}stadium-source.webm`,
            filename: "stadium-night.webm",
          },
          {
            id: "art_stadium_1_poster",
            role: "poster",
            file: `${A}stadium-poster.jpg`,
            filename: "stadium-night-poster.jpg",
          },
        ],
      },
    ],
    currentVersionId: "ver_stadium_1",
  },
  {
    id: "itm_tower",
    title: "Tower Lobby Render",
    kind: "image",
    summary: "Photoreal lobby render used in the sales gallery.",
    clientName: "Crescent Towers",
    status: "published",
    updatedAt: "2026-08-30T09:30:00.000Z",
    facets: {
      sectors: ["real-estate"],
      serviceLines: ["immersive-environments"],
      regions: ["uae"],
      projectScales: ["building"],
      clientTypes: ["developer"],
      years: [2026],
    },
    signals: {
      crowdPleaser: 3,
      dealCloser: 3,
      wowFactor: 3,
      technicalDepth: 1,
      audienceFit: ["c-suite", "procurement"],
      answersObjection: ["budget"],
      budgetBand: ["50k-150k"],
    },
    versions: [
      {
        id: "ver_tower_1",
        versionNo: 1,
        changelog: "Final render.",
        publishedAt: "2026-08-30T09:30:00.000Z",
        artifacts: [
          {
            id: "art_tower_1_source",
            role: "source",
            file: `${A}tower-lobby.png`,
            filename: "tower-lobby.png",
          },
          {
            id: "art_tower_1_thumb",
            role: "thumbnail",
            file: `${A}tower-lobby-thumb.jpg`,
            filename: "tower-lobby-thumb.jpg",
          },
        ],
      },
    ],
    currentVersionId: "ver_tower_1",
  },
  {
    id: "itm_museum",
    title: "Museum Wing Concept",
    kind: "image",
    summary: "Concept art for an immersive museum wing.",
    clientName: null,
    status: "published",
    updatedAt: "2026-07-14T12:00:00.000Z",
    facets: {
      sectors: ["tourism-hospitality", "entertainment"],
      serviceLines: ["xr-experiences"],
      regions: ["europe"],
    },
    signals: {
      crowdPleaser: 4,
      dealCloser: 2,
      wowFactor: 4,
      technicalDepth: 1,
      audienceFit: ["creative"],
      budgetBand: ["under-50k"],
    },
    versions: [
      {
        id: "ver_museum_1",
        versionNo: 1,
        changelog: "Concept art.",
        publishedAt: "2026-07-14T12:00:00.000Z",
        artifacts: [
          {
            id: "art_museum_1_source",
            role: "source",
            file: `${A}museum-wing.jpg`,
            filename: "museum-wing.jpg",
          },
        ],
      },
    ],
    currentVersionId: "ver_museum_1",
  },
  {
    id: "itm_overview",
    title: "Immersive Portfolio Overview",
    kind: "deck",
    summary: "The capabilities deck, with the walkthrough and the launch film linked in.",
    clientName: null,
    status: "published",
    updatedAt: "2026-11-28T16:45:00.000Z",
    facets: {
      sectors: ["real-estate", "events-activations", "sports", "smart-cities"],
      serviceLines: ["ai-digital-twins", "xr-experiences", "immersive-environments"],
      regions: ["global"],
    },
    signals: {
      crowdPleaser: 3,
      dealCloser: 4,
      wowFactor: 2,
      technicalDepth: 3,
      audienceFit: ["c-suite", "procurement"],
      answersObjection: ["roi-unclear", "in-house-capability", "trust-reference"],
      budgetBand: ["150k-500k", "500k-1m", "1m-plus"],
      showWhen: "When the buyer asks what else we have done.",
    },
    versions: [
      {
        id: "ver_overview_1",
        versionNo: 1,
        changelog: "First edition.",
        publishedAt: "2026-06-01T08:00:00.000Z",
        artifacts: [
          {
            id: "art_overview_1_source",
            role: "source",
            file: `${A}overview-v1.pdf`,
            filename: "portfolio-overview.pdf",
          },
        ],
      },
      {
        id: "ver_overview_2",
        versionNo: 2,
        changelog: "Two new case pages with linked films.",
        publishedAt: "2026-11-28T16:45:00.000Z",
        artifacts: [
          {
            id: "art_overview_2_source",
            role: "source",
            file: `${A}overview-v2.pdf`,
            filename: "portfolio-overview-2.pdf",
          },
        ],
      },
    ],
    currentVersionId: "ver_overview_2",
  },
  {
    id: "itm_twin",
    title: "Digital Twin Case Study",
    kind: "deck",
    summary: "How a hospital campus twin cut commissioning time.",
    clientName: "Northgate Health",
    status: "published",
    updatedAt: "2026-10-03T11:20:00.000Z",
    facets: {
      sectors: ["real-estate", "healthcare"],
      serviceLines: ["ai-digital-twins", "custom-ai-solutions"],
      regions: ["saudi-arabia", "gcc-other"],
      deliveryTypes: ["data-platform"],
      clientTypes: ["healthcare-provider"],
    },
    signals: {
      crowdPleaser: 2,
      dealCloser: 5,
      wowFactor: 2,
      technicalDepth: 5,
      audienceFit: ["technical", "procurement"],
      answersObjection: ["tech-risk", "roi-unclear", "timeline"],
      budgetBand: ["500k-1m", "1m-plus"],
      avoidWhen: "Too dense for a first meeting with marketing.",
    },
    versions: [
      {
        id: "ver_twin_1",
        versionNo: 1,
        changelog: "Case study with the commissioning numbers.",
        publishedAt: "2026-10-03T11:20:00.000Z",
        // The rendition presents; the master stays for editing. The thumbnail is the cover
        // although a poster comes before it.
        artifacts: [
          {
            id: "art_twin_1_source",
            role: "source",
            file: `${A}twin-case-study-source.pdf`,
            filename: "twin-case-study-master.pdf",
          },
          {
            id: "art_twin_1_rendition",
            role: "rendition",
            file: `${A}twin-case-study-rendition.pdf`,
            filename: "twin-case-study.pdf",
          },
          {
            id: "art_twin_1_poster",
            role: "poster",
            file: `${A}twin-case-study-poster.jpg`,
            filename: "twin-case-study-poster.jpg",
          },
          {
            id: "art_twin_1_thumb",
            role: "thumbnail",
            file: `${A}twin-case-study-thumb.jpg`,
            filename: "twin-case-study.jpg",
          },
        ],
      },
    ],
    currentVersionId: "ver_twin_1",
  },
  {
    id: "itm_rollout",
    title: "Venue Rollout Plan",
    kind: "deck",
    summary: "Phasing and staffing for a season-long venue activation.",
    clientName: "Gulf Sports Club",
    status: "published",
    updatedAt: "2026-09-18T07:40:00.000Z",
    facets: {
      sectors: ["sports", "events-activations"],
      serviceLines: ["gamification-engagement"],
      regions: ["saudi-arabia"],
    },
    signals: {
      crowdPleaser: 2,
      dealCloser: 4,
      wowFactor: 1,
      technicalDepth: 3,
      audienceFit: ["procurement", "technical"],
      answersObjection: ["timeline", "scope-creep"],
      budgetBand: ["150k-500k"],
    },
    versions: [
      {
        id: "ver_rollout_1",
        versionNo: 1,
        changelog: "Plan for the 2027 season.",
        publishedAt: "2026-09-18T07:40:00.000Z",
        artifacts: [
          {
            id: "art_rollout_1_source",
            role: "source",
            file: `${A}rollout-plan.pdf`,
            filename: "venue-rollout-plan.pdf",
          },
        ],
      },
    ],
    currentVersionId: "ver_rollout_1",
  },
  {
    id: "itm_clinic",
    title: "Clinic Training Simulation",
    kind: "video",
    summary: "Work in progress: nurse training in a simulated ward.",
    clientName: "Northgate Health",
    status: "draft",
    updatedAt: "2026-12-01T09:00:00.000Z",
    facets: { sectors: ["healthcare", "education-training"], serviceLines: ["xr-experiences"] },
    signals: {},
    versions: [
      {
        id: "ver_clinic_1",
        versionNo: 1,
        changelog: "Rough cut.",
        publishedAt: null,
        artifacts: [
          {
            id: "art_clinic_1_source",
            role: "source",
            file: `${A}clinic-source.webm`,
            filename: "clinic-rough-cut.webm",
          },
        ],
      },
    ],
    currentVersionId: "ver_clinic_1",
  },
  {
    id: "itm_sizzle",
    title: "Sizzle Reel 2024",
    kind: "video",
    summary: "Last year's reel, replaced by the portfolio overview.",
    clientName: null,
    status: "superseded",
    updatedAt: "2026-06-01T08:00:00.000Z",
    facets: { sectors: ["entertainment"], regions: ["global"] },
    signals: { crowdPleaser: 4, wowFactor: 4 },
    versions: [
      {
        id: "ver_sizzle_1",
        versionNo: 1,
        changelog: "2024 reel.",
        publishedAt: "2024-02-10T10:00:00.000Z",
        artifacts: [
          {
            id: "art_sizzle_1_source",
            role: "source",
            file: `${A}sizzle-source.webm`,
            filename: "sizzle-2024.webm",
          },
        ],
      },
    ],
    currentVersionId: "ver_sizzle_1",
  },
  {
    id: "itm_expo",
    title: "Expo Booth 2023",
    kind: "image",
    summary: "Booth photograph from the 2023 expo.",
    clientName: "Expo Partners",
    status: "archived",
    updatedAt: "2026-03-04T15:00:00.000Z",
    facets: { sectors: ["events-activations"], regions: ["europe"] },
    signals: {},
    versions: [
      {
        id: "ver_expo_1",
        versionNo: 1,
        changelog: "Photograph.",
        publishedAt: "2023-11-20T10:00:00.000Z",
        artifacts: [
          {
            id: "art_expo_1_source",
            role: "source",
            file: `${A}expo-booth.jpg`,
            filename: "expo-booth-2023.jpg",
          },
        ],
      },
    ],
    currentVersionId: "ver_expo_1",
  },
  {
    // Published, but only its cover has been uploaded: nothing to present, so not in the manifest.
    id: "itm_metaverse",
    title: "Metaverse Launch Trailer",
    kind: "video",
    summary: "Trailer for the virtual venue launch; the film is still rendering.",
    clientName: null,
    status: "published",
    updatedAt: "2026-12-02T10:00:00.000Z",
    facets: { serviceLines: ["metaverse-virtual-ecosystems"] },
    signals: {},
    versions: [
      {
        id: "ver_metaverse_1",
        versionNo: 1,
        changelog: "Cover only so far.",
        publishedAt: "2026-12-02T10:00:00.000Z",
        artifacts: [
          {
            id: "art_metaverse_1_thumb",
            role: "thumbnail",
            file: `${A}metaverse-trailer-thumb.jpg`,
            filename: "metaverse-trailer.jpg",
          },
        ],
      },
    ],
    currentVersionId: "ver_metaverse_1",
  },
  {
    // Published without any version yet: not in the manifest either.
    id: "itm_hero_loop",
    title: "Website Hero Loop",
    kind: "video",
    summary: null,
    clientName: null,
    status: "published",
    updatedAt: "2026-12-03T10:00:00.000Z",
    facets: {},
    signals: {},
    versions: [],
    currentVersionId: null,
  },
];

/** Destroyed items, oldest first; in this edition their files are gone from storage. */
export const DEMO_REMOVED: readonly ManifestRemoval[] = [
  {
    itemId: "itm_retired_pitch",
    title: "Retired Pitch Deck",
    purgedAt: "2026-10-01T09:00:00.000Z",
  },
  { itemId: "itm_pilot_teaser", title: "Pilot Teaser", purgedAt: "2026-11-15T13:30:00.000Z" },
];

/**
 * The same workspace some weeks earlier: the harbour film and the overview deck still on their
 * first versions, and the two items destroyed since still published. A laptop mirrored against
 * this edition and then pointed at the current one meets outdated copies and destructions.
 */
export type CatalogEdition = "current" | "earlier";

export const CATALOG_EDITIONS: readonly CatalogEdition[] = ["current", "earlier"];

const EARLIER_CURRENT_VERSIONS: Readonly<Record<string, string>> = {
  itm_harbour: "ver_harbour_1",
  itm_overview: "ver_overview_1",
};

const DESTROYED_ITEMS: readonly DemoItem[] = [
  {
    id: "itm_retired_pitch",
    title: "Retired Pitch Deck",
    kind: "deck",
    summary: "The old company pitch, before the portfolio overview replaced it.",
    clientName: null,
    status: "published",
    updatedAt: "2026-05-02T08:00:00.000Z",
    facets: { sectors: ["real-estate"], regions: ["global"] },
    signals: { crowdPleaser: 2, dealCloser: 2 },
    versions: [
      {
        id: "ver_retired_pitch_1",
        versionNo: 1,
        changelog: "Pitch for 2025.",
        publishedAt: "2025-01-15T08:00:00.000Z",
        artifacts: [
          {
            id: "art_retired_pitch_1_source",
            role: "source",
            file: `${A}retired-pitch.pdf`,
            filename: "company-pitch-2025.pdf",
          },
        ],
      },
    ],
    currentVersionId: "ver_retired_pitch_1",
  },
  {
    id: "itm_pilot_teaser",
    title: "Pilot Teaser",
    kind: "video",
    summary: "Teaser for a pilot that did not go ahead.",
    clientName: "Harbour Authority",
    status: "published",
    updatedAt: "2026-08-20T08:00:00.000Z",
    facets: { sectors: ["tourism-hospitality"], regions: ["uae"] },
    signals: { wowFactor: 3 },
    versions: [
      {
        id: "ver_pilot_teaser_1",
        versionNo: 1,
        changelog: "Teaser cut.",
        publishedAt: "2026-08-20T08:00:00.000Z",
        artifacts: [
          {
            id: "art_pilot_teaser_1_source",
            role: "source",
            file: `${A}pilot-teaser.webm`,
            filename: "pilot-teaser.webm",
          },
          {
            id: "art_pilot_teaser_1_thumb",
            role: "thumbnail",
            file: `${A}pilot-teaser-thumb.jpg`,
            filename: "pilot-teaser.jpg",
          },
        ],
      },
    ],
    currentVersionId: "ver_pilot_teaser_1",
  },
];

export interface DemoEdition {
  revision: number;
  items: readonly DemoItem[];
  removed: readonly ManifestRemoval[];
}

export function demoEdition(edition: CatalogEdition): DemoEdition {
  if (edition === "current") {
    return { revision: DEMO_REVISION, items: DEMO_ITEMS, removed: DEMO_REMOVED };
  }
  const items = DEMO_ITEMS.map((item): DemoItem => {
    const earlier = EARLIER_CURRENT_VERSIONS[item.id];
    if (earlier === undefined) return item;
    // The later versions did not exist yet.
    const at = item.versions.findIndex((version) => version.id === earlier);
    return { ...item, versions: item.versions.slice(0, at + 1), currentVersionId: earlier };
  });
  return { revision: DEMO_REVISION - 1, items: [...items, ...DESTROYED_ITEMS], removed: [] };
}
