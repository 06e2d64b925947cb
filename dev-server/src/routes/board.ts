import type { FastifyInstance } from "fastify";
import type { ServerContext } from "../http/context";
import { guard } from "../http/guard";
import { buildBoard } from "../state/board";

/** The studio's board of what needs attention, read whole. */
export function boardRoutes(app: FastifyInstance, ctx: ServerContext) {
  app.get("/api/publish-board", { preHandler: guard(ctx, { minRole: "admin" }) }, async () =>
    buildBoard({
      revision: ctx.catalog.revision,
      items: ctx.catalog.items,
      uploads: ctx.uploads.list(),
      events: ctx.telemetry.events,
    }),
  );
}
