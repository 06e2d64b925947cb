import type { Socket } from "node:net";
import type { FastifyInstance, FastifyReply, FastifyRequest } from "fastify";
import type { ServerContext } from "../http/context";
import { readBody, refuse } from "../http/errors";
import { guard } from "../http/guard";
import { suggestRequestSchema } from "@halvex/shared/schemas";
import { suggestRunOfShow } from "../suggest";

/** A suggested run of show for a buyer's context, from what is published now. */
export function suggestRoutes(app: FastifyInstance, ctx: ServerContext) {
  const faults = [...ctx.settings.suggestFaults];
  const hung = new Set<Socket>();
  app.addHook("onClose", async () => {
    for (const socket of hung) socket.destroy();
  });

  // Forced failures come before the access check, as a proxy or a crashed server would answer.
  async function forcedFault(request: FastifyRequest, reply: FastifyReply) {
    const fault = faults.shift();
    if (fault === undefined || fault === "ok") return;
    if (fault === "drop" || fault === "hang") {
      reply.hijack();
      const socket = request.raw.socket;
      if (fault === "drop") socket.destroy();
      else {
        hung.add(socket);
        socket.once("close", () => hung.delete(socket));
      }
      return;
    }
    await refuse(
      reply,
      fault,
      fault === 401 ? "Your session has expired." : "Forced by HALVEX_DEV_SUGGEST_FAULTS.",
    );
  }

  app.post(
    "/api/run-of-shows/suggest",
    { preHandler: [forcedFault, guard(ctx, { minRole: "rep" })] },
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
