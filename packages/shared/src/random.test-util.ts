// A small seeded generator for property tests: the same seed gives the same cases, so a failure
// names the seed and case that reproduce it. PROPERTY_SEED and PROPERTY_RUNS override the defaults.
import { messageOf } from "./values";

export const PROPERTY_SEED = Number(process.env.PROPERTY_SEED ?? 20_261_213);
export const PROPERTY_RUNS = Number(process.env.PROPERTY_RUNS ?? 2000);

export class Random {
  private state: number;

  constructor(seed: number) {
    this.state = seed >>> 0;
  }

  /** A float in [0, 1) (mulberry32). */
  next(): number {
    this.state = (this.state + 0x6d2b79f5) >>> 0;
    let t = this.state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4_294_967_296;
  }

  int(min: number, max: number): number {
    return min + Math.floor(this.next() * (max - min + 1));
  }

  chance(p: number): boolean {
    return this.next() < p;
  }

  pick<T>(list: readonly T[]): T {
    return list[this.int(0, list.length - 1)]!;
  }

  /** Text drawn from ASCII, punctuation, spaces and characters that change under lower-casing. */
  text(maxLength = 24): string {
    const pieces = [
      "a",
      "z",
      "Q",
      "7",
      "0",
      "-",
      "_",
      " ",
      "\t",
      "/",
      ":",
      "%",
      ".",
      "é",
      "ß",
      "İ",
      "\u212a",
      "\u0130",
      "ﬁ",
      "😀",
      "\ud800",
      "\u0000",
      "\u00a0",
      "Ω",
      "--",
      "  ",
    ];
    let out = "";
    const length = this.int(0, maxLength);
    for (let i = 0; i < length; i += 1) out += this.pick(pieces);
    return out;
  }

  /** Any JSON value, nested up to `depth`. */
  json(depth = 2): unknown {
    switch (this.int(0, depth > 0 ? 8 : 5)) {
      case 0:
        return null;
      case 1:
        return this.chance(0.5);
      case 2:
        return this.pick([0, -1, 1.5, 2 ** 53, -0, 1e308, 42]);
      case 3:
        return this.text();
      case 4:
        return "";
      case 5:
        return this.pick(["ready", "absent", "video", "published", "proxy", "1"]);
      case 6:
      case 7:
        return Array.from({ length: this.int(0, 3) }, () => this.json(depth - 1));
      default: {
        const out: Record<string, unknown> = {};
        for (let i = this.int(0, 3); i > 0; i -= 1) out[this.text(6)] = this.json(depth - 1);
        return out;
      }
    }
  }

  /**
   * A copy of `value` with a few members replaced, removed or added at random places, the way a
   * damaged or hand-edited record looks.
   */
  mutate(value: unknown, mutations = this.int(1, 3)): unknown {
    let out = structuredClone(value);
    for (let i = 0; i < mutations; i += 1) out = this.mutateOnce(out);
    return out;
  }

  private mutateOnce(value: unknown): unknown {
    if (value === null || typeof value !== "object" || this.chance(0.15)) return this.json();
    const container = value as Record<string, unknown>;
    const keys = Object.keys(container);
    if (keys.length === 0 || this.chance(0.1)) {
      if (Array.isArray(container)) container.push(this.json());
      else container[this.text(6)] = this.json();
      return container;
    }
    const key = this.pick(keys);
    if (this.chance(0.15) && !Array.isArray(container)) delete container[key];
    else container[key] = this.mutateOnce(container[key]);
    return container;
  }
}

/** Runs `check` for `runs` cases, each with its own generator; a failure names its case. */
export function forAll(name: string, check: (random: Random, run: number) => void): number {
  for (let run = 0; run < PROPERTY_RUNS; run += 1) {
    const seed = (PROPERTY_SEED + run * 7919) >>> 0;
    try {
      check(new Random(seed), run);
    } catch (failure) {
      const reason = messageOf(failure);
      throw new Error(`${name}: case ${run} (seed ${seed}) failed: ${reason}`, { cause: failure });
    }
  }
  return PROPERTY_RUNS;
}
