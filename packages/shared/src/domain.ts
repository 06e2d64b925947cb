// The catalogue's records, the sync contract between server and device, the buyer's context and
// the telemetry record. Plain data only: these cross every boundary as JSON with these member names.
import type {
  AudienceFit,
  BudgetBand,
  ClientType,
  DeliveryType,
  Objection,
  ProjectScale,
  ProjectStage,
} from "./vocab";

export const ITEM_KINDS = ["video", "image", "deck"] as const;
export type ItemKind = (typeof ITEM_KINDS)[number];

export const ITEM_STATUSES = ["draft", "published", "superseded", "archived"] as const;
export type ItemStatus = (typeof ITEM_STATUSES)[number];

export const ARTIFACT_ROLES = ["source", "proxy", "rendition", "thumbnail", "poster"] as const;
export type ArtifactRole = (typeof ARTIFACT_ROLES)[number];

export const DOWNLOAD_STATE_VALUES = [
  "absent",
  "queued",
  "downloading",
  "ready",
  "failed",
  "stale",
] as const;
export type DownloadStateValue = (typeof DOWNLOAD_STATE_VALUES)[number];

/** Access level, highest first; ranks and the access rules live in `roles`. */
export type UserRole = "super_admin" | "admin" | "operator" | "rep";

export const RUN_OF_SHOW_ARCS = ["hook", "proof", "depth", "close", "support"] as const;
export type RunOfShowArc = (typeof RUN_OF_SHOW_ARCS)[number];

export const DEVICE_STATUSES = ["active", "revoked"] as const;
export type DeviceStatus = (typeof DEVICE_STATUSES)[number];

// An archived item reads "Removed": removing an item from the catalogue is what archives it.
export const ITEM_STATUS_LABELS: Readonly<Record<ItemStatus, string>> = {
  draft: "Draft",
  published: "Live",
  superseded: "Superseded",
  archived: "Removed",
};

export interface ArtifactRef {
  id: string;
  role: ArtifactRole;
  filename: string;
  mime: string;
  sizeBytes: number;
  /** Hex SHA-256 of the file's bytes; compared without regard to letter case. */
  checksumSha256: string;
  durationMs: number | null;
  width: number | null;
  height: number | null;
  pageCount: number | null;
}

export interface VersionRef {
  id: string;
  versionNo: number;
  changelog: string;
  isCurrent: boolean;
  publishedAt: string | null;
  artifacts: ArtifactRef[];
}

export interface ItemSignals {
  crowdPleaser: number | null;
  dealCloser: number | null;
  wowFactor: number | null;
  technicalDepth: number | null;
  audienceFit: AudienceFit[];
  answersObjection: Objection[];
  budgetBand: BudgetBand[];
  showWhen: string | null;
  avoidWhen: string | null;
}

export interface ItemFacets {
  /** Slugs of the extendable facets: built-in or added by the workspace. */
  sectors: string[];
  serviceLines: string[];
  regions: string[];
  deliveryTypes: DeliveryType[];
  projectScales: ProjectScale[];
  clientTypes: ClientType[];
  years: number[];
}

export interface ItemTags {
  facets: ItemFacets;
  signals: ItemSignals;
}

export interface LibraryItem {
  id: string;
  title: string;
  kind: ItemKind;
  summary: string | null;
  /** Never shown on the Stage window. */
  clientName: string | null;
  status: ItemStatus;
  tags: ItemTags;
  currentVersion: VersionRef | null;
  updatedAt: string;
}

// Stored only by the library server; declared so both sides share one shape.
export interface Collection {
  id: string;
  title: string;
  description: string | null;
  itemIds: string[];
  updatedAt: string;
}

export interface RunOfShowSlot {
  id: string;
  orderIndex: number;
  itemId: string;
  versionId: string | null;
  arc: RunOfShowArc;
  objective: string;
  note: string | null;
  cueInMs: number | null;
  cueOutMs: number | null;
  timeBudgetSeconds: number;
}

export interface RunOfShow {
  id: string;
  title: string;
  targetMinutes: number;
  audienceContext: BuyerContext;
  isTemplate: boolean;
  slots: RunOfShowSlot[];
  updatedAt: string;
}

export interface BuyerContext {
  sector: string | null;
  serviceLine: string | null;
  audience: AudienceFit | null;
  projectStage: ProjectStage | null;
  region: string | null;
  budgetBand: BudgetBand | null;
  objections: Objection[];
  /** 5 to 480. */
  meetingMinutes: number;
}

export interface ManifestItem {
  itemId: string;
  title: string;
  kind: ItemKind;
  summary: string | null;
  clientName: string | null;
  status: ItemStatus;
  currentVersionId: string;
  versionNo: number;
  changelog: string;
  publishedAt: string | null;
  updatedAt: string;
  tags: ItemTags;
  artifacts: ArtifactRef[];
  presentationArtifactId: string;
  payloadBytes: number;
  runtimeMs: number;
}

export interface ManifestRemoval {
  itemId: string;
  title: string;
  purgedAt: string;
}

export interface CatalogManifest {
  revision: number;
  generatedAt: string;
  workspaceId: string;
  /** Compared for equality only; never computed or parsed on the device. */
  contentHash: string;
  items: ManifestItem[];
  /** Oldest first; identifiers stay for ever. Older servers may omit it. */
  removed: ManifestRemoval[];
}

export interface LocalVersionState {
  versionId: string;
  state: DownloadStateValue;
  /** The stored blob's handle once ready. */
  path?: string;
  bytesDone?: number;
  verifiedAt?: string | null;
}

export interface LocalLibraryState {
  catalogContentHash: string | null;
  catalogRevision: number;
  versions: Record<string, LocalVersionState>;
  pinned: string[];
  lastSyncAt: string | null;
}

export interface PresentationEvent {
  id?: string;
  deviceId: string;
  itemId: string;
  versionId: string | null;
  runOfShowId: string | null;
  startedAt: string;
  endedAt: string;
  dwellMs: number;
  repRating: 1 | -1 | null;
}

const DEFAULT_MEETING_MINUTES = 30;

export function emptyBuyerContext(meetingMinutes: number = DEFAULT_MEETING_MINUTES): BuyerContext {
  return {
    sector: null,
    serviceLine: null,
    audience: null,
    projectStage: null,
    region: null,
    budgetBand: null,
    objections: [],
    meetingMinutes,
  };
}

export function emptyLocalState(): LocalLibraryState {
  return {
    catalogContentHash: null,
    catalogRevision: 0,
    versions: {},
    pinned: [],
    lastSyncAt: null,
  };
}
