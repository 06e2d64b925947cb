// The verdict on one move between items, from the pictures the screen probe saw.
import { describe, expect, it } from "vitest";
import { moveFaults, readPress } from "./screen-probe.mjs";

// A picture at `ms` after the key: the old item, another item, black or white.
const OLD = { hash: "old", black: 0, white: 0 };
const NEW = { hash: "new", black: 0, white: 0 };
const NEXT = { hash: "next", black: 0, white: 0 };
const BLACK = { hash: "black", black: 1000, white: 0 };
const WHITE = { hash: "white", black: 0, white: 1000 };
const at = (ms, picture) => ({ ...picture, ms, mean: [0, 0, 0] });
const faultsOf = (waitMs, ...pictures) =>
  moveFaults(readPress([at(-1, OLD), ...pictures], { end: pictures.at(-1).ms + 1200 }), waitMs);

describe("moveFaults", () => {
  it.each([
    ["straight to the new item", 1500, [at(480, NEW)], []],
    ["a video's frames after its first", 1500, [at(480, NEW), at(520, NEXT)], []],
    // A deck drawn a little after its 300 ms wait ran out shows its loading line on black first.
    ["a deck drawn just after its wait", 300, [at(302, BLACK), at(352, NEW)], []],
    ["a slow video after its wait", 1500, [at(1510, BLACK), at(2777, NEW)], []],
    [
      "black before the wait ran out",
      1500,
      [at(120, BLACK), at(500, NEW)],
      ["black from 120 ms, before the Stage's 1500 ms wait ran out"],
    ],
    ["white", 1500, [at(40, WHITE), at(90, NEW)], ["white for 50 ms"]],
    [
      "the old item back after the new",
      1500,
      [at(200, NEW), at(260, OLD), at(300, NEW)],
      ["the old item came back for 40 ms"],
    ],
    ["only black, then nothing", 300, [at(2777, BLACK)], ["the new item never came"]],
  ])("%s", (_, waitMs, pictures, faults) => {
    expect(faultsOf(waitMs, ...pictures)).toEqual(faults);
  });
});

describe("readPress", () => {
  it("does not take a window over the Stage, changed by the key, for the new item", () => {
    const cockpit = (hash) => ({ hash, black: 0, white: 0 });
    const pictures = [
      at(-1, cockpit("cockpit")),
      at(50, cockpit("cockpit, next row")),
      at(300, NEW),
    ];
    const covered = (p) => p.hash.startsWith("cockpit");
    expect(readPress(pictures, { old: ["old"], covered }).newMs).toBe(300);
    expect(readPress(pictures, { old: ["old"] }).newMs).toBe(50);
  });
});
