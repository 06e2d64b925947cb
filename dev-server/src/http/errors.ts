import type { FastifyReply } from "fastify";
import { VALIDATION_FAILED, type FieldIssue, type Schema } from "@halvex/shared/schemas";

// Every refusal a route makes carries `error`, the sentence a person can be shown.
export function refuse(
  reply: FastifyReply,
  status: number,
  error: string,
  details?: FieldIssue[],
): FastifyReply {
  return reply.code(status).send(details ? { error, details } : { error });
}

/** Reads a body by its schema, or answers 400 with the refused fields and yields null. */
export function readBody<T>(reply: FastifyReply, schema: Schema<T>, body: unknown): T | null {
  const result = schema.parse(body ?? null);
  if (result.ok) return result.value;
  refuse(reply, 400, VALIDATION_FAILED, result.details);
  return null;
}

/** A refusal of one field, shown as the sentence and as that field's reason. */
export function fieldRefusal(
  reply: FastifyReply,
  status: number,
  path: string,
  message: string,
): FastifyReply {
  return refuse(reply, status, message, [{ path, message }]);
}
