// The shapes of the library server's success answers, checked where they enter. A malformed
// answer becomes a clear failure before anything of it is stored; inside a catalogue, an entry that
// cannot be read is dropped and the rest is kept.
import {
  ARTIFACT_ROLES,
  ITEM_KINDS,
  ITEM_STATUSES,
  type ArtifactRef,
  type CatalogManifest,
  type ItemTags,
  type ManifestItem,
  type ManifestRemoval,
} from "@halvex/shared/domain";
import { USER_ROLES } from "@halvex/shared/roles";
import {
  boolean,
  finite,
  integer,
  keptEntries,
  nullable,
  object,
  oneOf,
  text,
  withDefault,
  type Rule,
  type Schema,
  type Validation,
} from "@halvex/shared/schemas";
import {
  AUDIENCE_FITS,
  BUDGET_BANDS,
  CLIENT_TYPES,
  DELIVERY_TYPES,
  OBJECTIONS,
  PROJECT_SCALES,
} from "@halvex/shared/vocab";
import type {
  DownloadGrant,
  LoginResult,
  RefreshResult,
  RunOfShowSuggestion,
  SessionDevice,
  SessionUser,
} from "./wire";

export const id = () => text({ min: 1 });
export const nullDefault = <T>(inner: Rule<T>) => withDefault(nullable(inner), () => null);
export const textDefault = () => withDefault(text(), () => "");
export const kept = <T>(inner: Rule<T>) => withDefault(keptEntries(inner), () => [] as T[]);

export const sessionUserSchema: Schema<SessionUser> = object({
  id: id(),
  name: text(),
  email: text(),
  role: oneOf(USER_ROLES),
  mustChangePassword: boolean(),
});

export const sessionDeviceSchema: Schema<SessionDevice> = object({
  id: id(),
  name: text(),
  platform: text(),
});

// The lifetime is not read: an answer without it is still a session.
const expiresIn = () => withDefault(finite(0), () => 0);

export const loginResultSchema: Schema<LoginResult> = object({
  accessToken: id(),
  accessTokenExpiresIn: expiresIn(),
  refreshToken: id(),
  device: sessionDeviceSchema,
  user: sessionUserSchema,
});

export const refreshResultSchema: Schema<RefreshResult> = object({
  accessToken: id(),
  accessTokenExpiresIn: expiresIn(),
  user: sessionUserSchema,
});

export const downloadGrantSchema: Schema<DownloadGrant> = object({
  url: id(),
  artifactId: id(),
  filename: text(),
  mime: text(),
  sizeBytes: integer(0),
  checksumSha256: text(),
});

// A measurement is a hint (the projection falls back when it is missing or not positive): one that
// is not a number the program can use reads as unmeasured rather than costing the artifact.
const measure = (): Rule<number | null> => ({
  check: (input) =>
    typeof input === "number" && Number.isFinite(input) && input >= 0 ? input : null,
  fallback: () => null,
});

export const artifactSchema: Schema<ArtifactRef> = object({
  id: id(),
  role: oneOf(ARTIFACT_ROLES),
  filename: textDefault(),
  mime: textDefault(),
  sizeBytes: integer(0),
  checksumSha256: text(),
  durationMs: measure(),
  width: measure(),
  height: measure(),
  pageCount: measure(),
});

// Values outside the vocabularies this build knows are left out of the item, not the item itself.
const facetsSchema = object({
  sectors: kept(text()),
  serviceLines: kept(text()),
  regions: kept(text()),
  deliveryTypes: kept(oneOf(DELIVERY_TYPES)),
  projectScales: kept(oneOf(PROJECT_SCALES)),
  clientTypes: kept(oneOf(CLIENT_TYPES)),
  years: kept(integer()),
});

const signalsSchema = object({
  crowdPleaser: nullDefault(finite()),
  dealCloser: nullDefault(finite()),
  wowFactor: nullDefault(finite()),
  technicalDepth: nullDefault(finite()),
  audienceFit: kept(oneOf(AUDIENCE_FITS)),
  answersObjection: kept(oneOf(OBJECTIONS)),
  budgetBand: kept(oneOf(BUDGET_BANDS)),
  showWhen: nullDefault(text()),
  avoidWhen: nullDefault(text()),
});

/** The members a part of the tags has when the answer left all of them out. */
function defaults<T>(schema: Schema<T>): () => T {
  return () => schema.check({}, "", []) as T;
}

export const tagsSchema: Schema<ItemTags> = object({
  facets: withDefault(facetsSchema, defaults(facetsSchema)),
  signals: withDefault(signalsSchema, defaults(signalsSchema)),
});

export const manifestItemSchema: Schema<ManifestItem> = object(
  {
    itemId: id(),
    title: text(),
    kind: oneOf(ITEM_KINDS),
    summary: nullDefault(text()),
    clientName: nullDefault(text()),
    status: oneOf(ITEM_STATUSES),
    currentVersionId: id(),
    versionNo: withDefault(finite(0), () => 0),
    changelog: textDefault(),
    publishedAt: nullDefault(text()),
    updatedAt: textDefault(),
    tags: withDefault(tagsSchema, defaults(tagsSchema)),
    artifacts: keptEntries(artifactSchema),
    presentationArtifactId: id(),
    payloadBytes: integer(0),
    runtimeMs: finite(0),
  },
  // An item whose presentation file is not among its artifacts could never be fetched.
  (item, issues, path) => {
    const wanted = item.presentationArtifactId;
    if (wanted !== undefined && !item.artifacts?.some((artifact) => artifact.id === wanted)) {
      const member = path === "" ? "presentationArtifactId" : `${path}.presentationArtifactId`;
      issues.push({ path: member, message: "Names no artifact" });
    }
  },
);

const removalSchema: Schema<ManifestRemoval> = object({
  itemId: id(),
  title: textDefault(),
  purgedAt: textDefault(),
});

export const manifestSchema: Schema<CatalogManifest> = object({
  revision: finite(),
  generatedAt: textDefault(),
  workspaceId: text(),
  contentHash: text(),
  items: keptEntries(manifestItemSchema),
  // Older servers omit it.
  removed: kept(removalSchema),
});

// A length the panel can show: one that is not a number it can use reads as none.
const seconds = (): Rule<number> => ({
  check: (input) => (typeof input === "number" && Number.isFinite(input) && input >= 0 ? input : 0),
  fallback: () => 0,
});

/**
 * A suggestion as the screens can use it: slots without an item are dropped and missing texts read
 * as empty, so one odd slot never blanks the panel; an answer without a list of slots is refused.
 */
export const suggestionSchema: Schema<RunOfShowSuggestion> = object({
  slots: keptEntries(object({ itemId: id(), arc: textDefault(), reason: textDefault() })),
  notes: kept(text()),
  totalSeconds: seconds(),
  targetSeconds: seconds(),
});

/** A sentence naming the first thing wrong with an answer that failed its check. */
export function firstIssue(validation: Validation<unknown>): string {
  if (validation.ok) return "";
  const issue = validation.details[0];
  if (issue === undefined) return "unreadable";
  return issue.path === "" ? issue.message : `${issue.path}: ${issue.message}`;
}
