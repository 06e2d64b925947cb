// What the benchmark runs inside a page: the studio's own hashing and upload, with the page's
// heap sampled while they run. Built by buildBenchPage (common.ts), which sets its exports as
// `UploadBench`.
import { ApiClient, type TokenStore } from "../../src/api/client";
import { HASH_CHUNK_BYTES, Sha256, sha256OfBlob } from "../../src/studio/sha256";
import { measureFile, measurementsFromMediaMetadata } from "../../src/studio/measure";
import { blobReader, readVideoHeader } from "../../src/studio/container";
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

/**
 * Seconds to PUT the chosen file to `url` in one of the ways a page can hand a body over: "xhr" and
 * "xhr-progress" (with an upload listener) send the file, "fetch" too, "xhr-memory" a Blob of its
 * bytes read into memory first, "xhr-bytes" those bytes themselves (no Blob), "fetch-stream" a
 * stream of its slices.
 */
export async function putChosen(url: string, how: string) {
  const chosen = chosenFile();
  let file: Blob = chosen;
  const bytes = how === "xhr-bytes" ? await chosen.arrayBuffer() : null;
  if (how === "xhr-memory") file = new Blob([await chosen.arrayBuffer()], { type: chosen.type });
  if (how === "xhr-parts") {
    const parts: ArrayBuffer[] = [];
    for (let at = 0; at < chosen.size; at += HASH_CHUNK_BYTES)
      parts.push(await chosen.slice(at, at + HASH_CHUNK_BYTES).arrayBuffer());
    file = new Blob(parts, { type: chosen.type });
  }
  const start = performance.now();
  let events = 0;
  if (how === "fetch-stream") {
    let at = 0;
    const body = new ReadableStream<Uint8Array>({
      async pull(controller) {
        if (at >= chosen.size) return controller.close();
        controller.enqueue(
          new Uint8Array(await chosen.slice(at, at + HASH_CHUNK_BYTES).arrayBuffer()),
        );
        at += HASH_CHUNK_BYTES;
      },
    });
    const response = await fetch(url, {
      method: "PUT",
      headers: { "content-type": chosen.type },
      body,
      duplex: "half",
    } as RequestInit);
    if (!response.ok) throw new Error(`status ${response.status}`);
  } else if (how.startsWith("xhr")) {
    await new Promise<void>((resolve, reject) => {
      const request = new XMLHttpRequest();
      request.open("PUT", url, true);
      request.setRequestHeader("content-type", file.type || "application/octet-stream");
      if (how === "xhr-progress") request.upload.onprogress = () => (events += 1);
      request.onload = () =>
        request.status < 300 ? resolve() : reject(new Error(`status ${request.status}`));
      request.onerror = () => reject(new Error("network"));
      request.send(bytes ?? file);
    });
  } else {
    const response = await fetch(url, {
      method: "PUT",
      headers: { "content-type": file.type || "application/octet-stream" },
      body: file,
    });
    if (!response.ok) throw new Error(`status ${response.status}`);
  }
  return { seconds: (performance.now() - start) / 1000, events };
}

/** The chosen video's reading from its header and from a video element, side by side. */
export async function readingsOfChosen() {
  const file = chosenFile();
  const reading = await readVideoHeader(blobReader(file), file.size);
  const element = await measureFile(file, null, { readVideoHeader: async () => null });
  return { header: reading && measurementsFromMediaMetadata(reading), element };
}
