import { Readable } from "node:stream";
import type { FastifyInstance, FastifyRequest } from "fastify";
import { ITEM_STATUSES, type ItemStatus } from "@halvex/shared/domain";
import { uploadMediaType } from "@halvex/shared/file-kind";
import { formatBytes } from "@halvex/shared/format";
import { presentableArtifacts } from "@halvex/shared/manifest";
import {
  VALIDATION_FAILED,
  artifactCommitSchema,
  itemChangeSchema,
  newItemSchema,
  newVersionSchema,
  uploadTicketSchema,
  type FieldIssue,
} from "@halvex/shared/schemas";
import type { ServerContext } from "../http/context";
import { readBody, refuse } from "../http/errors";
import { guard } from "../http/guard";
import type { StoredItem } from "../state/catalog";
import {
  changeItem,
  commitUpload,
  coverUrlOf,
  createItem,
  openVersion,
  purgeItem,
  studioRow,
  type CoverSigner,
} from "../state/studio";

const NO_ITEM = "That item does not exist.";
const UNKNOWN_TYPE =
  "This type of file cannot be uploaded. Upload a video, an image, a PDF, or a PowerPoint or Keynote deck.";
const MAX_TAKE = 200;
const LOST_TO_ANOTHER_COMMIT =
  "Another upload was confirmed in this file's place on the version at the same moment and kept, so this one was not. Upload it again if it is the one to keep.";

function origin(request: FastifyRequest): string {
  return `${request.protocol}://${request.host}`;
}

/** The catalogue as the studio edits it: items, versions, and the announcement and commit of uploads. */
export function studioRoutes(app: FastifyInstance, ctx: ServerContext) {
  const studio = { preHandler: guard(ctx, { minRole: "admin" }) };
  const now = () => new Date(ctx.clock());

  const signer =
    (request: FastifyRequest): CoverSigner =>
    (artifact) =>
      `${origin(request)}${ctx.grants.sign(artifact.id, artifact.filename).path}`;

  function detail(stored: StoredItem, request: FastifyRequest) {
    const version = stored.item.currentVersion;
    return {
      ...stored.item,
      coverUrl: coverUrlOf(stored, signer(request)),
      playableArtifacts: version
        ? presentableArtifacts(stored.item.kind, version.artifacts).length
        : 0,
    };
  }

  app.get<{ Querystring: { take?: string; status?: string } }>(
    "/api/items",
    studio,
    async (request, reply) => {
      const { take = "50", status } = request.query;
      if (!/^\d{1,3}$/.test(take) || Number(take) < 1 || Number(take) > MAX_TAKE) {
        return refuse(reply, 400, `Ask for 1 to ${MAX_TAKE} items at a time.`);
      }
      if (status !== undefined && !(ITEM_STATUSES as readonly string[]).includes(status)) {
        return refuse(reply, 400, `Status must be one of: ${ITEM_STATUSES.join(", ")}`);
      }
      // Without a status the list is the catalogue itself: what was removed is asked for by name.
      const matching = ctx.catalog.items
        .filter((stored) =>
          status === undefined
            ? stored.item.status !== "archived"
            : stored.item.status === (status as ItemStatus),
        )
        .sort((a, b) => b.item.updatedAt.localeCompare(a.item.updatedAt));
      const sign = signer(request);
      return {
        total: matching.length,
        items: matching.slice(0, Number(take)).map((stored) => studioRow(stored, sign)),
      };
    },
  );

  app.post("/api/items", studio, async (request, reply) => {
    const body = readBody(reply, newItemSchema, request.body);
    if (!body) return reply;
    const stored = createItem(ctx.catalog, body, now());
    return reply.code(201).send({ id: stored.item.id, title: stored.item.title });
  });

  app.get<{ Params: { id: string } }>("/api/items/:id", studio, async (request, reply) => {
    const stored = ctx.catalog.item(request.params.id);
    if (!stored) return refuse(reply, 404, NO_ITEM);
    return detail(stored, request);
  });

  app.patch<{ Params: { id: string } }>("/api/items/:id", studio, async (request, reply) => {
    const stored = ctx.catalog.item(request.params.id);
    if (!stored) return refuse(reply, 404, NO_ITEM);
    const body = readBody(reply, itemChangeSchema, request.body);
    if (!body) return reply;
    changeItem(ctx.catalog, stored, body, now());
    return { id: stored.item.id, status: stored.item.status };
  });

  // Archiving and deleting for ever are two paths, never a flag on one.
  app.delete<{ Params: { id: string } }>("/api/items/:id", studio, async (request, reply) => {
    const stored = ctx.catalog.item(request.params.id);
    if (!stored) return refuse(reply, 404, NO_ITEM);
    changeItem(ctx.catalog, stored, { status: "archived" }, now());
    return { archived: true };
  });

  app.delete<{ Params: { id: string } }>("/api/items/:id/purge", studio, async (request, reply) => {
    const stored = ctx.catalog.item(request.params.id);
    if (!stored) return refuse(reply, 404, NO_ITEM);
    const outcome = await purgeItem(ctx.catalog, ctx.uploads, ctx.telemetry, stored, now());
    return { ...outcome, devices: ctx.accounts.activeDeviceCount() };
  });

  app.post<{ Params: { id: string } }>(
    "/api/items/:id/versions",
    studio,
    async (request, reply) => {
      const stored = ctx.catalog.item(request.params.id);
      if (!stored) return refuse(reply, 404, NO_ITEM);
      const body = readBody(reply, newVersionSchema, request.body);
      if (!body) return reply;
      const version = openVersion(ctx.catalog, stored, body.changelog, body.makeCurrent, now());
      return reply.code(201).send({ id: version.id, versionNo: version.versionNo });
    },
  );

  app.post("/api/artifacts/upload", studio, async (request, reply) => {
    const body = readBody(reply, uploadTicketSchema, request.body);
    if (!body) return reply;
    const mime = uploadMediaType(body.filename, body.mime);
    const issues: FieldIssue[] = [];
    if (mime === null) issues.push({ path: "mime", message: UNKNOWN_TYPE });
    if (body.sizeBytes > ctx.settings.maxUploadBytes) {
      issues.push({
        path: "sizeBytes",
        message: `This file is larger than the library takes: files up to ${formatBytes(ctx.settings.maxUploadBytes)} can be uploaded.`,
      });
    }
    if (mime === null || issues.length > 0) return refuse(reply, 400, VALIDATION_FAILED, issues);
    const stored = ctx.catalog.item(body.itemId);
    if (!stored) return refuse(reply, 404, NO_ITEM);
    if (!stored.versions.some((version) => version.id === body.versionId)) {
      return refuse(reply, 404, "That version does not belong to this item.");
    }
    const { upload, path } = ctx.uploads.announce({ ...body, mime });
    return reply.code(201).send({
      artifactId: upload.id,
      storageKey: upload.id,
      uploadUrl: `${origin(request)}${path}`,
    });
  });

  app.post<{ Params: { artifactId: string } }>(
    "/api/artifacts/:artifactId/commit",
    studio,
    async (request, reply) => {
      const { artifactId } = request.params;
      // The identifier travels in the path; the body carries the four readings.
      const raw = request.body;
      const fields = typeof raw === "object" && raw !== null && !Array.isArray(raw) ? raw : {};
      const body = readBody(reply, artifactCommitSchema, { ...fields, artifactId });
      if (!body) return reply;
      const upload = ctx.uploads.get(artifactId);
      if (!upload) return refuse(reply, 404, "That upload is not known.");
      if (upload.status === "committed")
        return refuse(reply, 409, "That upload is already confirmed.");
      if (ctx.uploads.lapsed(upload)) {
        await ctx.uploads.sweep();
        return refuse(
          reply,
          409,
          "This upload's address expired before it was confirmed, so nothing of it is kept. Upload it again.",
        );
      }
      if (upload.stored === null) {
        return refuse(
          reply,
          409,
          "Storage has not received this file, so there is nothing to confirm. Upload it again.",
        );
      }
      const { size, checksum } = upload.stored;
      if (size !== upload.sizeBytes || checksum !== upload.checksumSha256) {
        // A cut or corrupted transfer is never kept: the bytes go and the upload stays failed.
        await ctx.uploads.discard(upload.id);
        return refuse(
          reply,
          409,
          `The file in storage is not the file that was announced (${size} of ${upload.sizeBytes} bytes arrived${size === upload.sizeBytes ? ", with a different checksum" : ""}), so it was not kept. Upload it again.`,
        );
      }
      const stored = ctx.catalog.item(upload.itemId);
      const version = stored?.versions.find((v) => v.id === upload.versionId);
      if (!stored || !version) return refuse(reply, 404, NO_ITEM);
      const committed = await commitUpload(
        ctx.catalog,
        ctx.uploads,
        stored,
        version,
        upload,
        body,
        now(),
      );
      if (!committed) return refuse(reply, 409, LOST_TO_ANOTHER_COMMIT);
      if (committed.filesLeft.length > 0) {
        request.log.warn(
          { files: committed.filesLeft },
          "files replaced by a commit could not be removed from storage",
        );
      }
      return { id: committed.ref.id, status: "committed" };
    },
  );

  // Storage itself: no bearer, the presigned address is the permission, and it admits one PUT.
  app.register(async (scope) => {
    scope.removeAllContentTypeParsers();
    scope.addContentTypeParser("*", (_request, payload, done) => done(null, payload));
    scope.put<{ Params: { id: string }; Querystring: { expires?: string; signature?: string } }>(
      "/storage/:id",
      async (request, reply) => {
        const { id } = request.params;
        const verdict = ctx.uploads.verify(id, request.query.expires, request.query.signature);
        if (verdict === "invalid") return refuse(reply, 403, "This upload address is not valid.");
        if (verdict === "expired") return refuse(reply, 403, "This upload address has expired.");
        if (verdict === "used") return refuse(reply, 403, "This upload address was already used.");
        const upload = ctx.uploads.get(id)!;
        const body = request.body instanceof Readable ? request.body : Readable.from([]);
        const length = Number(request.headers["content-length"]);
        const received = await ctx.uploads.receive(
          upload,
          body,
          Number.isFinite(length) ? length : undefined,
        );
        if (!received.ok) {
          // The rest of the body is not read: the connection closes once the refusal is sent.
          reply.header("connection", "close");
          reply.raw.once("finish", () => request.raw.destroy());
          return refuse(reply, 413, "The file is larger than was announced, so it was not kept.");
        }
        return reply.code(200).send();
      },
    );
  });
}
