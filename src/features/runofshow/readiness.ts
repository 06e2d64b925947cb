// Which entries of a run of show can be presented now: only a copy of the item's current version
// counts here, so an older copy or one still arriving does not.
import type { AppState } from "../../state/state";

export function isReadyHere(state: AppState, itemId: string): boolean {
  return state.local.versions[itemId]?.state === "ready";
}

export function readyCount(state: AppState, itemIds: readonly string[]): number {
  return itemIds.filter((id) => isReadyHere(state, id)).length;
}

/** Presenting would put this entry on stage: it is in the catalogue and its current version is here. */
export function canPresent(state: AppState, itemId: string): boolean {
  return (
    isReadyHere(state, itemId) &&
    state.blobs[itemId] !== undefined &&
    (state.manifest?.items.some((item) => item.itemId === itemId) ?? false)
  );
}

/**
 * Where "Present this run of show" starts: the first entry that can be shown, so the button never
 * looks enabled while it would only refuse the first entry. Null when nothing can be shown.
 */
export function presentStart(state: AppState, itemIds: readonly string[]): number | null {
  const index = itemIds.findIndex((id) => canPresent(state, id));
  return index === -1 ? null : index;
}
