import type { UserRole } from "@halvex/shared/domain";
import { mayActOnRole, mayRemoveRole, rolesAssignableBy } from "@halvex/shared/roles";

export type PeopleAction = "reset" | "disable" | "enable" | "remove";

export const OWN_ACCOUNT = "This is your own account.";
export const LAST_SUPER_ADMIN = "The last super admin cannot be removed or closed.";

/**
 * Why the actor may not take this action on the target, or null. `otherSuperAdmins` counts the
 * active super admins besides the target.
 */
export function peopleRefusal(
  actor: { id: string; role: UserRole },
  target: { id: string; role: UserRole },
  action: PeopleAction,
  otherSuperAdmins: number,
): string | null {
  if (actor.id === target.id) return OWN_ACCOUNT;
  const allowed =
    action === "remove"
      ? mayRemoveRole(actor.role, target.role)
      : mayActOnRole(actor.role, target.role);
  if (!allowed) return "Your role does not allow changing this account.";
  if (target.role === "super_admin" && action !== "enable" && otherSuperAdmins === 0) {
    return LAST_SUPER_ADMIN;
  }
  return null;
}

/** Why the actor may not create an account of this role, or null. */
export function inviteRefusal(actor: UserRole, role: UserRole): string | null {
  return rolesAssignableBy(actor).includes(role)
    ? null
    : "You can only add people to a role below your own.";
}
