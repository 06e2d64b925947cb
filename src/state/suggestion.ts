// The guided suggestion road: asks the library server for a run of show for the buyer's context
// and holds the answer in the state. It never fails towards its caller; every failure becomes the
// window's notice and the held suggestion stays.
import type { BuyerContext } from "@halvex/shared/domain";
import { ApiError, type ApiClient } from "../api/client";
import { failureText } from "../lib/failureText";
import type { Action, AppState } from "./state";

export const SUGGESTION_SERVER_FAILED =
  "The console could not build a suggestion. You can still browse the library and present.";
export const SUGGESTION_FAILED = "Could not build a suggestion";

/** How long a suggestion may take before the panel gives up on it. */
export const SUGGEST_TIMEOUT_MS = 20_000;

/** The notice for a failed request. */
export function suggestionFailureNotice(failure: unknown): string {
  if (failure instanceof ApiError && failure.status >= 500) return SUGGESTION_SERVER_FAILED;
  return failureText(failure, SUGGESTION_FAILED);
}

class SuggestionTimedOut extends Error {}

export interface SuggestionRoadDeps {
  api: Pick<ApiClient, "suggestRunOfShow">;
  getState: () => AppState;
  dispatch: (action: Action) => void;
  /** Changes whenever a session ends, so an answer for an earlier account is dropped. */
  session: () => number;
  timeoutMs?: number;
}

export interface SuggestionRoad {
  suggest: (context: BuyerContext) => Promise<void>;
  clearSuggestion: () => void;
}

export function suggestionRoad(deps: SuggestionRoadDeps): SuggestionRoad {
  const timeoutMs = deps.timeoutMs ?? SUGGEST_TIMEOUT_MS;
  // Only the newest request may write: an answer to an earlier one never replaces a newer one.
  let latest = 0;

  const suggest = async (context: BuyerContext): Promise<void> => {
    if (deps.getState().manifest === null) return;
    const ticket = ++latest;
    const session = deps.session();
    const abort = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    // A server that never answers must not leave the panel busy for ever.
    const timedOut = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new SuggestionTimedOut()), timeoutMs);
    });
    const current = () => ticket === latest && session === deps.session();
    try {
      const suggestion = await Promise.race([
        deps.api.suggestRunOfShow(context, abort.signal),
        timedOut,
      ]);
      if (current()) deps.dispatch({ type: "suggestion", suggestion });
    } catch (failure) {
      if (failure instanceof SuggestionTimedOut) abort.abort();
      if (!current()) return;
      const notice =
        failure instanceof SuggestionTimedOut
          ? SUGGESTION_SERVER_FAILED
          : suggestionFailureNotice(failure);
      deps.dispatch({ type: "notice", notice });
    } finally {
      clearTimeout(timer);
    }
  };

  const clearSuggestion = (): void => {
    deps.dispatch({ type: "suggestion", suggestion: null });
  };

  return { suggest, clearSuggestion };
}
