// The records of the studio's answers and requests, with the checks every answer passes where it
// enters: an answer that is not the record it should be fails its call with the call's sentence and
// the reason, before any screen is given a part of it. Inside a list, an entry that cannot be read
// is dropped and the rest is kept, as in the catalogue.
import {
  ITEM_KINDS,
  ITEM_STATUSES,
  type ArtifactRole,
  type ItemKind,
  type ItemStatus,
  type ItemTags,
  type LibraryItem,
  type UserRole,
  type VersionRef,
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
  optional,
  text,
  withDefault,
  type Schema,
} from "@halvex/shared/schemas";
import { artifactSchema, id, kept, nullDefault, tagsSchema, textDefault } from "./answers";

export interface StudioItem {
  id: string;
  title: string;
  kind: ItemKind;
  status: ItemStatus;
  /** Carried, never shown by the studio. */
  clientName: string | null;
  summary: string | null;
  versionNo: number;
  /** False when the item has no artifacts at all; such an item never reaches a rep. */
  hasMedia: boolean;
  coverUrl: string | null;
  versionId: string | null;
  presentationArtifactId: string | null;
  updatedAt: string;
}

export interface StudioItemList {
  total: number;
  items: StudioItem[];
}

export interface StudioBoardCounts {
  total: number;
  published: number;
  draft: number;
  archived: number;
  superseded: number;
}

export interface StudioBoard {
  revision: number;
  counts: StudioBoardCounts;
  missingSignals: Array<{ id: string; title: string; kind: string }>;
  unplayable: Array<{
    id: string;
    title: string;
    kind: string;
    reason: "no-upload" | "unfinished-upload";
    filename: string | null;
  }>;
  processing: { pending: number; uploaded: number; failed: number; derivationFailed: number };
  derivationsInFlight: Array<{
    itemId: string;
    title: string;
    kind: string;
    sourceFilename: string | null;
    missing: string[];
  }>;
  pendingUploads: Array<{
    id: string;
    filename: string;
    bytes: number;
    startedAt: string;
    itemId: string;
    itemTitle: string;
    kind: string;
  }>;
  /** `itemId` names the item the failed file belongs to; an older server may leave it out. */
  failedArtifacts: Array<{
    id: string;
    itemId?: string;
    filename: string;
    itemTitle: string;
    error: string | null;
  }>;
  mostShown: Array<{ itemId: string; title: string; shows: number; avgDwellMs: number }>;
  lastPublishAt: string | null;
}

export interface StudioUser {
  id: string;
  email: string;
  name: string;
  role: UserRole;
  active: boolean;
  createdAt: string;
  lastLoginAt: string | null;
  /** True while the account is still on a password an administrator chose. */
  mustChangePassword: boolean;
}

export interface StudioItemDetail extends LibraryItem {
  coverUrl: string | null;
  /** Files on the current version a rep could be given; absent from older servers. */
  playableArtifacts?: number;
}

export interface PurgeResult {
  id: string;
  title: string;
  versions: number;
  /** Objects actually removed from storage. */
  files: number;
  /** Objects storage refused to remove. */
  filesLeft: number;
  viewings: number;
  /** Active devices that apply the removal on their next sync. */
  devices: number;
}

export interface ItemPatch {
  title?: string;
  summary?: string | null;
  clientName?: string | null;
  status?: ItemStatus;
  /** Always sent whole. */
  tags?: ItemTags;
}

export interface NewVersionInput {
  changelog: string;
  makeCurrent?: boolean;
}

export interface NewItemInput {
  title: string;
  kind: ItemKind;
  summary?: string | null;
  clientName?: string | null;
}

export interface UploadAnnouncement {
  itemId: string;
  versionId: string;
  role: ArtifactRole;
  filename: string;
  mime: string;
  sizeBytes: number;
  checksumSha256: string;
}

export interface UploadTicket {
  artifactId: string;
  storageKey: string;
  /** The presigned address of the PUT. */
  uploadUrl: string;
}

export interface CommitInput {
  durationMs: number | null;
  width: number | null;
  height: number | null;
  pageCount: number | null;
}

export interface InviteInput {
  email: string;
  name: string;
  role: UserRole;
  password: string;
}

export interface RemovedUser {
  id: string;
  name: string;
  email: string;
  devicesRemoved: number;
}

// ----- the checks

const count = () => integer(0);
const summary = () => object({ id: id(), title: text(), kind: text() });

export const studioItemSchema: Schema<StudioItem> = object({
  id: id(),
  title: text(),
  kind: oneOf(ITEM_KINDS),
  status: oneOf(ITEM_STATUSES),
  clientName: nullDefault(text()),
  summary: nullDefault(text()),
  versionNo: integer(0),
  hasMedia: boolean(),
  coverUrl: nullDefault(text()),
  versionId: nullDefault(id()),
  presentationArtifactId: nullDefault(id()),
  updatedAt: text(),
});

export const studioItemListSchema: Schema<StudioItemList> = object({
  total: count(),
  items: keptEntries(studioItemSchema),
});

export const studioBoardSchema: Schema<StudioBoard> = object({
  revision: finite(),
  counts: object({
    total: count(),
    published: count(),
    draft: count(),
    archived: count(),
    superseded: count(),
  }),
  missingSignals: keptEntries(summary()),
  unplayable: keptEntries(
    object({
      id: id(),
      title: text(),
      kind: text(),
      reason: oneOf(["no-upload", "unfinished-upload"] as const),
      filename: nullDefault(text()),
    }),
  ),
  processing: object({
    pending: count(),
    uploaded: count(),
    failed: count(),
    derivationFailed: count(),
  }),
  derivationsInFlight: keptEntries(
    object({
      itemId: id(),
      title: text(),
      kind: text(),
      sourceFilename: nullDefault(text()),
      missing: kept(text()),
    }),
  ),
  pendingUploads: keptEntries(
    object({
      id: id(),
      filename: text(),
      bytes: count(),
      startedAt: text(),
      itemId: id(),
      itemTitle: text(),
      kind: text(),
    }),
  ),
  failedArtifacts: keptEntries(
    object({
      id: id(),
      itemId: optional(id()),
      filename: text(),
      itemTitle: text(),
      error: nullDefault(text()),
    }),
  ),
  mostShown: keptEntries(
    object({ itemId: id(), title: text(), shows: count(), avgDwellMs: finite(0) }),
  ),
  lastPublishAt: nullDefault(text()),
});

export const studioUserSchema: Schema<StudioUser> = object({
  id: id(),
  email: text(),
  name: text(),
  role: oneOf(USER_ROLES),
  active: boolean(),
  createdAt: text(),
  lastLoginAt: nullDefault(text()),
  mustChangePassword: boolean(),
});

const versionSchema: Schema<VersionRef> = object({
  id: id(),
  versionNo: integer(0),
  changelog: textDefault(),
  isCurrent: withDefault(boolean(), () => true),
  publishedAt: nullDefault(text()),
  artifacts: keptEntries(artifactSchema),
});

export const studioItemDetailSchema: Schema<StudioItemDetail> = object({
  id: id(),
  title: text(),
  kind: oneOf(ITEM_KINDS),
  summary: nullDefault(text()),
  clientName: nullDefault(text()),
  status: oneOf(ITEM_STATUSES),
  tags: withDefault(tagsSchema, () => tagsSchema.check({}, "", []) as ItemTags),
  currentVersion: nullable(versionSchema),
  updatedAt: text(),
  coverUrl: nullDefault(text()),
  playableArtifacts: optional(integer(0)),
});

export const purgeResultSchema: Schema<PurgeResult> = object({
  id: id(),
  title: text(),
  versions: count(),
  files: count(),
  filesLeft: count(),
  viewings: count(),
  devices: count(),
});

export const savedItemSchema = object({ id: id(), status: oneOf(ITEM_STATUSES) });
export const archivedSchema = object({ archived: boolean() });
export const newVersionAnswerSchema = object({ id: id(), versionNo: integer(1) });
export const newItemAnswerSchema = object({ id: id(), title: text() });
export const uploadTicketAnswerSchema: Schema<UploadTicket> = object({
  artifactId: id(),
  storageKey: textDefault(),
  uploadUrl: id(),
});
export const committedSchema = object({ id: id(), status: text() });
export const usersSchema = object({ users: keptEntries(studioUserSchema) });
export const invitedSchema = object({ id: id() });
export const removedUserSchema: Schema<RemovedUser> = object({
  id: id(),
  name: text(),
  email: text(),
  devicesRemoved: count(),
});
export const passwordResetAnswerSchema = object({ id: id(), devicesSignedOut: count() });
