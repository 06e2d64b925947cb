// The studio's calls to the library server, one table over the client's two generic verbs so
// every call shares the bearer, the one refresh-and-retry and the one error type. Identifiers are
// escaped into paths: an identifier can never change which operation is called.
import type { ItemStatus } from "@halvex/shared/domain";
import { apiPath, type ApiClient } from "./client";
import {
  archivedSchema,
  committedSchema,
  invitedSchema,
  newItemAnswerSchema,
  newVersionAnswerSchema,
  passwordResetAnswerSchema,
  purgeResultSchema,
  removedUserSchema,
  savedItemSchema,
  studioBoardSchema,
  studioItemDetailSchema,
  studioItemListSchema,
  uploadTicketAnswerSchema,
  usersSchema,
  type CommitInput,
  type InviteInput,
  type ItemPatch,
  type NewItemInput,
  type NewVersionInput,
  type PurgeResult,
  type RemovedUser,
  type StudioBoard,
  type StudioItemDetail,
  type StudioItemList,
  type StudioUser,
  type UploadAnnouncement,
  type UploadTicket,
} from "./studio-records";

export type {
  CommitInput,
  InviteInput,
  ItemPatch,
  NewItemInput,
  NewVersionInput,
  PurgeResult,
  RemovedUser,
  StudioBoard,
  StudioBoardCounts,
  StudioItem,
  StudioItemDetail,
  StudioItemList,
  StudioUser,
  UploadAnnouncement,
  UploadTicket,
} from "./studio-records";

/** The item list's query: `take` first, then the caller's pairs in order, form-encoded. */
export function itemsQuery(query: Readonly<Record<string, string>> = {}): string {
  const params = new URLSearchParams({ take: "200" });
  for (const [key, value] of Object.entries(query)) params.append(key, value);
  return params.toString();
}

export const studioApi = {
  board(client: ApiClient): Promise<StudioBoard> {
    return client.getJson(
      "/api/publish-board",
      "Could not load the studio board",
      studioBoardSchema,
    );
  },
  items(client: ApiClient, query?: Readonly<Record<string, string>>): Promise<StudioItemList> {
    return client.getJson(
      `/api/items?${itemsQuery(query)}`,
      "Could not load the catalogue",
      studioItemListSchema,
    );
  },
  item(client: ApiClient, id: string): Promise<StudioItemDetail> {
    return client.getJson(
      apiPath`/api/items/${id}`,
      "Could not load that item",
      studioItemDetailSchema,
    );
  },
  saveItem(
    client: ApiClient,
    id: string,
    patch: ItemPatch,
  ): Promise<{ id: string; status: ItemStatus }> {
    return client.sendJson(
      "PATCH",
      apiPath`/api/items/${id}`,
      patch,
      "Could not save",
      savedItemSchema,
    );
  },
  archiveItem(client: ApiClient, id: string): Promise<{ archived: boolean }> {
    return client.sendJson(
      "DELETE",
      apiPath`/api/items/${id}`,
      undefined,
      "Could not archive",
      archivedSchema,
    );
  },
  purgeItem(client: ApiClient, id: string): Promise<PurgeResult> {
    return client.sendJson(
      "DELETE",
      apiPath`/api/items/${id}/purge`,
      undefined,
      "Could not delete that item",
      purgeResultSchema,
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
      newVersionAnswerSchema,
    );
  },
  createItem(client: ApiClient, input: NewItemInput): Promise<{ id: string; title: string }> {
    return client.sendJson(
      "POST",
      "/api/items",
      input,
      "Could not create the item",
      newItemAnswerSchema,
    );
  },
  presignUpload(client: ApiClient, input: UploadAnnouncement): Promise<UploadTicket> {
    return client.sendJson(
      "POST",
      "/api/artifacts/upload",
      input,
      "Could not start the upload",
      uploadTicketAnswerSchema,
    );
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
      committedSchema,
    );
  },
  users(client: ApiClient): Promise<{ users: StudioUser[] }> {
    return client.getJson("/api/reps", "Could not load the team", usersSchema);
  },
  invite(client: ApiClient, input: InviteInput): Promise<{ id: string }> {
    return client.sendJson("POST", "/api/reps", input, "Could not add that person", invitedSchema);
  },
  /** The answer is not read: the team is read again after the change. */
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
      removedUserSchema,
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
      passwordResetAnswerSchema,
    );
  },
};
