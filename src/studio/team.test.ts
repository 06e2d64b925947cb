import { describe, expect, it } from "vitest";
import type { UserRole } from "@halvex/shared/domain";
import { passwordRefusal } from "@halvex/shared/password";
import { TEAM_RULES } from "../../tests/fixtures/team-rules";
import {
  generatePassword,
  PASSWORD_ALPHABETS,
  randomBelow,
  refusalFor,
  removalRefusalFor,
  validate,
} from "./team";

describe("who the team panel offers controls for", () => {
  // The same table the development server's answers are checked against; operators and reps
  // never reach the panel.
  const studio = TEAM_RULES.filter(
    (rule) => rule.actor === "super_admin" || rule.actor === "admin",
  );
  it.each(studio)("$actor → $target: $action offered=$offered", (rule) => {
    const actor = { id: "me", role: rule.actor };
    const person = { id: "them", role: rule.target };
    const refusal =
      rule.action === "remove" ? removalRefusalFor(actor, person) : refusalFor(actor, person);
    expect(refusal === null).toBe(rule.offered);
  });

  it("says why, in the panel's words", () => {
    const admin = { id: "me", role: "admin" as UserRole };
    const sup = { id: "s", role: "super_admin" as UserRole };
    expect(refusalFor(admin, sup)).toBe("Only a role above super admin can change this account");
    expect(removalRefusalFor(admin, sup)).toBe(
      "You cannot remove the account of a super admin. Only a role above them can.",
    );
    expect(removalRefusalFor(admin, { id: "o", role: "admin" })).toBe(
      "You cannot remove another admin's account. Only a role above them can.",
    );
    expect(refusalFor(admin, admin)).toBe(
      "This is your own account — use the menu beside your name",
    );
    expect(removalRefusalFor(admin, admin)).toBe("This is your own account");
    expect(refusalFor(null, admin)).toBe("Not signed in");
  });
});

describe("the add form's checks", () => {
  it("reports every empty field at once", () => {
    expect(validate({ name: " ", email: "", password: "", role: "rep" })).toEqual({
      name: "A name is required",
      email: "An email is required",
      password: expect.any(String),
    });
  });
  it.each(["a@b", "a b@c.d", "a@@b.c", "@b.c", "a@.c"])("refuses %s as an address", (email) => {
    expect(validate({ name: "Mara", email, password: "", role: "rep" }).email).toBe(
      "That is not a valid email address",
    );
  });
});

describe("generated passwords", () => {
  const { LOWER, UPPER, DIGITS, SYMBOLS } = PASSWORD_ALPHABETS;
  it("always has three groups of five, every class, and nothing easily confused", () => {
    for (let i = 0; i < 500; i += 1) {
      const password = generatePassword();
      expect(password).toMatch(/^[^-]{5}-[^-]{5}-[^-]{5}$/);
      const chars = password.replaceAll("-", "");
      for (const alphabet of [LOWER, UPPER, DIGITS, SYMBOLS]) {
        expect([...chars].some((c) => alphabet.includes(c))).toBe(true);
      }
      expect(chars).not.toMatch(/[0O1lI]/);
      expect([...chars].every((c) => (LOWER + UPPER + DIGITS + SYMBOLS).includes(c))).toBe(true);
    }
    for (let i = 0; i < 20; i += 1) {
      expect(
        passwordRefusal(generatePassword(), { email: "zz@example.com", name: "Zz" }),
      ).toBeNull();
    }
  });

  it("draws without bias: bytes past the last whole multiple are drawn again", () => {
    // 56 fits four times into 256 with 32 left over: 224..255 would favour the first 32 letters.
    const bytes = [255, 230, 224, 57];
    expect(randomBelow(56, () => bytes.shift()!)).toBe(1);
    expect(bytes).toEqual([]);
    const counts = new Array<number>(56).fill(0);
    for (let byte = 0; byte < 224; byte += 1) {
      const value = randomBelow(56, () => byte);
      counts[value] = counts[value]! + 1;
    }
    expect(new Set(counts)).toEqual(new Set([4]));
  });
});
