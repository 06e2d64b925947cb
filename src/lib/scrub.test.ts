import { describe, expect, it } from "vitest";
import { formatClock, progressPercent } from "./scrub";

describe("formatClock", () => {
  it.each([
    [Number.NaN, "0:00"],
    [Infinity, "0:00"],
    [-5, "0:00"],
    [0, "0:00"],
    [0.99, "0:00"],
    [59.999, "0:59"],
    [61.9, "1:01"],
    [92, "1:32"],
    [3599.9, "59:59"],
    [3600, "1:00:00"],
    [3723, "1:02:03"],
    [36_000 + 61, "10:01:01"],
  ])("%s s → %s", (seconds, text) => {
    expect(formatClock(seconds)).toBe(text);
  });
});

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
