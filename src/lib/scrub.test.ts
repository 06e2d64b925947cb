import { describe, expect, it } from "vitest";
import { progressPercent } from "./scrub";

describe("progressPercent", () => {
  it.each([
    [30, 120, 25],
    [0, 120, 0],
    [200, 120, 100],
    [-3, 120, 0],
    [10, 0, 0],
    [10, Number.NaN, 0],
    [Number.NaN, 10, 0],
    [10, Infinity, 0],
  ])("%s of %s → %s", (current, duration, percent) => {
    expect(progressPercent(current, duration)).toBe(percent);
  });
});
