import { describe, expect, it } from "vitest";
import {
  formatBytes,
  formatClock,
  formatDurationMs,
  formatMediaClock,
  formatRelative,
} from "./format";

describe("formatBytes", () => {
  it.each([
    [0, undefined, "0 B"],
    [-5, undefined, "0 B"],
    [Number.NaN, undefined, "0 B"],
    [Infinity, undefined, "0 B"],
    [1, undefined, "1 B"],
    [1023, undefined, "1023 B"],
    [1024, undefined, "1.0 KB"],
    [1536, undefined, "1.5 KB"],
    [1536, 2, "1.50 KB"],
    [1536, 0, "2 KB"],
    [1_048_575, undefined, "1024.0 KB"],
    [1_048_576, undefined, "1.0 MB"],
    [1024 ** 3, undefined, "1.0 GB"],
    [1024 ** 4, undefined, "1.0 TB"],
    [1024 ** 5, undefined, "1024.0 TB"],
    [1024 + 128, 2, "1.13 KB"],
  ])("%d bytes (decimals %s) → %s", (count, decimals, text) => {
    expect(formatBytes(count, decimals)).toBe(text);
  });

  it("picks the unit exactly at every power of 1024", () => {
    for (let i = 1; i <= 4; i++) {
      expect(formatBytes(1024 ** i)).toBe(`1.0 ${["KB", "MB", "GB", "TB"][i - 1]}`);
      if (i > 1) expect(formatBytes(1024 ** i - 1, 0)).toMatch(/^1024 /);
    }
  });
});

describe("formatDurationMs", () => {
  it.each([
    [0, "0:00"],
    [-1, "0:00"],
    [Number.NaN, "0:00"],
    [499, "0:00"],
    [500, "0:01"],
    [59_500, "1:00"],
    [61_000, "1:01"],
    [3_599_499, "59:59"],
    [3_600_000, "1:00:00"],
    [3_723_000, "1:02:03"],
  ])("%d ms → %s", (ms, text) => {
    expect(formatDurationMs(ms)).toBe(text);
  });
});

describe("formatClock", () => {
  it.each([
    [0, "0:00"],
    [-3, "0:00"],
    [59.5, "1:00"],
    [59.4, "0:59"],
    [3725, "62:05"],
  ])("%d s → %s", (s, text) => {
    expect(formatClock(s)).toBe(text);
  });
});

describe("formatRelative", () => {
  const now = Date.parse("2025-06-15T12:00:00.000Z");
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const MIN = 60_000;

  it.each([
    [null, "never"],
    ["", "never"],
    ["not a time", "unknown"],
    [ago(29_000), "just now"],
    [ago(30_000), "1m ago"],
    [ago(-24 * 60 * MIN), "just now"],
    [ago(59 * MIN), "59m ago"],
    [ago(90 * MIN), "2h ago"],
    [ago((23 * 60 + 30) * MIN), "1d ago"],
    [ago(29 * 24 * 60 * MIN), "29d ago"],
    [ago(45 * 24 * 60 * MIN), "2mo ago"],
    [ago(400 * 24 * 60 * MIN), "1y ago"],
  ])("%j → %s", (time, text) => {
    expect(formatRelative(time, now)).toBe(text);
    expect(formatRelative(time, new Date(now))).toBe(text);
  });
});

describe("formatMediaClock", () => {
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
    expect(formatMediaClock(seconds)).toBe(text);
  });
});
