import { describe, expect, it } from "vitest";
import { sidewaysScroll } from "./sidewaysWheel";

const row = (scrollLeft: number) => ({ scrollLeft, scrollWidth: 1000, clientWidth: 400 });
const wheel = (deltaY: number, deltaX = 0, deltaMode = 0) => ({ deltaX, deltaY, deltaMode });

describe("sidewaysScroll", () => {
  it.each([
    ["a turn down moves the row on", row(0), wheel(120), 120],
    ["a turn up moves it back", row(300), wheel(-120), 180],
    ["it stops at the row's end", row(550), wheel(120), 600],
    ["it stops at the row's start", row(50), wheel(-120), 0],
    ["a wheel that counts lines moves 16 px a line", row(0), wheel(3, 0, 1), 48],
    ["at the end the page takes the turn", row(600), wheel(120), null],
    ["at the start the page takes a turn up", row(0), wheel(-120), null],
    ["a sideways pad scrolls the row by itself", row(0), wheel(10, 40), null],
    [
      "a row that fits takes nothing",
      { scrollLeft: 0, scrollWidth: 400, clientWidth: 400 },
      wheel(120),
      null,
    ],
  ])("%s", (_name, at, turn, expected) => {
    expect(sidewaysScroll(at, turn)).toBe(expected);
  });
});
