import type { FastifyInstance } from "fastify";
import type { ServerContext } from "../http/context";
import { readBody } from "../http/errors";
import { guard } from "../http/guard";
import { suggestRequestSchema } from "@halvex/shared/schemas";
import { suggestRunOfShow } from "../suggest";

/** A suggested run of show for a buyer's context, from what is published now. */
export function suggestRoutes(app: FastifyInstance, ctx: ServerContext) {
  app.post(
    "/api/run-of-shows/suggest",
    { preHandler: guard(ctx, { minRole: "rep" }) },
    async (request, reply) => {
      const body = readBody(reply, suggestRequestSchema, request.body);
      if (!body) return reply;
      return suggestRunOfShow(ctx.catalog.manifestItems(), body.context, {
        maxPerServiceLine: body.maxPerServiceLine,
        uniqueClients: body.uniqueClients,
      });
    },
  );
}
