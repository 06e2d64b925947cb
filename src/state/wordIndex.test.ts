import { describe, expect, it } from "vitest";
import { wordIndex, wordIndexBuilder } from "./wordIndex";

describe("word index", () => {
  it("read in parts of any size, is the index read at once", () => {
    let seed = 3;
    const next = (below: number) => {
      seed = (seed * 1664525 + 1013904223) >>> 0;
      return seed % below;
    };
    const letters = ["a", "b", "é", " ", " ", "\t"];
    const texts = Array.from({ length: 200 }, () =>
      Array.from({ length: next(25) }, () => letters[next(letters.length)]!).join(""),
    );
    const bounds = new Int32Array(texts.length + 1);
    texts.forEach((text, i) => (bounds[i + 1] = bounds[i]! + text.length + 1));
    const text = texts.join("\u0000");
    const whole = wordIndex(text, bounds, texts.length);
    for (const most of [1, 7, 40, 400]) {
      const builder = wordIndexBuilder(text, bounds, texts.length);
      let parts = 1;
      while (!builder.step(1 + next(most))) parts += 1;
      expect(parts).toBeGreaterThan(most === 400 ? 0 : 10);
      expect(builder.index()).toEqual(whole);
    }
  });
});
