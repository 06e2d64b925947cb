import { describe, expect, it } from "vitest";
import type { UserRole } from "./domain";
import {
  USER_ROLES,
  compareRoleRank,
  isAdminRole,
  isStudioRole,
  mayActOnRole,
  mayRemoveRole,
  roleWithArticle,
  rolesAssignableBy,
} from "./roles";

describe("roles by rank", () => {
  it.each<[UserRole, UserRole[]]>([
    ["super_admin", ["admin", "operator", "rep"]],
    ["admin", ["operator", "rep"]],
    ["operator", ["rep"]],
    ["rep", []],
  ])("%s may assign %j", (actor, roles) => {
    expect(rolesAssignableBy(actor)).toEqual(roles);
  });

  it("acts only on strictly lower ranks", () => {
    expect(mayActOnRole("admin", "admin")).toBe(false);
    expect(mayActOnRole("admin", "operator")).toBe(true);
    expect(mayActOnRole("operator", "admin")).toBe(false);
  });

  it("removal: super admin removes anyone, admin only lower ranks, others nobody", () => {
    for (const target of USER_ROLES) {
      expect(mayRemoveRole("super_admin", target)).toBe(true);
      expect(mayRemoveRole("operator", target)).toBe(false);
      expect(mayRemoveRole("rep", target)).toBe(false);
    }
    expect(USER_ROLES.filter((t) => mayRemoveRole("admin", t))).toEqual(["operator", "rep"]);
  });

  it.each<[UserRole, boolean]>([
    ["super_admin", true],
    ["admin", true],
    ["operator", false],
    ["rep", false],
  ])("studio and admin controls for %s: %s", (role, expected) => {
    expect(isStudioRole(role)).toBe(expected);
    expect(isAdminRole(role)).toBe(expected);
  });

  it("sorts people highest rank first and names roles with an article", () => {
    expect(["rep", "super_admin", "operator", "admin"].sort(compareRoleRank as never)).toEqual(
      USER_ROLES,
    );
    expect(roleWithArticle("admin", { lowercase: true })).toBe("an admin");
    expect(roleWithArticle("rep", { lowercase: true })).toBe("a rep");
    expect(roleWithArticle("operator")).toBe("an Operator");
    expect(roleWithArticle("super_admin")).toBe("a Super admin");
  });
});
