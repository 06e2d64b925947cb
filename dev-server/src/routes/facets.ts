import type { FastifyInstance } from "fastify";
import { FACET_SLUG_MAX_LENGTH, humanize, slugifyFacetValue } from "@halvex/shared/vocab";
import type { ServerContext } from "../http/context";
import { fieldRefusal, readBody, refuse } from "../http/errors";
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
      const usedBy = ctx.catalog.facetUsage(body.facet, body.value);
      // A workspace value stays while items carry it; built-in values are never removed (the
      // answer says so with `removed` false).
      if (usedBy > 0 && ctx.catalog.addedFacets[body.facet].includes(body.value)) {
        return refuse(reply, 409, stillInUse(body.value, usedBy));
      }
      const removed = ctx.catalog.removeFacetValue(body.facet, body.value);
      return { removed, usedBy };
    },
  );
}

function stillInUse(value: string, count: number): string {
  return count === 1
    ? `“${humanize(value)}” is still on 1 item. Take it off that item first, then remove it.`
    : `“${humanize(value)}” is still on ${count} items. Take it off those items first, then remove it.`;
}
