import { describe, expect, it } from "vitest";
import { emptyStageState, type StageState } from "../platform/types";
import { drawingToAwait, isDrawnReport, StageRaise } from "./stageRaise";

const item = (itemId: string, url: string | null = `asset:///${itemId}`): StageState => ({
  ...emptyStageState(),
  blank: false,
  kind: "deck",
  itemId,
  title: itemId,
  url,
});

describe("when a move raises the Stage window", () => {
  it.each([
    [
      "another item waits for its drawing",
      item("b"),
      item("a"),
      { itemId: "b", url: "asset:///b" },
    ],
    ["the first item waits too", item("a"), null, { itemId: "a", url: "asset:///a" }],
    ["the item already drawn raises at once", item("a"), item("a"), null],
    [
      "the same item from a new copy waits",
      item("a", "asset:///a2"),
      item("a"),
      { itemId: "a", url: "asset:///a2" },
    ],
    ["black raises at once", { ...emptyStageState(), deckPage: 1 }, item("a"), null],
    ["an item without a file raises at once", item("b", null), item("a"), null],
  ])("%s", (_name, sent, before, awaited) => {
    expect(drawingToAwait(sent, before)).toEqual(awaited);
  });

  it.each([
    ["the awaited item drawn", item("b"), true],
    ["on another page or with its count", { ...item("b"), deckPage: 3, pageCount: 9 }, true],
    ["the item before, drawn late", item("a"), false],
    ["another copy of the item", item("b", "asset:///b2"), false],
    ["black", { ...item("b"), blank: true }, false],
  ])("takes as the drawing: %s → %s", (_name, arriving, drawn) => {
    expect(isDrawnReport({ itemId: "b", url: "asset:///b" }, arriving)).toBe(drawn);
    expect(isDrawnReport(null, arriving)).toBe(false);
  });
});

/**
 * Plays `steps` on a fresh raise state: "opened" (the host's window is up), "move x" (a move to
 * item x, whose raise waits when it must), "drawn x" (the Stage tells it drew x), "lost",
 * "closed" (by the window manager) and "stop". Tells what became of the last move.
 */
async function play(steps: string[]) {
  const raise = new StageRaise();
  let held: StageState | null = null;
  let last = { move: 0, waited: false, ended: false, drawnTold: false };
  for (const step of steps) {
    const [what, id] = step.split(" ");
    if (what === "opened") raise.opened();
    if (what === "lost" || what === "closed") raise.lost(what === "closed");
    if (what === "stop") raise.stop();
    if (what === "drawn") last.drawnTold = raise.takeReport(item(id!));
    if (what === "move") {
      const sent = item(id!);
      const move = raise.move(sent, held);
      held = sent;
      const waited = raise.mustWait();
      last = { move, waited, ended: false, drawnTold: false };
      const mine = last;
      if (waited)
        void raise.waitDrawn(new Promise(() => undefined)).then(() => (mine.ended = true));
    }
    await Promise.resolve();
  }
  return {
    waited: last.waited,
    ended: last.ended,
    drawnTold: last.drawnTold,
    newest: raise.isNewest(last.move),
  };
}

describe("the raise of a move", () => {
  it.each([
    [
      "no Stage window up yet: the first move raises (opens) at once",
      ["move a"],
      false,
      false,
      false,
      true,
    ],
    [
      "a move to another item waits for its drawing",
      ["opened", "move a", "move b"],
      true,
      false,
      false,
      true,
    ],
    [
      "the item already sent waits for nothing",
      ["opened", "move a", "move a"],
      false,
      false,
      false,
      true,
    ],
    [
      "its drawing told ends the wait",
      ["opened", "move a", "move b", "drawn b"],
      true,
      true,
      true,
      true,
    ],
    [
      "the item before, drawn late, does not",
      ["opened", "move a", "move b", "drawn a"],
      true,
      false,
      false,
      true,
    ],
    [
      "a Stage lost ends the wait: nothing will draw there",
      ["opened", "move a", "move b", "lost"],
      true,
      true,
      false,
      true,
    ],
    [
      "once lost, a move raises (opens) at once",
      ["opened", "lost", "move a", "move b"],
      false,
      false,
      false,
      true,
    ],
    [
      "a newer move ends the wait and takes the raise",
      ["opened", "move a", "move b", "move c"],
      true,
      false,
      false,
      true,
    ],
    [
      "Stop ends the wait, and no move raises after it",
      ["opened", "move a", "move b", "stop"],
      true,
      true,
      false,
      false,
    ],
  ])("%s", async (_name, steps, waited, ended, drawnTold, newest) => {
    expect(await play(steps)).toEqual({ waited, ended, drawnTold, newest });
  });

  it("an overtaken move's wait has ended and it is not the newest", async () => {
    const raise = new StageRaise();
    raise.opened();
    const first = raise.move(item("b"), item("a"));
    let ended = false;
    void raise.waitDrawn(new Promise(() => undefined)).then(() => (ended = true));
    raise.move(item("c"), item("b"));
    await Promise.resolve();
    expect([ended, raise.isNewest(first)]).toEqual([true, false]);
  });

  it("a wait ends when its time is up", async () => {
    const raise = new StageRaise();
    raise.opened();
    raise.move(item("b"), item("a"));
    await raise.waitDrawn(Promise.resolve());
    expect(raise.mustWait()).toBe(true);
  });
});

describe("the Stage window's openings, closes and load checks", () => {
  it.each([
    ["an opening with no close meanwhile", [], false],
    ["a close by the window manager while the opening was in flight", ["closed"], true],
    ["a crash while it was in flight is no close", ["lost"], false],
  ])("%s", (_name, during, closed) => {
    const raise = new StageRaise();
    const opening = raise.opening();
    for (const step of during) raise.lost(step === "closed");
    expect(raise.closedDuring(opening)).toBe(closed);
    expect(raise.wasClosedOutside()).toBe(closed);
    raise.opened();
    expect(raise.wasClosedOutside()).toBe(false);
  });

  it.each([
    ["a check with nothing after it speaks", [], true],
    ["a loss after it silences it", ["lost"], false],
    ["a newer check silences it", ["check"], false],
  ])("%s", (_name, after, speaks) => {
    const raise = new StageRaise();
    const check = raise.check();
    for (const step of after) {
      if (step === "lost") raise.lost(false);
      else raise.check();
    }
    expect(raise.mayCheckSpeak(check)).toBe(speaks);
  });

  it("counts openings, so Stop can tell its own window from a newer one", () => {
    const raise = new StageRaise();
    raise.opening();
    const atStop = raise.openingsSoFar();
    raise.stop();
    expect(raise.openingsSoFar()).toBe(atStop);
    raise.opening();
    expect(raise.openingsSoFar()).toBe(atStop + 1);
    raise.lost(true);
    expect(raise.wasClosedOutside()).toBe(true);
    raise.stopTold();
    expect(raise.wasClosedOutside()).toBe(false);
  });
});
