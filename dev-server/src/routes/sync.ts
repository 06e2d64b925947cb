import type { FastifyInstance } from "fastify";
import type { ServerContext } from "../http/context";
import { guard } from "../http/guard";

/** The catalogue manifest: the published items a presenter mirrors, and the destroyed ones. */
export function syncRoutes(app: FastifyInstance, ctx: ServerContext) {
  app.get("/api/sync/manifest", { preHandler: guard(ctx, { minRole: "rep" }) }, async () =>
    ctx.catalog.manifest(new Date(ctx.clock())),
  );
}
