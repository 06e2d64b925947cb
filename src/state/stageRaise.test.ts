import { describe, expect, it } from "vitest";
import { emptyStageState, type StageState } from "../platform/types";
import { drawingToAwait, isDrawnReport } from "./stageRaise";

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
