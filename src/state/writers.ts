// The store's writers: the run of show (all through `setPlan`), item selection, eviction of a local
// copy, the facet values and the dismissal of messages.
import { sameList } from "@halvex/shared/values";
import { humanize, type FacetKey } from "@halvex/shared/vocab";
import { facetApi } from "../api/facets";
import { failureText } from "../lib/failureText";
import type { StageWindowInfo } from "../platform/types";
import type { StoreCore } from "./core";
import { moveTo, moveWithin } from "./state";

/** One line saying whether a window ever reached the page it was sent to. */
export function describeWindow(window: StageWindowInfo): string {
  return `${window.label} — ${window.url || "no address"}, ${window.visible ? "visible" : "hidden"}`;
}

export class Writers {
  constructor(
    private readonly core: StoreCore,
    /** Reads the workspace's facet values again. */
    private readonly loadFacets: () => Promise<void>,
  ) {}

  private planned(): string[] {
    return this.core.getState().planned;
  }

  setPlan = (itemIds: readonly string[]): void => {
    const planned = itemIds.slice();
    this.core.dispatch({ type: "plan-set", itemIds: planned });
    this.core.persist({ planned }).catch(() => undefined);
  };

  addToPlan = (itemId: string): void => {
    const planned = this.planned();
    if (planned.includes(itemId)) return;
    this.setPlan([...planned, itemId]);
  };

  removeFromPlan = (itemId: string): void => {
    this.setPlan(this.planned().filter((id) => id !== itemId));
  };

  togglePlanItem = (itemId: string): void => {
    if (this.planned().includes(itemId)) this.removeFromPlan(itemId);
    else this.addToPlan(itemId);
  };

  addManyToPlan = (itemIds: readonly string[]): void => {
    const planned = this.planned();
    const next = planned.slice();
    for (const id of itemIds) if (!next.includes(id)) next.push(id);
    if (next.length !== planned.length) this.setPlan(next);
  };

  moveInPlan = (itemId: string, delta: number): void => {
    const planned = this.planned();
    const next = moveWithin(planned, planned.indexOf(itemId), delta);
    if (!sameList(planned, next)) this.setPlan(next);
  };

  moveInPlanTo = (itemId: string, index: number): void => {
    const planned = this.planned();
    const next = moveTo(planned, planned.indexOf(itemId), index);
    if (!sameList(planned, next)) this.setPlan(next);
  };

  clearPlan = (): void => {
    if (this.planned().length > 0) this.setPlan([]);
  };

  selectItem = (itemId: string | null): void => {
    this.core.dispatch({ type: "select-item", itemId });
  };

  evict = async (itemId: string): Promise<void> => {
    const core = this.core;
    const blob = core.getState().blobs[itemId];
    if (blob === undefined) return;
    const local = await core.coordinator.evict(blob, core.getState().local);
    const blobs = { ...core.getState().blobs };
    delete blobs[itemId];
    core.dispatch({ type: "blobs", blobs });
    await core.persist({ local, blobs });
  };

  addFacetValue = async (facet: FacetKey, value: string): Promise<void> => {
    const core = this.core;
    try {
      const answer = await facetApi.add(core.api, facet, value);
      await this.loadFacets();
      const shown = humanize(answer.value);
      core.dispatch({
        type: "notice",
        notice: answer.added ? `Added “${shown}”.` : `“${shown}” was already there.`,
      });
    } catch (failure) {
      core.dispatch({
        type: "notice",
        notice: failureText(failure, "Could not add that value"),
      });
    }
  };

  removeFacetValue = async (facet: FacetKey, value: string): Promise<void> => {
    const core = this.core;
    try {
      await facetApi.remove(core.api, facet, value);
      await this.loadFacets();
      core.dispatch({ type: "notice", notice: `Removed “${humanize(value)}”.` });
    } catch (failure) {
      core.dispatch({
        type: "notice",
        notice: failureText(failure, "Could not remove that value"),
      });
    }
  };

  dismissNotice = (): void => this.core.dispatch({ type: "notice", notice: null });
  dismissError = (): void => this.core.dispatch({ type: "error", error: null });
}
