import { createReadStream } from "node:fs";
import fs from "node:fs/promises";
import { Readable } from "node:stream";
import { setTimeout as sleep } from "node:timers/promises";
import type { FastifyReply, FastifyRequest } from "fastify";
import { refuse } from "./errors";

export type ByteRange = { start: number; end: number };

/**
 * Reads a Range header against a file of `size` bytes: the range to send, "unsatisfiable", or
 * null to send the whole file (no header, a header we do not understand, or several ranges).
 */
export function parseRange(
  header: string | undefined,
  size: number,
): ByteRange | "unsatisfiable" | null {
  if (header === undefined) return null;
  const match = /^\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*$/i.exec(header);
  if (!match) return null;
  const [, first = "", last = ""] = match;
  if (first === "" && last === "") return null;
  if (first === "") {
    const suffix = Number(last);
    if (suffix === 0 || size === 0) return "unsatisfiable";
    return { start: Math.max(0, size - suffix), end: size - 1 };
  }
  const start = Number(first);
  const end = last === "" ? size - 1 : Number(last);
  if (last !== "" && end < start) return null;
  if (start >= size) return "unsatisfiable";
  return { start, end: Math.min(end, size - 1) };
}

// Slices a byte stream and waits after each slice, so the whole goes at about `rate` bytes a second.
async function* paced(source: AsyncIterable<Buffer>, rate: number): AsyncGenerator<Buffer> {
  const slice = Math.max(1, Math.floor(rate / 10));
  for await (const chunk of source) {
    for (let at = 0; at < chunk.length; at += slice) {
      const part = chunk.subarray(at, at + slice);
      yield part;
      await sleep((part.length / rate) * 1000);
    }
  }
}

/**
 * Sends a file with byte-range support (206 for a range, 416 for one past the end); with
 * `bytesPerSecond` above 0 the body is sent at about that pace.
 */
export async function sendFile(
  request: FastifyRequest,
  reply: FastifyReply,
  filePath: string,
  mime: string,
  { bytesPerSecond = 0 }: { bytesPerSecond?: number } = {},
): Promise<FastifyReply> {
  let size: number;
  try {
    const stat = await fs.stat(filePath);
    if (!stat.isFile()) throw new Error("not a file");
    size = stat.size;
  } catch {
    return refuse(reply, 404, "That file is no longer stored.");
  }
  const header = request.headers.range;
  const range = parseRange(Array.isArray(header) ? header[0] : header, size);
  reply.header("Accept-Ranges", "bytes");
  reply.header("Cache-Control", "private, no-store");
  // A browser must take the type as given and never guess one that runs.
  reply.header("X-Content-Type-Options", "nosniff");
  if (range === "unsatisfiable") {
    reply.header("Content-Range", `bytes */${size}`);
    return refuse(reply, 416, "The requested range is past the end of the file.");
  }
  reply.type(mime);
  const status = range === null ? 200 : 206;
  if (range !== null) reply.header("Content-Range", `bytes ${range.start}-${range.end}/${size}`);
  reply.header("Content-Length", range === null ? size : range.end - range.start + 1);
  if (request.method === "HEAD") {
    // Answered by hand: the framework would otherwise put the empty body's length in the header.
    reply.hijack();
    reply.raw.writeHead(status, reply.getHeaders() as Record<string, string | number | string[]>);
    reply.raw.end();
    return reply;
  }
  const stream = range === null ? createReadStream(filePath) : createReadStream(filePath, range);
  if (bytesPerSecond > 0) {
    return reply
      .code(status)
      .send(Readable.from(paced(stream, bytesPerSecond), { objectMode: false }));
  }
  return reply.code(status).send(stream);
}
