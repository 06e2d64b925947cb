// Which items the stage surface holds while it moves from one to the next. The client watches this
// screen, so the item shown (or black, before the first) stays on top until the next has its first
// picture on screen beneath it; only a next item that keeps the client waiting too long
// (`LONGEST_WAIT_MS`) takes the stage before it is ready.
import type { StageState } from "../../platform/types";

/** One item on the surface, with the page it is on. */
export interface StageLayer {
  /** The view that draws it: pictures share one, which changes pictures itself. */
  view: string;
  state: StageState;
  page: number;
}

/** The item shown, and the one getting ready beneath it. */
export interface StageLayers {
  shown: StageLayer | null;
  coming: StageLayer | null;
}

export const NO_LAYERS: StageLayers = { shown: null, coming: null };

/** The view that draws a state; null for black (blank, or nothing to draw). */
export function viewOf(state: StageState): string | null {
  if (state.blank || state.url === null) return null;
  return state.kind === "image" ? "image" : `${state.kind} ${state.url}`;
}

function sameLayer(layer: StageLayer | null, state: StageState, page: number): boolean {
  return layer !== null && layer.state === state && layer.page === page;
}

/**
 * The layers once `state` is asked for on `page`. Black comes at once; an item drawn by the view
 * already shown is shown by it; any other item comes in beneath the one shown, or beneath black
 * where nothing is shown, so not even a loading line flashes up before the first item.
 */
export function askLayer(layers: StageLayers, state: StageState, page: number): StageLayers {
  const view = viewOf(state);
  if (view === null) return layers.shown === null && layers.coming === null ? layers : NO_LAYERS;
  const { shown, coming } = layers;
  if (shown !== null && shown.view === view) {
    if (coming === null && sameLayer(shown, state, page)) return layers;
    return { shown: { view, state, page }, coming: null };
  }
  if (coming?.view === view && sameLayer(coming, state, page)) return layers;
  return { shown, coming: { view, state, page } };
}

/** The layers once `view` is ready (or gave up waiting): the coming item takes the stage. */
export function settleLayer(layers: StageLayers, view: string): StageLayers {
  if (layers.coming?.view !== view) return layers;
  return { shown: layers.coming, coming: null };
}
