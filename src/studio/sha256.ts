// Incremental SHA-256 (FIPS 180-4) over a file read one slice at a time. The web view's own digest
// takes the whole message at once, which for a master of several gigabytes is not an option; this
// holds one block and the schedule, whatever the file's size.

export const BLOCK_BYTES = 64;
export const HASH_CHUNK_BYTES = 8 * 1024 * 1024;
const COMPRESS_PIECE_BYTES = 1024 * BLOCK_BYTES;

const K = new Int32Array([
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
  0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
  0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
  0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
  0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
]);

const INITIAL = [
  0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
];

export class Sha256 {
  private readonly state = new Int32Array(INITIAL);
  private readonly schedule = new Int32Array(64);
  private readonly tail = new Uint8Array(BLOCK_BYTES);
  private tailLength = 0;
  private totalBytes = 0;

  /** Feeds bytes; the digest is the same however the message is split across calls. */
  update(bytes: Uint8Array): this {
    let at = 0;
    const length = bytes.length;
    this.totalBytes += length;
    if (this.tailLength > 0) {
      const take = Math.min(BLOCK_BYTES - this.tailLength, length);
      this.tail.set(bytes.subarray(0, take), this.tailLength);
      this.tailLength += take;
      at = take;
      if (this.tailLength < BLOCK_BYTES) return this;
      compressBlocks(this.state, this.schedule, this.tail, 0, BLOCK_BYTES);
      this.tailLength = 0;
    }
    const wholeEnd = length - ((length - at) % BLOCK_BYTES);
    // In pieces: V8 optimises a function called often much sooner than one that runs long, and
    // with one call per slice a fresh worker ran its first 50 MiB or so four times slower.
    for (let end = at; at < wholeEnd; at = end) {
      end = Math.min(at + COMPRESS_PIECE_BYTES, wholeEnd);
      compressBlocks(this.state, this.schedule, bytes, at, end);
    }
    if (at < length) {
      this.tail.set(bytes.subarray(at), 0);
      this.tailLength = length - at;
    }
    return this;
  }

  /** Finalises and answers 64 lower-case hex digits; the last call on an instance. */
  digestHex(): string {
    const bytes = this.totalBytes;
    const padLength = ((this.tailLength < 56 ? 56 : 120) - this.tailLength) | 0;
    const pad = new Uint8Array(padLength + 8);
    pad[0] = 0x80;
    const high = Math.floor(bytes / 0x20000000);
    const low = (bytes * 8) >>> 0;
    const view = new DataView(pad.buffer);
    view.setUint32(padLength, high);
    view.setUint32(padLength + 4, low);
    this.update(pad);
    let hex = "";
    for (const word of this.state) hex += (word >>> 0).toString(16).padStart(8, "0");
    return hex;
  }
}

/**
 * Compresses the whole blocks of `m` from `from` to `to` into `state`. The state stays in locals
 * across blocks: one call per thousand blocks, not one per block, is what lets the engines'
 * optimising compilers keep the rounds in registers. Each round takes its word as it makes it
 * (loaded from the block in the first 16, expanded from the schedule after), which JavaScriptCore
 * runs about a fifth faster than a separate pass over the schedule. The rounds stay loops: fully
 * unrolled, the function is so large that JavaScriptCore ran it unoptimised for seconds, many times
 * slower.
 */
function compressBlocks(state: Int32Array, w: Int32Array, m: Uint8Array, from: number, to: number) {
  let h0 = state[0]!;
  let h1 = state[1]!;
  let h2 = state[2]!;
  let h3 = state[3]!;
  let h4 = state[4]!;
  let h5 = state[5]!;
  let h6 = state[6]!;
  let h7 = state[7]!;
  for (let p = from; p < to; p += BLOCK_BYTES) {
    let a = h0;
    let b = h1;
    let c = h2;
    let d = h3;
    let e = h4;
    let f = h5;
    let g = h6;
    let h = h7;
    for (let i = 0, q = p; i < 16; i++, q += 4) {
      const word = (m[q]! << 24) | (m[q + 1]! << 16) | (m[q + 2]! << 8) | m[q + 3]!;
      w[i] = word;
      const S1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
      // ch and maj in their forms with one operation fewer.
      const ch = g ^ (e & (f ^ g));
      const t1 = (h + S1 + ch + K[i]! + word) | 0;
      const S0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
      const maj = (a & b) | (c & (a | b));
      const t2 = (S0 + maj) | 0;
      h = g;
      g = f;
      f = e;
      e = (d + t1) | 0;
      d = c;
      c = b;
      b = a;
      a = (t1 + t2) | 0;
    }
    for (let i = 16; i < 64; i++) {
      const x = w[i - 15]!;
      const y = w[i - 2]!;
      const s0 = ((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3);
      const s1 = ((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10);
      const word = (w[i - 16]! + s0 + w[i - 7]! + s1) | 0;
      w[i] = word;
      const S1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
      const ch = g ^ (e & (f ^ g));
      const t1 = (h + S1 + ch + K[i]! + word) | 0;
      const S0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
      const maj = (a & b) | (c & (a | b));
      const t2 = (S0 + maj) | 0;
      h = g;
      g = f;
      f = e;
      e = (d + t1) | 0;
      d = c;
      c = b;
      b = a;
      a = (t1 + t2) | 0;
    }
    h0 = (h0 + a) | 0;
    h1 = (h1 + b) | 0;
    h2 = (h2 + c) | 0;
    h3 = (h3 + d) | 0;
    h4 = (h4 + e) | 0;
    h5 = (h5 + f) | 0;
    h6 = (h6 + g) | 0;
    h7 = (h7 + h) | 0;
  }
  state[0] = h0;
  state[1] = h1;
  state[2] = h2;
  state[3] = h3;
  state[4] = h4;
  state[5] = h5;
  state[6] = h6;
  state[7] = h7;
}

export interface HashOptions {
  chunkBytes?: number;
  /** Bytes hashed so far: 0 first, then after each slice. */
  onProgress?: (hashed: number) => void;
}

/** Where the slices are hashed: off the page's thread when the engine has workers. */
interface SliceHasher {
  /** Takes the slice over (its buffer may be handed to another thread) and hashes it. */
  update(slice: ArrayBuffer): Promise<void>;
  digestHex(): Promise<string>;
  close(): void;
}

function hasherOnThisThread(): SliceHasher {
  const hash = new Sha256();
  return {
    update: async (slice) => void hash.update(new Uint8Array(slice)),
    digestHex: async () => hash.digestHex(),
    close: () => undefined,
  };
}

const STOPPED = "The file could not be checked: its hashing stopped before the end.";

/** A worker that finished its last hash cleanly, kept for the next: starting one takes a while. */
let idleWorker: Worker | null = null;

/**
 * A worker of the app's own origin that holds the hash. Both engines do much of a slice's read on
 * the thread that asked for it (Chromium about ten seconds of that thread's time per gigabyte), so
 * hashing on the same thread held up the read of the next slice; with the hash in the worker the
 * two overlap. Each slice's buffer is transferred, never copied.
 */
function hasherInWorker(): SliceHasher {
  const worker =
    idleWorker ?? new Worker(new URL("./sha256.worker.ts", import.meta.url), { type: "module" });
  idleWorker = null;
  let waiting: { resolve: (answer: unknown) => void; reject: (error: Error) => void } | null = null;
  let failed: Error | null = null;
  let digested = false;
  const fail = () => {
    failed ??= new Error(STOPPED);
    waiting?.reject(failed);
    waiting = null;
  };
  worker.onmessage = (event: MessageEvent) => {
    const answer = waiting;
    waiting = null;
    answer?.resolve(event.data);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    fail();
  };
  worker.onmessageerror = fail;
  const ask = (message: ArrayBuffer | null) =>
    new Promise<unknown>((resolve, reject) => {
      if (failed) return reject(failed);
      waiting = { resolve, reject };
      worker.postMessage(message, message ? [message] : []);
    });
  return {
    update: async (slice) => void (await ask(slice)),
    digestHex: async () => {
      const hex = String(await ask(null));
      digested = true;
      return hex;
    },
    close: () => {
      // One left mid-file still holds that file's state.
      if (digested && !failed && idleWorker === null) idleWorker = worker;
      else worker.terminate();
    },
  };
}

/**
 * The lower-case hex digest of a file, read one slice at a time. The next slice is read while the
 * current one is hashed, so reading and hashing overlap and at most two slices are held.
 */
export async function sha256OfBlob(blob: Blob, options: HashOptions = {}): Promise<string> {
  const chunk = options.chunkBytes ?? HASH_CHUNK_BYTES;
  const size = blob.size;
  const read = (from: number) => {
    const bytes = blob.slice(from, Math.min(from + chunk, size)).arrayBuffer();
    // A read that fails while the slice before it is hashed is met when its turn comes.
    bytes.catch(() => undefined);
    return bytes;
  };
  const hash = typeof Worker === "undefined" ? hasherOnThisThread() : hasherInWorker();
  try {
    let hashed = 0;
    options.onProgress?.(0);
    let next = size > 0 ? read(0) : null;
    while (next) {
      const slice = await next;
      const end = Math.min(hashed + chunk, size);
      next = end < size ? read(end) : null;
      await hash.update(slice);
      hashed = end;
      options.onProgress?.(hashed);
    }
    return await hash.digestHex();
  } finally {
    hash.close();
  }
}
