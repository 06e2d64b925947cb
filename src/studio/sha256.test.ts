import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { openAsBlob } from "node:fs";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { HASH_CHUNK_BYTES, Sha256, sha256OfBlob } from "./sha256";

const sha256OfBlobHere = sha256OfBlob;

const text = (s: string) => new TextEncoder().encode(s);
const reference = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");

/**
 * Stands in for the hash worker: answers each slice after a turn of the event loop, as another
 * thread would, from a copy taken the way a transfer takes it (the page's buffer is detached).
 */
class FakeWorker {
  static made: FakeWorker[] = [];
  static failing = false;
  /** For each slice posted, whether its buffer was in the transfer list. */
  static transferred: boolean[] = [];
  terminated = false;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { preventDefault: () => void }) => void) | null = null;
  onmessageerror: (() => void) | null = null;
  private hash = new Sha256();

  constructor(
    readonly url: URL,
    readonly options: WorkerOptions,
  ) {
    FakeWorker.made.push(this);
  }

  postMessage(message: ArrayBuffer | null, transfer: Transferable[]) {
    if (message) FakeWorker.transferred.push(transfer[0] === message);
    const data = structuredClone(message, { transfer: message ? [message] : [] });
    setTimeout(() => {
      if (this.terminated) return;
      if (FakeWorker.failing) return this.onerror?.({ preventDefault: () => undefined });
      if (data) this.hash.update(new Uint8Array(data));
      const answer = data === null ? this.hash.digestHex() : null;
      if (data === null) this.hash = new Sha256();
      this.onmessage?.({ data: answer });
    });
  }

  terminate() {
    this.terminated = true;
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  FakeWorker.made = [];
  FakeWorker.failing = false;
  FakeWorker.transferred = [];
});

/** The module afresh, with no worker kept from another test, and the stand-in worker in place. */
async function withFakeWorker() {
  vi.stubGlobal("Worker", FakeWorker);
  vi.resetModules();
  return (await import("./sha256")).sha256OfBlob;
}

describe("Sha256", () => {
  it.each([
    ["", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"],
    ["abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],
    [
      "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
      "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
    ],
    [
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
      "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
    ],
  ])("hashes the FIPS 180-4 vector %j", (message, digest) => {
    expect(new Sha256().update(text(message)).digestHex()).toBe(digest);
  });

  it("hashes a million a's fed in uneven pieces", () => {
    const hash = new Sha256();
    const piece = text("a".repeat(1000));
    for (let i = 0; i < 1000; i++) hash.update(piece.subarray(0, 7)).update(piece.subarray(7));
    expect(hash.digestHex()).toBe(
      "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
    );
  });

  it("finalises messages on and around the block boundary like the reference", () => {
    for (const size of [0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128]) {
      const bytes = randomBytes(size);
      expect(new Sha256().update(bytes).digestHex(), `${size} bytes`).toBe(
        createHash("sha256").update(bytes).digest("hex"),
      );
    }
  });
});

describe("sha256OfBlob", () => {
  it("agrees with sha256sum on a file read in slices of 1, 63, 64, 65 bytes and 8 MiB", async () => {
    const dir = mkdtempSync(path.join(tmpdir(), "sha-"));
    try {
      const file = path.join(dir, "master.bin");
      writeFileSync(file, randomBytes(HASH_CHUNK_BYTES + 4099));
      const expected = execFileSync("sha256sum", [file], { encoding: "utf8" }).split(" ")[0];
      const blob = await openAsBlob(file);
      const small = blob.slice(0, 1_031);
      const smallExpected = createHash("sha256")
        .update(new Uint8Array(await small.arrayBuffer()))
        .digest("hex");
      for (const chunkBytes of [1, 63, 64, 65]) {
        expect(await sha256OfBlob(small, { chunkBytes }), `${chunkBytes}`).toBe(smallExpected);
      }
      const seen: number[] = [];
      expect(await sha256OfBlob(blob, { onProgress: (n) => seen.push(n) })).toBe(expected);
      expect(seen).toEqual([0, HASH_CHUNK_BYTES, HASH_CHUNK_BYTES + 4099]);
      expect(await sha256OfBlob(blob, { chunkBytes: 1_000_003 })).toBe(expected);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 60_000);

  it.each(["on the page's thread", "in a worker"])(
    "reads the next slice while hashing the current one %s, never holding more than two",
    async (where) => {
      const sha256OfBlob = where === "in a worker" ? await withFakeWorker() : sha256OfBlobHere;
      const source = new Blob([randomBytes(10)]);
      const events: string[] = [];
      let held = 0;
      let mostHeld = 0;
      const watched = {
        size: source.size,
        slice(start: number, end: number) {
          events.push(`read ${start}`);
          return {
            arrayBuffer: async () => {
              held += 1;
              mostHeld = Math.max(mostHeld, held);
              return source.slice(start, end).arrayBuffer();
            },
          };
        },
      } as unknown as Blob;
      const digest = await sha256OfBlob(watched, {
        chunkBytes: 4,
        onProgress: (n) => {
          if (n > 0) held -= 1;
          events.push(`hashed ${n}`);
        },
      });
      expect(digest).toBe(
        createHash("sha256")
          .update(Buffer.from(await source.arrayBuffer()))
          .digest("hex"),
      );
      expect(events).toEqual([
        "hashed 0",
        "read 0",
        "read 4",
        "hashed 4",
        "read 8",
        "hashed 8",
        "hashed 10",
      ]);
      expect(mostHeld).toBe(2);
    },
  );

  it.each([0, 63, 64, 65, 1023, 1024, 1025, 2048, 2049, 3 * 1024 + 55, 3 * 1024 + 56])(
    "agrees with the reference in 1 KiB slices on a worker for %i bytes",
    async (size) => {
      const hashInWorker = await withFakeWorker();
      const bytes = randomBytes(size);
      expect(await hashInWorker(new Blob([bytes]), { chunkBytes: 1024 })).toBe(reference(bytes));
      expect(FakeWorker.made.map((w) => [w.url.pathname.split("/").pop(), w.options.type])).toEqual(
        [["sha256.worker.ts", "module"]],
      );
      expect(FakeWorker.transferred).toEqual(Array(Math.ceil(size / 1024)).fill(true));
    },
  );

  it("keeps a worker for the next file only when it finished its last one", async () => {
    const hashInWorker = await withFakeWorker();
    const [a, b] = [randomBytes(3000), randomBytes(5000)];
    expect(await hashInWorker(new Blob([a]), { chunkBytes: 1024 })).toBe(reference(a));
    expect(await hashInWorker(new Blob([b]), { chunkBytes: 1024 })).toBe(reference(b));
    expect(FakeWorker.made).toHaveLength(1);

    // A file that cannot be read past its first slice leaves the worker holding half a hash.
    const unreadable = {
      size: 3000,
      slice: (start: number, end: number) => ({
        arrayBuffer: async () => {
          if (start > 0) throw new Error("The file was moved.");
          return new Blob([a]).slice(start, end).arrayBuffer();
        },
      }),
    } as unknown as Blob;
    await expect(hashInWorker(unreadable, { chunkBytes: 1024 })).rejects.toThrow("moved");
    expect(FakeWorker.made[0]?.terminated).toBe(true);
    expect(await hashInWorker(new Blob([b]), { chunkBytes: 1024 })).toBe(reference(b));
    expect(FakeWorker.made).toHaveLength(2);
  });

  it("fails with a sentence when the worker stops, and starts another for the next file", async () => {
    const hashInWorker = await withFakeWorker();
    FakeWorker.failing = true;
    await expect(hashInWorker(new Blob([randomBytes(3000)]), { chunkBytes: 1024 })).rejects.toThrow(
      "The file could not be checked: its hashing stopped before the end.",
    );
    expect(FakeWorker.made[0]?.terminated).toBe(true);
    FakeWorker.failing = false;
    const bytes = randomBytes(100);
    expect(await hashInWorker(new Blob([bytes]))).toBe(reference(bytes));
    expect(FakeWorker.made).toHaveLength(2);
  });

  it("reports 0 and reads nothing for an empty blob", async () => {
    const seen: number[] = [];
    expect(await sha256OfBlob(new Blob([]), { onProgress: (n) => seen.push(n) })).toBe(
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
    );
    expect(seen).toEqual([0]);
  });
});
