import { describe, expect, it } from "vitest";
import { describeConversion, hiddenRows, nextReveal, visibleRows } from "./board";

describe("revealing long lists", () => {
  it("reveals 12 rows as 10 then 2", () => {
    expect([visibleRows(12, 10), hiddenRows(12, 10), nextReveal(12, 10)]).toEqual([10, 2, 2]);
    expect([visibleRows(12, 12), hiddenRows(12, 12), nextReveal(12, 12)]).toEqual([12, 0, 0]);
  });
  it("reveals 23 rows five at a time, never promising more than remain", () => {
    const offers: number[] = [];
    let revealed = 10;
    while (nextReveal(23, revealed) > 0) {
      offers.push(nextReveal(23, revealed));
      revealed = visibleRows(23, revealed) + nextReveal(23, revealed);
    }
    expect(offers).toEqual([5, 5, 3]);
    expect(visibleRows(23, revealed)).toBe(23);
  });
  it("keeps the revealed count when a list shrinks, showing no more rows than it has", () => {
    expect(visibleRows(4, 20)).toBe(4);
    expect([visibleRows(0, 20), visibleRows(Number.NaN, 5), visibleRows(30, Infinity)]).toEqual([
      0, 0, 10,
    ]);
  });
});

describe("the conversion sentence", () => {
  it.each([
    [
      { kind: "video", sourceFilename: "master.mp4", missing: ["proxy", "thumbnail"] },
      "master.mp4 → the 1080p proxy and the thumbnail",
    ],
    [{ kind: "deck", sourceFilename: null, missing: [] }, "→ the PDF rendition"],
    [{ kind: "model", sourceFilename: null, missing: [] }, "→ what reps cannot play yet"],
    [
      { kind: "video", sourceFilename: "a.mov", missing: ["proxy", "poster", "gif"] },
      "a.mov → the 1080p proxy, the poster and the gif",
    ],
  ])("%j", (entry, sentence) => {
    expect(describeConversion(entry)).toBe(sentence);
  });
});
