// What the benchmark runs inside a page: the studio's own hashing and upload, with the page's
// heap sampled while they run. Built by buildBenchPage (common.ts).
import { ApiClient, type TokenStore } from "../../src/api/client";
import { HASH_CHUNK_BYTES, Sha256, sha256OfBlob } from "../../src/studio/sha256";
import { measureFile } from "../../src/studio/measure";
import { uploadArtifact } from "../../src/studio/upload";

interface Heap {
  usedJSHeapSize: number;
}

function sampleHeap(): { stop: () => { startMiB: number; peakMiB: number } } {
  const read = () =>
    ((performance as unknown as { memory?: Heap }).memory?.usedJSHeapSize ?? 0) / 2 ** 20;
  const startMiB = read();
  let peakMiB = startMiB;
  const timer = setInterval(() => (peakMiB = Math.max(peakMiB, read())), 50);
  return {
    stop: () => {
      clearInterval(timer);
      return { startMiB, peakMiB: Math.max(peakMiB, read()) };
    },
  };
}

function chosenFile(): File {
  const file = document.querySelector<HTMLInputElement>("input[type=file]")?.files?.[0];
  if (!file) throw new Error("no file chosen");
  return file;
}

/** Seconds to hash `mib` MiB already in memory, in the same 8 MiB slices as a file. */
export async function hashMemory(mib: number): Promise<number> {
  const slice = new Uint8Array(HASH_CHUNK_BYTES);
  const start = performance.now();
  const hash = new Sha256();
  for (let i = 0; i < (mib * 2 ** 20) / HASH_CHUNK_BYTES; i += 1) hash.update(slice);
  hash.digestHex();
  return (performance.now() - start) / 1000;
}

/** Seconds to read the chosen file in the hash's slices, one after another, without hashing. */
export async function readChosen(): Promise<number> {
  const file = chosenFile();
  const start = performance.now();
  for (let at = 0; at < file.size; at += HASH_CHUNK_BYTES) {
    await file.slice(at, at + HASH_CHUNK_BYTES).arrayBuffer();
  }
  return (performance.now() - start) / 1000;
}

/** The same hash with each slice read only after the previous one is hashed: the old road. */
export async function hashChosenOneAtATime() {
  const file = chosenFile();
  const start = performance.now();
  const hash = new Sha256();
  for (let at = 0; at < file.size; at += HASH_CHUNK_BYTES) {
    hash.update(new Uint8Array(await file.slice(at, at + HASH_CHUNK_BYTES).arrayBuffer()));
  }
  return { digest: hash.digestHex(), seconds: (performance.now() - start) / 1000 };
}

/** Seconds to probe the chosen file as the upload does, on its own. */
export async function measureChosen(): Promise<number> {
  const start = performance.now();
  await measureFile(chosenFile());
  return (performance.now() - start) / 1000;
}

export async function hashChosen() {
  const file = chosenFile();
  const heap = sampleHeap();
  const start = performance.now();
  // Each slice's bytes are let go after hashing; the sampler runs between slices.
  const digest = await sha256OfBlob(file);
  const seconds = (performance.now() - start) / 1000;
  return { digest, seconds, bytes: file.size, heap: heap.stop() };
}

export async function uploadChosen(
  baseUrl: string,
  accessToken: string,
  itemId: string,
  versionId: string,
) {
  const tokens: TokenStore = {
    read: async (key) => (key === "accessToken" ? accessToken : null),
    write: async () => undefined,
    clear: async () => undefined,
  };
  const client = new ApiClient(baseUrl, tokens);
  const file = chosenFile();
  // The first report opens the reading phase, the second is the hash starting, the last "reading"
  // report is the hash done, the first "sending" one the PUT started.
  const reports: { phase: string; at: number }[] = [];
  const heap = sampleHeap();
  const start = performance.now();
  const result = await uploadArtifact(client, {
    itemId,
    versionId,
    file,
    onProgress: (p) => reports.push({ phase: p.phase, at: (performance.now() - start) / 1000 }),
  });
  const seconds = (performance.now() - start) / 1000;
  const reading = reports.filter((r) => r.phase === "reading");
  return {
    artifactId: result.artifactId,
    seconds,
    hashFrom: reading[1]?.at ?? null,
    hashedAt: reading[reading.length - 1]?.at ?? null,
    sendingFrom: reports.find((r) => r.phase === "sending")?.at ?? null,
    heap: heap.stop(),
  };
}

// Loaded as a module script: the bench's drivers reach these by name.
Object.assign(globalThis, {
  UploadBench: {
    hashMemory,
    readChosen,
    hashChosenOneAtATime,
    measureChosen,
    hashChosen,
    uploadChosen,
  },
});
