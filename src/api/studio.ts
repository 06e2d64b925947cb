// The studio's calls to the library server, one table over the client's two generic verbs so
// every call shares the bearer, the one refresh-and-retry and the one error type. Identifiers are
// escaped into paths: an identifier can never change which operation is called.
import type {
  ArtifactRole,
  ItemKind,
  ItemStatus,
  ItemTags,
  LibraryItem,
  UserRole,
} from "@halvex/shared/domain";
import { apiPath, type ApiClient } from "./client";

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

/** The item list's query: `take` first, then the caller's pairs in order, form-encoded. */
export function itemsQuery(query: Readonly<Record<string, string>> = {}): string {
  const params = new URLSearchParams({ take: "200" });
  for (const [key, value] of Object.entries(query)) params.append(key, value);
  return params.toString();
}

export const studioApi = {
  board(client: ApiClient): Promise<StudioBoard> {
    return client.getJson<StudioBoard>("/api/publish-board", "Could not load the studio board");
  },
  items(client: ApiClient, query?: Readonly<Record<string, string>>): Promise<StudioItemList> {
    return client.getJson<StudioItemList>(
      `/api/items?${itemsQuery(query)}`,
      "Could not load the catalogue",
    );
  },
  item(client: ApiClient, id: string): Promise<StudioItemDetail> {
    return client.getJson<StudioItemDetail>(apiPath`/api/items/${id}`, "Could not load that item");
  },
  saveItem(
    client: ApiClient,
    id: string,
    patch: ItemPatch,
  ): Promise<{ id: string; status: ItemStatus }> {
    return client.sendJson("PATCH", apiPath`/api/items/${id}`, patch, "Could not save");
  },
  archiveItem(client: ApiClient, id: string): Promise<{ archived: boolean }> {
    return client.sendJson("DELETE", apiPath`/api/items/${id}`, undefined, "Could not archive");
  },
  purgeItem(client: ApiClient, id: string): Promise<PurgeResult> {
    return client.sendJson(
      "DELETE",
      apiPath`/api/items/${id}/purge`,
      undefined,
      "Could not delete that item",
    );
  },
  createVersion(
    client: ApiClient,
    itemId: string,
    input: NewVersionInput,
  ): Promise<{ id: string; versionNo: number }> {
    return client.sendJson(
      "POST",
      apiPath`/api/items/${itemId}/versions`,
      input,
      "Could not create the version",
    );
  },
  createItem(client: ApiClient, input: NewItemInput): Promise<{ id: string; title: string }> {
    return client.sendJson("POST", "/api/items", input, "Could not create the item");
  },
  presignUpload(client: ApiClient, input: UploadAnnouncement): Promise<UploadTicket> {
    return client.sendJson("POST", "/api/artifacts/upload", input, "Could not start the upload");
  },
  commitArtifact(
    client: ApiClient,
    artifactId: string,
    input: CommitInput,
  ): Promise<{ id: string; status: string }> {
    return client.sendJson(
      "POST",
      apiPath`/api/artifacts/${artifactId}/commit`,
      input,
      "Could not confirm the upload",
    );
  },
  users(client: ApiClient): Promise<{ users: StudioUser[] }> {
    return client.getJson("/api/reps", "Could not load the team");
  },
  invite(client: ApiClient, input: InviteInput): Promise<{ id: string }> {
    return client.sendJson("POST", "/api/reps", input, "Could not add that person");
  },
  setUserActive(client: ApiClient, id: string, active: boolean): Promise<unknown> {
    return client.sendJson(
      "PATCH",
      apiPath`/api/reps/${id}`,
      { active },
      "Could not change access",
    );
  },
  removeUser(client: ApiClient, id: string): Promise<RemovedUser> {
    return client.sendJson(
      "DELETE",
      apiPath`/api/reps/${id}`,
      undefined,
      "Could not remove that account",
    );
  },
  resetPassword(
    client: ApiClient,
    id: string,
    password: string,
  ): Promise<{ id: string; devicesSignedOut: number }> {
    return client.sendJson(
      "POST",
      apiPath`/api/reps/${id}/password`,
      { password },
      "Could not reset that password",
    );
  },
};
