import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COVERS_EVERY_MS, COVERS_MAX_WAIT_MS, CoverArrivals } from "./coverArrivals";
import type { CoverArrival } from "./state";

describe("CoverArrivals", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sets the covers that arrived together in one batch, the latest address of each key", () => {
    const batches: CoverArrival[][] = [];
    const replaced: string[] = [];
    const arrivals = new CoverArrivals(
      (covers) => batches.push(covers),
      (url) => replaced.push(url),
    );
    for (let i = 0; i < 500; i += 1) arrivals.add(`k${i}`, `blob:${i}`);
    arrivals.add("k7", "blob:7-again");
    expect(arrivals.has("k7")).toBe(true);
    expect(batches).toEqual([]);
    vi.advanceTimersByTime(COVERS_EVERY_MS);
    expect(batches).toHaveLength(1);
    expect(batches[0]).toHaveLength(500);
    expect(batches[0]!.find((c) => c.key === "k7")?.url).toBe("blob:7-again");
    expect(replaced).toEqual(["blob:7"]);
    expect(arrivals.has("k7")).toBe(false);
  });

  it("waits longer after a costly batch, within its bound", () => {
    let now = 0;
    const batches: number[] = [];
    const arrivals = new CoverArrivals(
      (covers) => {
        batches.push(covers.length);
        now += 500; // setting them took half a second
      },
      () => undefined,
      () => now,
    );
    arrivals.add("a", "blob:a");
    arrivals.flush();
    arrivals.add("b", "blob:b");
    vi.advanceTimersByTime(COVERS_MAX_WAIT_MS - 1);
    expect(batches).toEqual([1]);
    vi.advanceTimersByTime(1);
    expect(batches).toEqual([1, 1]);
  });
});
