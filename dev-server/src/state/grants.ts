import { createHmac, randomBytes, timingSafeEqual } from "node:crypto";

/**
 * Short-lived download addresses. Each names the artifact, its file name and an expiry, signed
 * with a key made when the process starts, so an address cannot be guessed, altered to reach
 * another file, or used after it expires or after a restart.
 */
export class GrantSigner {
  private readonly key = randomBytes(32);

  constructor(
    private readonly clock: () => number,
    private readonly ttlSeconds: number,
  ) {}

  /** The path and query of a grant for the artifact, valid for the configured time. */
  sign(artifactId: string, filename: string): { path: string; expiresAt: number } {
    const expiresAt = Math.floor(this.clock() / 1000) + this.ttlSeconds;
    const signature = this.mac(artifactId, filename, expiresAt);
    const path =
      `/files/${encodeURIComponent(artifactId)}/${encodeURIComponent(filename)}` +
      `?expires=${expiresAt}&signature=${signature}`;
    return { path, expiresAt };
  }

  verify(
    artifactId: string,
    filename: string,
    expires: string | undefined,
    signature: string | undefined,
  ): "ok" | "invalid" | "expired" {
    if (
      !expires ||
      !/^\d{1,12}$/.test(expires) ||
      !signature ||
      !/^[0-9a-f]{64}$/.test(signature)
    ) {
      return "invalid";
    }
    const expected = Buffer.from(this.mac(artifactId, filename, Number(expires)), "hex");
    if (!timingSafeEqual(expected, Buffer.from(signature, "hex"))) return "invalid";
    if (Math.floor(this.clock() / 1000) >= Number(expires)) return "expired";
    return "ok";
  }

  private mac(artifactId: string, filename: string, expiresAt: number): string {
    // Lengths first, so no two different triples can run together into the same text.
    const message = `${artifactId.length}:${artifactId}|${filename.length}:${filename}|${expiresAt}`;
    return createHmac("sha256", this.key).update(message).digest("hex");
  }
}
