// The workspace's own values of the extendable facets.
import type { AddedFacets, FacetKey } from "@halvex/shared/vocab";
import type { ApiClient } from "./client";

export interface FacetList {
  added: AddedFacets;
}

export interface FacetAdded {
  facet: FacetKey;
  /** The slug the server stored. */
  value: string;
  /** False when the value existed already. */
  added: boolean;
}

export interface FacetRemoved {
  removed: boolean;
  usedBy: number;
}

export const facetApi = {
  list(client: ApiClient): Promise<FacetList> {
    return client.getJson<FacetList>("/api/facets", "Could not read the filter values");
  },
  add(client: ApiClient, facet: FacetKey, value: string): Promise<FacetAdded> {
    return client.sendJson<FacetAdded>(
      "POST",
      "/api/facets",
      { facet, value },
      "Could not add that value",
    );
  },
  remove(client: ApiClient, facet: FacetKey, value: string): Promise<FacetRemoved> {
    return client.sendJson<FacetRemoved>(
      "DELETE",
      "/api/facets",
      { facet, value },
      "Could not remove that value",
    );
  },
};
