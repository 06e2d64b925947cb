import cors from "@fastify/cors";
import Fastify, { type FastifyError, type FastifyInstance } from "fastify";
import { isAllowedOrigin } from "./settings";
import type { ServerContext } from "./http/context";
import { artifactRoutes } from "./routes/artifacts";
import { authRoutes } from "./routes/auth";
import { boardRoutes } from "./routes/board";
import { eventRoutes } from "./routes/events";
import { facetRoutes } from "./routes/facets";
import { mediaRoutes } from "./routes/media";
import { peopleRoutes } from "./routes/people";
import { studioRoutes } from "./routes/studio";
import { suggestRoutes } from "./routes/suggest";
import { syncRoutes } from "./routes/sync";

/** The routes, by area. The studio's areas join this list. */
const AREAS = [
  authRoutes,
  syncRoutes,
  artifactRoutes,
  suggestRoutes,
  facetRoutes,
  eventRoutes,
  mediaRoutes,
  studioRoutes,
  boardRoutes,
  peopleRoutes,
];

export async function buildServer(
  ctx: ServerContext,
  options: { logger?: boolean } = {},
): Promise<FastifyInstance> {
  const app = Fastify({ logger: options.logger ?? false });
  app.decorateRequest("session", null);

  // Pages of the program's own origins may call; any other origin gets no CORS headers, so the
  // browser keeps the answer from it. Requests without an origin (the desktop host) are unaffected.
  await app.register(cors, {
    origin: (origin, callback) => {
      callback(null, origin !== undefined && isAllowedOrigin(origin, ctx.settings.allowedOrigins));
    },
    methods: ["GET", "HEAD", "POST", "PATCH", "PUT", "DELETE"],
    allowedHeaders: ["Authorization", "Content-Type", "Range"],
    exposedHeaders: ["Content-Range", "Content-Length", "Accept-Ranges"],
    maxAge: 600,
  });

  // An address nothing serves answers 404 without an `error`, which tells the client the
  // server does not have that route at all (rather than refusing it).
  app.setNotFoundHandler((request, reply) => {
    void reply.code(404).send({ message: `Nothing is served at ${request.method} ${request.url}` });
  });

  app.setErrorHandler((error: FastifyError, _request, reply) => {
    const status = error.statusCode && error.statusCode >= 400 ? error.statusCode : 500;
    let message = "The server could not handle this request.";
    if (error.code === "FST_ERR_CTP_INVALID_MEDIA_TYPE") message = "Send the body as JSON.";
    else if (error.code?.startsWith("FST_ERR_CTP_") || error.name === "SyntaxError") {
      message = "The request body is not valid JSON.";
    } else if (status < 500) message = error.message;
    // A fault of the server itself is worth seeing in the terminal that runs it.
    if (status >= 500) console.error(error);
    void reply.code(status).send({ error: message });
  });

  for (const area of AREAS) area(app, ctx);
  return app;
}
