import type { FastifyInstance } from "fastify";
import { servedMediaType } from "@halvex/shared/file-kind";
import { isStudioRole } from "@halvex/shared/roles";
import type { ServerContext } from "../http/context";
import { refuse } from "../http/errors";
import { sendFile } from "../http/files";
import { guard } from "../http/guard";
import type { StoredArtifact } from "../state/catalog";

const NOT_AVAILABLE = "That file is not available.";

/** Download grants and the granted files themselves. */
export function artifactRoutes(app: FastifyInstance, ctx: ServerContext) {
  // Presenters may fetch the files of what is published now; the studio may fetch any stored file.
  function mayFetch(artifact: StoredArtifact, studio: boolean): boolean {
    if (studio) return true;
    const stored = ctx.catalog.item(artifact.itemId);
    return (
      stored !== undefined &&
      stored.item.status === "published" &&
      stored.item.currentVersion?.id === artifact.versionId
    );
  }

  app.get<{ Params: { artifactId: string } }>(
    "/api/artifacts/:artifactId/download",
    { preHandler: guard(ctx, { minRole: "rep" }) },
    async (request, reply) => {
      const artifact = ctx.catalog.artifact(request.params.artifactId);
      const studio = isStudioRole(request.session!.account.role);
      if (!artifact || !mayFetch(artifact, studio)) return refuse(reply, 404, NOT_AVAILABLE);
      const { ref } = artifact;
      const grant = ctx.grants.sign(ref.id, ref.filename);
      return {
        url: `${origin(request.protocol, request.host)}${grant.path}`,
        artifactId: ref.id,
        filename: ref.filename,
        mime: ref.mime,
        sizeBytes: ref.sizeBytes,
        checksumSha256: ref.checksumSha256,
      };
    },
  );

  // No bearer here: the signed address is the permission (the desktop host fetches it directly).
  app.get<{
    Params: { artifactId: string; filename: string };
    Querystring: { expires?: string; signature?: string };
  }>("/files/:artifactId/:filename", async (request, reply) => {
    const { artifactId, filename } = request.params;
    const verdict = ctx.grants.verify(
      artifactId,
      filename,
      request.query.expires,
      request.query.signature,
    );
    if (verdict === "expired") return refuse(reply, 403, "This download link has expired.");
    if (verdict === "invalid") return refuse(reply, 403, "This download link is not valid.");
    const artifact = ctx.catalog.artifact(artifactId);
    if (!artifact || artifact.ref.filename !== filename) return refuse(reply, 404, NOT_AVAILABLE);
    const range = request.headers.range;
    if (ctx.settings.logRanges && range !== undefined) {
      console.log(`range ${artifactId} ${Array.isArray(range) ? range.join(",") : range}`);
    }
    return sendFile(request, reply, artifact.filePath, servedMediaType(artifact.ref.mime), {
      bytesPerSecond: ctx.settings.throttleBytesPerSecond,
    });
  });
}

function origin(protocol: string, host: string): string {
  return `${protocol}://${host}`;
}
