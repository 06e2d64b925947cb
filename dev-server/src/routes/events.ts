import type { FastifyInstance } from "fastify";
import type { ServerContext } from "../http/context";
import { readBody } from "../http/errors";
import { guard } from "../http/guard";
import { eventsRequestSchema } from "@halvex/shared/schemas";

/** Telemetry intake: what was shown in meetings. */
export function eventRoutes(app: FastifyInstance, ctx: ServerContext) {
  app.post(
    "/api/events",
    { preHandler: guard(ctx, { minRole: "rep" }) },
    async (request, reply) => {
      const body = readBody(reply, eventsRequestSchema, request.body);
      if (!body) return reply;
      const { account, device } = request.session!;
      const accepted = ctx.telemetry.record(
        body.events.map((event) => ({ ...event, deviceId: device.id, accountId: account.id })),
        new Date(ctx.clock()).toISOString(),
      );
      return { accepted };
    },
  );
}
