// What the benchmark runs inside a page: the studio's own hashing and upload, with the page's
// heap sampled while they run.
import { ApiClient, type TokenStore } from "../../src/api/client";
import { Sha256, sha256OfBlob } from "../../src/studio/sha256";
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
  const slice = new Uint8Array(8 * 2 ** 20);
  const start = performance.now();
  const hash = new Sha256();
  for (let i = 0; i < mib / 8; i += 1) hash.update(slice);
  hash.digestHex();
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
  const marks: Record<string, number> = {};
  const heap = sampleHeap();
  const start = performance.now();
  const result = await uploadArtifact(client, {
    itemId,
    versionId,
    file,
    onProgress: (p) => {
      if (!(p.phase in marks)) marks[p.phase] = (performance.now() - start) / 1000;
    },
  });
  const seconds = (performance.now() - start) / 1000;
  return {
    artifactId: result.artifactId,
    seconds,
    sendingFrom: marks.sending ?? null,
    heap: heap.stop(),
  };
}
