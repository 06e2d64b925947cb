// Every access question is a comparison of ranks, so the front end enables only what the library
// server accepts.
import type { UserRole } from "./domain";

/** Highest first: the order of every role picker. */
export const USER_ROLES: readonly UserRole[] = ["super_admin", "admin", "operator", "rep"];

// Spaced by ten so a role can be put between two later; only the order carries meaning.
export const ROLE_RANK: Readonly<Record<UserRole, number>> = {
  super_admin: 40,
  admin: 30,
  operator: 20,
  rep: 10,
};

export const ROLE_LABELS: Readonly<Record<UserRole, string>> = {
  super_admin: "Super admin",
  admin: "Admin",
  operator: "Operator",
  rep: "Rep",
};

const STUDIO_RANK = ROLE_RANK.admin;

export function roleRank(role: UserRole): number {
  return ROLE_RANK[role];
}

/** The roles strictly below the actor, highest first. */
export function rolesAssignableBy(actor: UserRole): UserRole[] {
  return USER_ROLES.filter((role) => roleRank(role) < roleRank(actor));
}

export function mayActOnRole(actor: UserRole, target: UserRole): boolean {
  return roleRank(actor) > roleRank(target);
}

// A super admin may remove anyone, another super admin included; refusing to remove the last one
// is decided where identifiers are known.
export function mayRemoveRole(actor: UserRole, target: UserRole): boolean {
  if (actor === "super_admin") return true;
  if (actor === "admin") return mayActOnRole(actor, target);
  return false;
}

export function isStudioRole(role: UserRole): boolean {
  return roleRank(role) >= STUDIO_RANK;
}

export function isAdminRole(role: UserRole): boolean {
  return roleRank(role) >= STUDIO_RANK;
}

/** Highest rank first when used to sort people. */
export function compareRoleRank(a: UserRole, b: UserRole): number {
  return roleRank(b) - roleRank(a);
}

/** "an admin", "a rep" (with `lowercase`), "a Super admin". */
export function roleWithArticle(role: UserRole, options: { lowercase?: boolean } = {}): string {
  const label = options.lowercase ? ROLE_LABELS[role].toLowerCase() : ROLE_LABELS[role];
  return `${/^[aeiou]/i.test(label) ? "an" : "a"} ${label}`;
}
