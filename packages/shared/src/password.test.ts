import { describe, expect, it } from "vitest";
import {
  BLOCKED,
  PASSWORD_BLOCKLIST,
  PASSWORD_RULES,
  REFUSALS,
  containsPersonalDetails,
  isCommonPassword,
  passwordChecks,
  passwordRefusal,
} from "./password";

const GOOD = "Tidal-Orbit-42x";
const COMMON = "That password is one of the first a machine would try. Choose another one.";

function unmet(value: string, owner = {}): string[] {
  return passwordChecks(value, owner)
    .filter((c) => !c.met)
    .map((c) => c.id);
}

describe("passwordChecks", () => {
  it("lists the eight rules in order with their labels", () => {
    const checks = passwordChecks(GOOD);
    expect(checks.map((c) => c.id)).toEqual([...PASSWORD_RULES]);
    expect(checks.map((c) => c.label)).toEqual([
      "At least 12 characters",
      "No more than 200 characters",
      "A lower-case letter",
      "A capital letter",
      "A number",
      "A symbol, such as ! ? # $ or %",
      "Not your name or your email address",
      "Not one of the passwords machines try first",
    ]);
    expect(checks.every((c) => c.met)).toBe(true);
  });

  it("an empty value fails the character rules and meets ceiling, personal and common", () => {
    expect(unmet("")).toEqual(["length", "lower", "upper", "digit", "symbol"]);
  });

  it("counts an emoji as two characters and a space or accented letter as a symbol", () => {
    expect(unmet("Abcdefghi1😀")).toEqual([]);
    expect(unmet("Abcdefghi1é")).toEqual(["length"]);
    expect(unmet("Abcdefghij 1")).toEqual([]);
  });
});

describe("passwordRefusal", () => {
  it.each([
    ["", "A password must be at least 12 characters"],
    [`Aa1!${"x".repeat(197)}`, "A password must be no more than 200 characters"],
    ["ABCDEFGHIJ1!", "A password must include a lower-case letter"],
    ["abcdefghij1!", "A password must include a capital letter"],
    ["Abcdefghijk!", "A password must include a number"],
    ["Abcdefghijk1", "A password must include a symbol, such as ! ? # $ or %"],
    ["P@ssw0rd-Tidal-99", COMMON],
    ["Administrator#2024", COMMON],
    ["PRESENTER-tidal-orbit-9", COMMON],
    [GOOD, null],
  ])("%j → %j", (value, sentence) => {
    expect(passwordRefusal(value)).toBe(sentence);
  });

  it("reports the first rule broken, personal before common", () => {
    expect(passwordRefusal("Password-Jordan1", { name: "Jordan Lee" })).toBe(
      "A password must not be your own name or email address",
    );
    expect(Object.values(REFUSALS).filter((s) => s.endsWith("."))).toEqual([REFUSALS.common]);
  });
});

describe("isCommonPassword", () => {
  it("holds thirty lower-case entries, one of which loses an @ when flattened", () => {
    expect(PASSWORD_BLOCKLIST).toHaveLength(30);
    expect(PASSWORD_BLOCKLIST.every((w) => w === w.toLowerCase())).toBe(true);
    expect(BLOCKED.filter((w, i) => w !== PASSWORD_BLOCKLIST[i])).toHaveLength(1);
  });

  it.each([
    ["P@SSW0RD", true],
    ["p@ssw0rd and then some", true],
    ["AdminTidalOrbit!42", true],
    ["!!!???###", false],
    ["", false],
    ["My-admin-Tidal-42", false],
  ])("%j → %s", (value, expected) => {
    expect(isCommonPassword(value)).toBe(expected);
  });
});

describe("containsPersonalDetails", () => {
  it.each([
    [{ email: "jo@example.com" }, "Xjo-Orbit-42!", false],
    [{ email: "Kim@example.com" }, "Orbit-KIM-42!", true],
    [{ name: "Ada" }, "Ada-Orbit-42!!", false],
    [{ name: "Lena" }, "orbit-LENA-42!", true],
    [{ name: "  Mary-Jane  " }, "Orbit#maryjane42", true],
    [{ name: "Jo Ngu" }, "Tidal-JoNgu-42!", true],
    [{ name: "Jo Ng" }, "Tidal-jong-42!", false],
    [{ email: null, name: null }, "Anything-at-all-1", false],
  ])("%j in %j → %s", (owner, value, expected) => {
    expect(containsPersonalDetails(value, owner)).toBe(expected);
  });
});
