import { describe, expect, it } from "vitest";
import { moveTo } from "../../state/state";
import { dropPositionAt, gripKeyTarget, landingIndex, storedTarget } from "./reorder";

describe("drop position", () => {
  // Rows 40 px high from y = 0: middles at 20, 60, 100.
  it.each([
    [0, 0],
    [19, 0],
    [21, 1],
    [99, 2],
    [101, 3],
    [500, 3],
  ])("a pointer at y=%i points at gap %i", (y, gap) => {
    expect(dropPositionAt(y, [20, 60, 100])).toBe(gap);
  });
});

describe("grip keys", () => {
  it.each([
    ["ArrowUp", 0, 5, null],
    ["ArrowUp", 3, 5, 2],
    ["ArrowDown", 4, 5, null],
    ["ArrowDown", 1, 5, 2],
    ["Home", 3, 5, 0],
    ["Home", 0, 5, null],
    ["End", 1, 5, 4],
    ["End", 4, 5, null],
    ["Enter", 1, 5, null],
  ])("%s on row %i of %i lands at %s", (key, index, count, target) => {
    expect(gripKeyTarget(key, index, count)).toBe(target);
  });
});

describe("moves among the rows shown", () => {
  // The stored list keeps entries whose item left the catalogue (lower case here).
  const apply = (stored: string[], itemId: string, target: number) => {
    const shown = stored.filter((id) => id === id.toUpperCase());
    return moveTo(stored, stored.indexOf(itemId), storedTarget(stored, shown, itemId, target));
  };

  it.each([
    { stored: ["A", "x", "B", "C"], id: "A", target: 1, shown: "BAC" },
    { stored: ["A", "x", "B", "C"], id: "C", target: 0, shown: "CAB" },
    { stored: ["A", "x", "B", "C"], id: "B", target: 0, shown: "BAC" },
    { stored: ["A", "B", "x", "y"], id: "A", target: 1, shown: "BA" },
    { stored: ["x", "A", "B"], id: "B", target: 0, shown: "BA" },
    { stored: ["A", "x"], id: "A", target: 0, shown: "A" },
  ])("$id of $stored to $target shows $shown and keeps the hidden entries", (c) => {
    const next = apply(c.stored, c.id, c.target);
    expect(next.filter((id) => id === id.toUpperCase()).join("")).toBe(c.shown);
    const hidden = (list: string[]) => list.filter((id) => id !== id.toUpperCase());
    expect(hidden(next)).toEqual(hidden(c.stored));
  });

  it("lands a drop one gap higher when it lies below where the row started", () => {
    expect(landingIndex(0, 5)).toBe(4);
    expect(landingIndex(4, 0)).toBe(0);
    expect(landingIndex(2, 2)).toBe(2);
    expect(landingIndex(2, 3)).toBe(2);
  });
});
