import { createHash, createHmac, randomBytes, timingSafeEqual } from "node:crypto";
import { createWriteStream } from "node:fs";
import fs from "node:fs/promises";
import path from "node:path";
import type { Readable } from "node:stream";
import type { ArtifactRole } from "@halvex/shared/domain";

/** An announced upload: what the studio promised to send, and what storage received. */
export interface Upload {
  id: string;
  itemId: string;
  versionId: string;
  role: ArtifactRole;
  filename: string;
  mime: string;
  sizeBytes: number;
  /** Lower case. */
  checksumSha256: string;
  startedAt: string;
  status: "pending" | "uploaded" | "committed" | "failed";
  /** Set once storage holds bytes for it. */
  stored: { size: number; checksum: string } | null;
  /** Whether the presigned address was used (it admits one PUT only). */
  addressUsed: boolean;
  /** Seconds since 1970 when the address stops admitting a PUT. */
  expiresAt: number;
  /** Seconds since 1970 after which bytes never confirmed are removed. */
  keepUntil: number;
  /** True while a PUT is writing the file. */
  receiving: boolean;
  filePath: string;
}

export type PutVerdict = "ok" | "invalid" | "expired" | "used";

/** What a PUT wrote; `tooLarge` when the body ran past the announced size and was stopped there. */
export type Received = { ok: true; size: number; checksum: string } | { ok: false; tooLarge: true };

/**
 * Stands in for object storage: announced uploads, their presigned single-object PUT addresses
 * (signed, expiring, good for one PUT), and the bytes themselves in a folder of their own.
 */
export class UploadStore {
  private readonly key = randomBytes(32);
  private readonly uploads = new Map<string, Upload>();

  constructor(
    readonly dir: string,
    private readonly clock: () => number,
    private readonly ttlSeconds: number,
  ) {}

  static async create(
    clock: () => number,
    ttlSeconds: number,
    parent: string,
  ): Promise<UploadStore> {
    return new UploadStore(
      await fs.mkdtemp(path.join(parent, "halvex-storage-")),
      clock,
      ttlSeconds,
    );
  }

  list(): Upload[] {
    return [...this.uploads.values()];
  }

  get(id: string): Upload | undefined {
    return this.uploads.get(id);
  }

  announce(
    input: Omit<
      Upload,
      | "id"
      | "startedAt"
      | "status"
      | "stored"
      | "addressUsed"
      | "expiresAt"
      | "keepUntil"
      | "receiving"
      | "filePath"
    >,
  ): { upload: Upload; path: string } {
    const id = `art_${randomBytes(12).toString("hex")}`;
    const expiresAt = this.seconds() + this.ttlSeconds;
    const upload: Upload = {
      ...input,
      checksumSha256: input.checksumSha256.toLowerCase(),
      id,
      startedAt: new Date(this.clock()).toISOString(),
      status: "pending",
      stored: null,
      addressUsed: false,
      expiresAt,
      keepUntil: expiresAt,
      receiving: false,
      filePath: path.join(this.dir, `${id}.bin`),
    };
    this.uploads.set(id, upload);
    const signature = this.mac(id, expiresAt);
    return { upload, path: `/storage/${id}?expires=${expiresAt}&signature=${signature}` };
  }

  verify(id: string, expires: string | undefined, signature: string | undefined): PutVerdict {
    if (
      !expires ||
      !/^\d{1,12}$/.test(expires) ||
      !signature ||
      !/^[0-9a-f]{64}$/.test(signature)
    ) {
      return "invalid";
    }
    const expected = Buffer.from(this.mac(id, Number(expires)), "hex");
    if (!timingSafeEqual(expected, Buffer.from(signature, "hex"))) return "invalid";
    const upload = this.uploads.get(id);
    if (!upload || upload.expiresAt !== Number(expires)) return "invalid";
    if (upload.addressUsed) return "used";
    if (this.seconds() >= upload.expiresAt) return "expired";
    return "ok";
  }

  /**
   * Stores a PUT body, hashing as it goes; the address is spent whatever the outcome. Reading stops
   * at the first byte past the announced size (a declared length past it stops it before any), so
   * no sender can make storage read or hold more than was announced.
   */
  async receive(upload: Upload, body: Readable, declaredLength?: number): Promise<Received> {
    upload.addressUsed = true;
    if (declaredLength !== undefined && declaredLength > upload.sizeBytes) {
      upload.status = "failed";
      return { ok: false, tooLarge: true };
    }
    upload.receiving = true;
    const hash = createHash("sha256");
    let size = 0;
    const out = createWriteStream(upload.filePath);
    let tooLarge = false;
    try {
      // Leaving the loop early must not destroy the request: its answer is still to be sent.
      for await (const chunk of body.iterator({
        destroyOnReturn: false,
      }) as AsyncIterable<Buffer>) {
        size += chunk.length;
        if (size > upload.sizeBytes) {
          tooLarge = true;
          break;
        }
        hash.update(chunk);
        if (!out.write(chunk))
          await new Promise<void>((resolve) => out.once("drain", () => resolve()));
      }
      await new Promise<void>((resolve, reject) =>
        out.end((error?: Error | null) => (error ? reject(error) : resolve())),
      );
    } catch (error) {
      out.destroy();
      await fs.rm(upload.filePath, { force: true });
      upload.status = "failed";
      throw error;
    } finally {
      upload.receiving = false;
      // A transfer still running when its address expired gives its commit one lifetime more.
      const now = this.seconds();
      if (now >= upload.expiresAt) upload.keepUntil = now + this.ttlSeconds;
    }
    if (tooLarge) {
      await fs.rm(upload.filePath, { force: true });
      upload.status = "failed";
      return { ok: false, tooLarge: true };
    }
    upload.stored = { size, checksum: hash.digest("hex") };
    upload.status = "uploaded";
    return { ok: true, size, checksum: upload.stored.checksum };
  }

  /** Whether an upload's bytes, if it had any, were removed for want of a commit. */
  lapsed(upload: Upload): boolean {
    return upload.status !== "committed" && !upload.receiving && this.seconds() >= upload.keepUntil;
  }

  /**
   * Removes the bytes of uploads never confirmed once their address has expired. The record stays,
   * so the board still lists the upload as unfinished.
   */
  async sweep(): Promise<void> {
    for (const upload of this.uploads.values()) {
      if (!this.lapsed(upload) || upload.stored === null) continue;
      upload.stored = null;
      upload.status = "pending";
      await fs.rm(upload.filePath, { force: true });
    }
  }

  /** Drops the bytes and the record of an upload. */
  async discard(id: string): Promise<void> {
    const upload = this.uploads.get(id);
    if (!upload) return;
    this.uploads.delete(id);
    await fs.rm(upload.filePath, { force: true });
  }

  forgetItem(itemId: string): Upload[] {
    const gone = this.list().filter((upload) => upload.itemId === itemId);
    for (const upload of gone) this.uploads.delete(upload.id);
    return gone;
  }

  async close(): Promise<void> {
    await fs.rm(this.dir, { recursive: true, force: true });
  }

  private seconds(): number {
    return Math.floor(this.clock() / 1000);
  }

  private mac(id: string, expiresAt: number): string {
    return createHmac("sha256", this.key).update(`${id.length}:${id}|${expiresAt}`).digest("hex");
  }
}
