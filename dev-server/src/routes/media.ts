import path from "node:path";
import type { FastifyInstance } from "fastify";
import type { ServerContext } from "../http/context";
import { refuse } from "../http/errors";
import { sendFile } from "../http/files";
import { CLIPS_DIR } from "../demo/media-plan";

const CLIP_NAME = /^[a-z0-9][a-z0-9-]*\.webm$/;

/** Public clips that decks link to, as an outside media host would serve them. */
export function mediaRoutes(app: FastifyInstance, ctx: ServerContext) {
  app.get<{ Params: { name: string } }>(`/media/${CLIPS_DIR}/:name`, async (request, reply) => {
    // Only plain names: nothing outside the clips folder can be reached.
    const { name } = request.params;
    if (!CLIP_NAME.test(name)) return refuse(reply, 404, "No such clip.");
    return sendFile(request, reply, path.join(ctx.catalog.clipsDir, name), "video/webm");
  });
}
