import { describe, expect, it } from "vitest";
import { NO_MEASUREMENTS, hasMeasurements, mergeMeasurements } from "./measurements";

describe("mergeMeasurements", () => {
  it("keeps held readings that a fresh commit did not measure", () => {
    const held = { durationMs: null, width: 1920, height: 1080, pageCount: 12 };
    expect(mergeMeasurements(held, { durationMs: 4000.6, pageCount: 0, width: "x" })).toEqual({
      durationMs: 4001,
      width: 1920,
      height: 1080,
      pageCount: 12,
    });
    expect(mergeMeasurements(held, {})).toEqual(held);
    expect(mergeMeasurements(null, { width: -1, height: Infinity })).toEqual(NO_MEASUREMENTS);
  });

  it("counts dimensions only as a pair", () => {
    expect(hasMeasurements(NO_MEASUREMENTS)).toBe(false);
    expect(hasMeasurements({ ...NO_MEASUREMENTS, width: 10 })).toBe(false);
    expect(hasMeasurements({ ...NO_MEASUREMENTS, width: 10, height: 5 })).toBe(true);
    expect(hasMeasurements({ ...NO_MEASUREMENTS, pageCount: 3 })).toBe(true);
  });
});
