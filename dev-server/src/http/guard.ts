import type { FastifyReply, FastifyRequest, preHandlerAsyncHookHandler } from "fastify";
import type { UserRole } from "@halvex/shared/domain";
import { roleRank } from "@halvex/shared/roles";
import type { ServerContext } from "./context";
import { refuse } from "./errors";

export interface AccessRule {
  /** The lowest role that may use the route. */
  minRole: UserRole;
  /** Whether an account still on an administrator's password may use it. */
  allowPendingPassword?: boolean;
}

export const PASSWORD_CHANGE_REQUIRED =
  "Choose your own password before you continue. Until then only the password change is open.";

/** The bearer check and the rank check every authenticated route runs before its body. */
export function guard(ctx: ServerContext, rule: AccessRule): preHandlerAsyncHookHandler {
  return async function accessGuard(request: FastifyRequest, reply: FastifyReply) {
    const outcome = ctx.accounts.authenticate(request.headers.authorization);
    if (!outcome.ok) {
      const message =
        outcome.reason === "missing"
          ? "Sign in to continue."
          : outcome.reason === "expired"
            ? "Your session has expired."
            : "Your session is not valid. Sign in again.";
      await refuse(reply, 401, message);
      return;
    }
    const { account, device } = outcome;
    if (account.mustChangePassword && !rule.allowPendingPassword) {
      await refuse(reply, 403, PASSWORD_CHANGE_REQUIRED);
      return;
    }
    if (roleRank(account.role) < roleRank(rule.minRole)) {
      await refuse(reply, 403, "Your role does not allow this.");
      return;
    }
    request.session = { account, device };
  };
}
