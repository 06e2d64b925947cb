import type { FastifyInstance } from "fastify";
import { containsPersonalDetails, REFUSALS } from "@halvex/shared/password";
import type { ServerContext } from "../http/context";
import { fieldRefusal, readBody, refuse } from "../http/errors";
import { guard } from "../http/guard";
import {
  loginRequestSchema,
  passwordChangeSchema,
  refreshRequestSchema,
} from "@halvex/shared/schemas";
import { wireUser } from "../state/accounts";

const SESSION_EXPIRED = "Session expired. Sign in again.";
const DEVICE_SIGNED_OUT = "This device was signed out. Sign in again.";
const ACCOUNT_DISABLED = "This account has been disabled. Ask an administrator to restore access.";

/** Sign-in, token refresh and the own password change. */
export function authRoutes(app: FastifyInstance, ctx: ServerContext) {
  app.post("/api/auth/login", async (request, reply) => {
    const body = readBody(reply, loginRequestSchema, request.body);
    if (!body) return reply;
    const outcome = await ctx.accounts.signIn({
      email: body.email,
      password: body.password,
      deviceName: body.deviceName,
      platform: body.platform,
      appVersion: body.appVersion ?? null,
    });
    if (!outcome.ok) {
      return outcome.reason === "disabled"
        ? refuse(reply, 403, ACCOUNT_DISABLED)
        : refuse(reply, 401, "That email and password do not match an account.");
    }
    return {
      accessToken: outcome.accessToken,
      accessTokenExpiresIn: ctx.accounts.accessTtlSeconds,
      refreshToken: outcome.refreshToken,
      device: {
        id: outcome.device.id,
        name: outcome.device.name,
        platform: outcome.device.platform,
      },
      user: wireUser(outcome.account),
    };
  });

  // Also how a device learns at launch who its account is now; a closed account or a signed-out
  // device is refused with 403 and a reason, anything else that is unusable with 401.
  app.post("/api/auth/refresh", async (request, reply) => {
    const body = readBody(reply, refreshRequestSchema, request.body);
    if (!body) return reply;
    const outcome = ctx.accounts.refresh(body.refreshToken);
    if (!outcome.ok) {
      if (outcome.reason === "revoked") return refuse(reply, 403, DEVICE_SIGNED_OUT);
      if (outcome.reason === "disabled") return refuse(reply, 403, ACCOUNT_DISABLED);
      return refuse(reply, 401, SESSION_EXPIRED);
    }
    return {
      accessToken: outcome.accessToken,
      accessTokenExpiresIn: ctx.accounts.accessTtlSeconds,
      user: wireUser(outcome.account),
    };
  });

  app.post(
    "/api/auth/password",
    { preHandler: guard(ctx, { minRole: "rep", allowPendingPassword: true }) },
    async (request, reply) => {
      const body = readBody(reply, passwordChangeSchema, request.body);
      if (!body) return reply;
      const { account, device } = request.session!;
      if (!(await ctx.accounts.passwordMatches(account, body.currentPassword))) {
        return fieldRefusal(reply, 400, "currentPassword", "Your current password is not correct");
      }
      if (containsPersonalDetails(body.newPassword, { email: account.email, name: account.name })) {
        return fieldRefusal(reply, 400, "newPassword", REFUSALS.personal);
      }
      if (body.newPassword === body.currentPassword) {
        return fieldRefusal(
          reply,
          400,
          "newPassword",
          "Choose a new password, not the one you have now",
        );
      }
      const otherDevicesSignedOut = await ctx.accounts.changePassword(
        account,
        body.newPassword,
        device.id,
      );
      return { otherDevicesSignedOut };
    },
  );
}
