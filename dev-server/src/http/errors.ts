import type { FastifyReply } from "fastify";
import { check, type CheckResult, type FieldError, type Rule } from "./validate";

// Every refusal a route makes carries `error`, the sentence a person can be shown.
export function refuse(
  reply: FastifyReply,
  status: number,
  error: string,
  details?: FieldError[],
): FastifyReply {
  return reply.code(status).send(details ? { error, details } : { error });
}

export const VALIDATION_FAILED = "Request body failed validation";

/** Reads a body by its rule, or answers 400 with the refused fields and yields null. */
export function readBody<T>(reply: FastifyReply, rule: Rule<T>, body: unknown): T | null {
  const result: CheckResult<T> = check(rule, body ?? null);
  if (result.ok) return result.value;
  refuse(reply, 400, VALIDATION_FAILED, result.details);
  return null;
}

export function fieldRefusal(
  reply: FastifyReply,
  status: number,
  path: string,
  message: string,
): FastifyReply {
  return refuse(reply, status, message, [{ path, message }]);
}
