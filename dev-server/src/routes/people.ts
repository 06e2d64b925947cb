import type { FastifyInstance } from "fastify";
import { containsPersonalDetails, REFUSALS } from "@halvex/shared/password";
import { addPersonSchema, boolean, object, passwordResetSchema } from "@halvex/shared/schemas";
import type { ServerContext } from "../http/context";
import { fieldRefusal, readBody, refuse } from "../http/errors";
import { guard } from "../http/guard";
import type { Account } from "../state/accounts";
import { inviteRefusal, peopleRefusal, type PeopleAction } from "../state/people";

const NO_ACCOUNT = "That account does not exist.";
const activeSchema = object({ active: boolean() });

function person(account: Account) {
  return {
    id: account.id,
    email: account.email,
    name: account.name,
    role: account.role,
    active: account.active,
    createdAt: account.createdAt,
    lastLoginAt: account.lastLoginAt,
    mustChangePassword: account.mustChangePassword,
  };
}

/**
 * The team: who can sign in. Every rule of who may act on whom is checked here, whatever the
 * client offered. Bodies of these routes carry passwords and are never logged.
 */
export function peopleRoutes(app: FastifyInstance, ctx: ServerContext) {
  const admin = { preHandler: guard(ctx, { minRole: "admin" }) };

  function otherSuperAdmins(target: Account): number {
    return ctx.accounts
      .list()
      .filter((a) => a.role === "super_admin" && a.active && a.id !== target.id).length;
  }

  /** The target of a person route, or a refusal already sent. */
  function targetFor(
    request: { params: { id: string }; session: { account: Account } | null },
    reply: Parameters<typeof refuse>[0],
    action: PeopleAction,
  ): Account | null {
    const target = ctx.accounts.byId(request.params.id);
    if (!target) {
      refuse(reply, 404, NO_ACCOUNT);
      return null;
    }
    const refusal = peopleRefusal(
      request.session!.account,
      target,
      action,
      otherSuperAdmins(target),
    );
    if (refusal !== null) {
      refuse(reply, 403, refusal);
      return null;
    }
    return target;
  }

  app.get("/api/reps", admin, async () => ({ users: ctx.accounts.list().map(person) }));

  app.post("/api/reps", admin, async (request, reply) => {
    const body = readBody(reply, addPersonSchema, request.body);
    if (!body) return reply;
    const refusal = inviteRefusal(request.session!.account.role, body.role);
    if (refusal !== null) return fieldRefusal(reply, 403, "role", refusal);
    if (ctx.accounts.byEmail(body.email)) {
      return fieldRefusal(reply, 409, "email", "Somebody already signs in with that email");
    }
    const account = await ctx.accounts.add({
      name: body.name.trim(),
      email: body.email.trim(),
      role: body.role,
      password: body.password,
    });
    return reply.code(201).send({ id: account.id });
  });

  app.patch<{ Params: { id: string } }>("/api/reps/:id", admin, async (request, reply) => {
    const body = readBody(reply, activeSchema, request.body);
    if (!body) return reply;
    const target = targetFor(request, reply, body.active ? "enable" : "disable");
    if (!target) return reply;
    ctx.accounts.setActive(target, body.active);
    return { id: target.id, active: target.active };
  });

  app.delete<{ Params: { id: string } }>("/api/reps/:id", admin, async (request, reply) => {
    const target = targetFor(request, reply, "remove");
    if (!target) return reply;
    const devicesRemoved = ctx.accounts.remove(target);
    return { id: target.id, name: target.name, email: target.email, devicesRemoved };
  });

  app.post<{ Params: { id: string } }>("/api/reps/:id/password", admin, async (request, reply) => {
    const target = targetFor(request, reply, "reset");
    if (!target) return reply;
    const body = readBody(reply, passwordResetSchema, request.body);
    if (!body) return reply;
    if (containsPersonalDetails(body.password, { email: target.email, name: target.name })) {
      return fieldRefusal(reply, 400, "password", REFUSALS.personal);
    }
    const devicesSignedOut = await ctx.accounts.resetPassword(target, body.password);
    return { id: target.id, devicesSignedOut };
  });
}
