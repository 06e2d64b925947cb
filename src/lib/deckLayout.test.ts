import { describe, expect, it } from "vitest";
import {
  clampPage,
  coverScale,
  fitScale,
  pageAtCenter,
  pageForArrival,
  parkingMoves,
  type PageBand,
} from "./deckLayout";

describe("fitScale", () => {
  it.each([
    [{ width: 1280, height: 720 }, { width: 640, height: 360 }, "contain", 2],
    [{ width: 1280, height: 300 }, { width: 640, height: 360 }, "contain", 300 / 360],
    [{ width: 1280, height: 300 }, { width: 640, height: 360 }, "width", 2],
    [{ width: 1280, height: 0 }, { width: 640, height: 360 }, "width", 2],
    [{ width: 1280, height: 0 }, { width: 640, height: 360 }, "contain", null],
    [{ width: 0, height: 720 }, { width: 640, height: 360 }, "contain", null],
    [{ width: 1280, height: 720 }, { width: 0, height: 360 }, "width", null],
    [{ width: 1280, height: 720 }, { width: 640, height: -1 }, "width", null],
    [{ width: Number.NaN, height: 720 }, { width: 640, height: 360 }, "contain", null],
  ] as const)("box %o, page %o, %s → %s", (box, page, mode, scale) => {
    expect(fitScale(box, page, mode)).toBe(scale);
  });

  it("contains by default", () => {
    expect(fitScale({ width: 100, height: 10 }, { width: 10, height: 10 })).toBe(1);
  });
});

describe("pageAtCenter", () => {
  // Three 100 px slots 14 px apart.
  const bands: PageBand[] = [0, 1, 2].map((i) => ({ top: i * 114, bottom: i * 114 + 100 }));
  it.each([
    [0, 0],
    [99.9, 0],
    [114, 1],
    [250, 2],
    [103, 0], // in the gap, nearer the band above
    [111, 1], // in the gap, nearer the band below
    [107, 0], // the middle of the gap: the earlier band
    [-50, 0],
    [900, 2],
  ])("centre %s → index %s", (centre, index) => {
    expect(pageAtCenter(bands, centre)).toBe(index);
  });

  it("answers null without bands", () => {
    expect(pageAtCenter([], 10)).toBeNull();
  });
});

describe("clampPage", () => {
  it.each([
    [0, 5, 1],
    [9, 5, 5],
    [Number.NaN, 5, 1],
    [Infinity, 5, 1],
    [2.5, 5, 3],
    [2.49, 5, 2],
    [3, 4.9, 3],
    [5, 4.9, 4],
    [3, 0, 1],
    [3, Number.NaN, 1],
    [-4, 5, 1],
  ])("page %s of %s → %s", (page, count, expected) => {
    expect(clampPage(page, count)).toBe(expected);
  });
});

describe("pageForArrival", () => {
  it.each([
    [{ itemId: "deck-b", deckPage: 14 }, "deck-a", 1],
    [{ itemId: "deck-a", deckPage: 14 }, "deck-a", 14],
    [{ itemId: "deck-a", deckPage: 7 }, null, 1],
    [{ itemId: null, deckPage: 3 }, null, 3],
  ])("%o while showing %s → %s", (arriving, showing, page) => {
    expect(pageForArrival(arriving, showing)).toBe(page);
  });
});

describe("coverScale", () => {
  it.each([
    [640, undefined, 2],
    [960, 480, 0.5],
    [0, undefined, 1],
    [-3, 100, 1],
    [Number.NaN, 100, 1],
    [Infinity, 100, 1],
  ])("page width %s at width %s → %s", (pageWidth, width, scale) => {
    expect(coverScale(pageWidth, width)).toBe(scale);
  });
});

describe("parkingMoves", () => {
  it.each([
    [0, 0, 1000, false], // already at the slot's top
    [0, 500, 1000, true],
    [800, 1200, 800, false], // at the end: the last slot's top lies beyond the scroll range
    [600, 1200, 800, true], // the column can still move towards it
    [0, 114, 0, false], // a column that cannot scroll at all
    [300.4, 300, 1000, false], // a fraction of a pixel is no move
  ])("at %s towards %s with max %s → %s", (scrollTop, slotTop, max, moves) => {
    expect(parkingMoves(scrollTop, slotTop, max)).toBe(moves);
  });
});
