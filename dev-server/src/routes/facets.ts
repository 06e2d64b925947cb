import type { FastifyInstance } from "fastify";
import { FACET_SLUG_MAX_LENGTH, slugifyFacetValue } from "@halvex/shared/vocab";
import type { ServerContext } from "../http/context";
import { fieldRefusal, readBody } from "../http/errors";
import { guard } from "../http/guard";
import { facetChangeSchema } from "@halvex/shared/schemas";

/** The values this workspace added to the extendable facets. */
export function facetRoutes(app: FastifyInstance, ctx: ServerContext) {
  app.get("/api/facets", { preHandler: guard(ctx, { minRole: "rep" }) }, async () => ({
    added: {
      sectors: [...ctx.catalog.addedFacets.sectors],
      serviceLines: [...ctx.catalog.addedFacets.serviceLines],
      regions: [...ctx.catalog.addedFacets.regions],
    },
  }));

  app.post(
    "/api/facets",
    { preHandler: guard(ctx, { minRole: "admin" }) },
    async (request, reply) => {
      const body = readBody(reply, facetChangeSchema, request.body);
      if (!body) return reply;
      const value = slugifyFacetValue(body.value);
      if (value === "" || value.length > FACET_SLUG_MAX_LENGTH) {
        return fieldRefusal(
          reply,
          400,
          "value",
          "A facet value is lowercase words joined by dashes",
        );
      }
      const added = ctx.catalog.addFacetValue(body.facet, value);
      return { facet: body.facet, value, added };
    },
  );

  app.delete(
    "/api/facets",
    { preHandler: guard(ctx, { minRole: "admin" }) },
    async (request, reply) => {
      const body = readBody(reply, facetChangeSchema, request.body);
      if (!body) return reply;
      const removed = ctx.catalog.removeFacetValue(body.facet, body.value);
      return { removed, usedBy: ctx.catalog.facetUsage(body.facet, body.value) };
    },
  );
}
