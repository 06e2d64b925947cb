import { afterEach, describe, expect, it, vi } from "vitest";
import { emptyBuyerContext } from "@halvex/shared/domain";
import { suggestionSchema } from "../api/answers";
import { ApiError, type RunOfShowSuggestion } from "../api/client";
import { deferred } from "./engine.test-util";
import { initialState, reducer, type Action, type AppState } from "./state";
import { manifest } from "./catalogue.fixture";
import {
  SUGGESTION_FAILED,
  SUGGESTION_SERVER_FAILED,
  suggestionFailureNotice,
  suggestionRoad,
} from "./suggestion";

function plan(itemId: string): RunOfShowSuggestion {
  return {
    slots: [{ itemId, arc: "hook", reason: "Opens strong." }],
    notes: [],
    totalSeconds: 60,
    targetSeconds: 1800,
  };
}

function harness(options: { manifest?: boolean; timeoutMs?: number } = {}) {
  let state: AppState = {
    ...initialState(),
    manifest: options.manifest === false ? null : manifest([]),
  };
  const answers: ReturnType<typeof deferred<RunOfShowSuggestion>>[] = [];
  const signals: AbortSignal[] = [];
  let session = 1;
  const api = {
    suggestRunOfShow: vi.fn((_context: unknown, signal?: AbortSignal) => {
      const answer = deferred<RunOfShowSuggestion>();
      answers.push(answer);
      if (signal) signals.push(signal);
      return answer.promise;
    }),
  };
  const road = suggestionRoad({
    api,
    getState: () => state,
    dispatch: (action: Action) => {
      state = reducer(state, action);
    },
    session: () => session,
    timeoutMs: options.timeoutMs ?? 1000,
  });
  return {
    road,
    api,
    answers,
    signals,
    state: () => state,
    endSession: () => {
      session += 1;
    },
  };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("the suggestion road", () => {
  it("holds a successful answer and clears it on request", async () => {
    const h = harness();
    const done = h.road.suggest(emptyBuyerContext(45));
    expect(h.api.suggestRunOfShow).toHaveBeenCalledWith(emptyBuyerContext(45), expect.anything());
    h.answers[0]!.resolve(plan("a"));
    await done;
    expect(h.state().suggestion).toEqual(plan("a"));
    h.road.clearSuggestion();
    expect(h.state().suggestion).toBeNull();
  });

  it("asks nothing without a catalogue", async () => {
    const h = harness({ manifest: false });
    await h.road.suggest(emptyBuyerContext());
    expect(h.api.suggestRunOfShow).not.toHaveBeenCalled();
  });

  it.each([
    [new ApiError(503, "Could not build a suggestion"), SUGGESTION_SERVER_FAILED],
    [new ApiError(500, "Session expired. Sign in again."), SUGGESTION_SERVER_FAILED],
    [new ApiError(400, "Could not build a suggestion"), "Could not build a suggestion"],
    [new ApiError(401, "Your session has expired."), "Your session has expired."],
    [
      new TypeError("Failed to fetch"),
      "Could not build a suggestion: the library server could not be reached. Check the connection and try again.",
    ],
    ["network error: reset", SUGGESTION_FAILED],
  ])("a failure (%s) keeps the held plan and says: %s", async (failure, notice) => {
    const h = harness();
    const first = h.road.suggest(emptyBuyerContext());
    h.answers[0]!.resolve(plan("kept"));
    await first;
    const second = h.road.suggest(emptyBuyerContext());
    h.answers[1]!.reject(failure);
    await expect(second).resolves.toBeUndefined();
    expect(h.state().suggestion).toEqual(plan("kept"));
    expect(h.state().notice).toBe(notice);
    expect(suggestionFailureNotice(failure)).toBe(notice);
  });

  it("gives up on an answer that never comes, and ignores it if it comes later", async () => {
    vi.useFakeTimers();
    const h = harness({ timeoutMs: 20_000 });
    const done = h.road.suggest(emptyBuyerContext());
    await vi.advanceTimersByTimeAsync(19_999);
    expect(h.state().notice).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(h.state().notice).toBe(SUGGESTION_SERVER_FAILED);
    expect(h.signals[0]!.aborted).toBe(true);
    h.answers[0]!.resolve(plan("late"));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.state().suggestion).toBeNull();
  });

  it("never lets an earlier request's answer or failure replace a newer one", async () => {
    const h = harness();
    const older = h.road.suggest(emptyBuyerContext(10));
    const newer = h.road.suggest(emptyBuyerContext(20));
    h.answers[1]!.resolve(plan("newer"));
    await newer;
    h.answers[0]!.resolve(plan("older"));
    await older;
    expect(h.state().suggestion).toEqual(plan("newer"));

    const slow = h.road.suggest(emptyBuyerContext(10));
    const fast = h.road.suggest(emptyBuyerContext(20));
    h.answers[2]!.reject(new ApiError(503, "x"));
    await slow;
    expect(h.state().notice).toBeNull();
    h.answers[3]!.resolve(plan("fast"));
    await fast;
    expect(h.state().suggestion).toEqual(plan("fast"));
  });

  it("drops an answer that arrives after the session ended", async () => {
    const h = harness();
    const done = h.road.suggest(emptyBuyerContext());
    h.endSession();
    h.answers[0]!.resolve(plan("a"));
    await done;
    expect(h.state().suggestion).toBeNull();
  });
});

describe("reading a suggestion answer", () => {
  it("keeps what the panel can use and drops slots without an item", () => {
    expect(
      suggestionSchema.parse({
        slots: [
          { itemId: "a", arc: "hook", reason: "Why" },
          { itemId: "b" },
          { arc: "close" },
          "c",
        ],
        notes: ["One", 2],
        totalSeconds: 90,
        targetSeconds: "1800",
      }),
    ).toEqual({
      ok: true,
      value: {
        slots: [
          { itemId: "a", arc: "hook", reason: "Why" },
          { itemId: "b", arc: "", reason: "" },
        ],
        notes: ["One"],
        totalSeconds: 90,
        targetSeconds: 0,
      },
    });
    expect(suggestionSchema.parse({ error: "x" }).ok).toBe(false);
    expect(suggestionSchema.parse(null).ok).toBe(false);
  });
});
