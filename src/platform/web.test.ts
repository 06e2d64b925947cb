import { IDBFactory } from "fake-indexeddb";
import { createHash } from "node:crypto";
import { describe, expect, it, vi } from "vitest";
import { SECRET_PREFIX, WebPlatform, blobHandle, pressedCombination } from "./web";
import type { DownloadRequest } from "./types";

function memoryStorage(): Storage {
  const values = new Map<string, string>();
  return {
    get length() {
      return values.size;
    },
    clear: () => values.clear(),
    getItem: (key) => values.get(key) ?? null,
    key: (i) => [...values.keys()][i] ?? null,
    removeItem: (key) => void values.delete(key),
    setItem: (key, value) => void values.set(key, String(value)),
  };
}

const files: Record<string, Uint8Array> = {};
const serve = async (url: string) => {
  const bytes = files[url];
  return bytes
    ? new Response(bytes as Uint8Array<ArrayBuffer>)
    : new Response("no", { status: 404, statusText: "Not Found" });
};

function platformWith(indexedDB = new IDBFactory(), storage = memoryStorage()) {
  return { platform: new WebPlatform({ indexedDB, storage, fetch: serve }), indexedDB, storage };
}

const sha = (bytes: Uint8Array) => createHash("sha256").update(bytes).digest("hex");

function requestFor(
  itemId: string,
  versionId: string,
  artifactId: string,
  bytes: Uint8Array,
): DownloadRequest {
  const url = `https://srv/${encodeURIComponent(itemId)}/${encodeURIComponent(artifactId)}`;
  files[url] = bytes;
  files[url + "/thumb"] = new Uint8Array([9, 9]);
  return {
    itemId,
    versionId,
    artifactId,
    url,
    thumbnailUrl: url + "/thumb",
    totalBytes: bytes.length,
    checksumSha256: ` ${sha(bytes).toUpperCase()} `,
    mime: "video/mp4",
    filename: `${artifactId}.mp4`,
  };
}

describe("browser files", () => {
  it("purges exactly one item's blobs and thumbnails, whatever its identifier holds", async () => {
    const { platform } = platformWith();
    const ids = ["a", "ab", "a:b", "a%3Ab", "a%"];
    for (const id of ids) {
      await platform.downloadAndStore(
        requestFor(id, "b", "c", new Uint8Array(100)),
        () => undefined,
      );
    }
    const purge = await platform.purgeItemFiles("a");
    expect(purge).toEqual({ files: 2, bytes: 102, filesLeft: 0 });
    const left = (await platform.listBlobs()).map((b) => b.itemId).sort();
    expect(left).toEqual(["a%", "a%3Ab", "a:b", "ab"]);
    expect(await platform.purgeItemFiles("a:b")).toEqual({ files: 2, bytes: 102, filesLeft: 0 });
    expect((await platform.listBlobs()).map((b) => b.itemId).sort()).toEqual(["a%", "a%3Ab", "ab"]);
    expect(blobHandle("a", "b", "c")).toBe("a:b:c");
  });

  it("verifies, stores and resolves a download, and refuses a corrupt one", async () => {
    const { platform } = platformWith();
    const bytes = new TextEncoder().encode("deck bytes");
    const phases: string[] = [];
    const outcome = await platform.downloadAndStore(requestFor("i", "v", "art", bytes), (p) =>
      phases.push(p.phase),
    );
    expect(phases[0]).toBe("connecting");
    expect(phases.slice(-2)).toEqual(["verifying", "storing"]);
    expect(outcome.blob).toMatchObject({ handle: "i:v:art", sizeBytes: bytes.length });
    expect(outcome.thumbnailHandle).toBe("i:v:art:thumb");
    const url = await platform.resolveUrl(outcome.blob);
    expect(await platform.resolveUrl(outcome.blob)).toBe(url);
    expect(new Uint8Array(await (await fetch(url)).arrayBuffer())).toEqual(bytes);
    const cover = { ...outcome.blob, handle: outcome.thumbnailHandle! };
    const coverUrl = await platform.resolveUrl(cover);
    expect(new Uint8Array(await (await fetch(coverUrl)).arrayBuffer())).toEqual(
      new Uint8Array([9, 9]),
    );
    await platform.deleteBlob(outcome.blob);
    await expect(platform.resolveUrl(cover)).rejects.toThrow(/^No local copy/);
    await expect(platform.resolveUrl(outcome.blob)).rejects.toThrow(
      "No local copy of art.mp4. Download it again.",
    );

    const corrupt = {
      ...requestFor("j", "v", "art", bytes),
      checksumSha256: sha(new Uint8Array(1)),
    };
    await expect(platform.downloadAndStore(corrupt, () => undefined)).rejects.toThrow(
      /^Checksum mismatch\./,
    );
    expect(await platform.listBlobs()).toEqual([]);
    const empty = requestFor("k", "v", "art", new Uint8Array(0));
    expect((await platform.downloadAndStore(empty, () => undefined)).blob.sizeBytes).toBe(0);
  });
});

describe("browser secrets", () => {
  it("never keeps a secret in the clear, and reads it back in another window of the origin", async () => {
    const { platform, indexedDB, storage } = platformWith();
    await platform.secureSet("token.refreshToken", "refresh-secret-123");
    const stored = storage.getItem(SECRET_PREFIX + "token.refreshToken");
    expect(stored).not.toBeNull();
    expect(stored).not.toContain("refresh-secret-123");
    expect(atob(stored!.split(":")[1]!)).not.toContain("refresh-secret-123");
    const otherWindow = new WebPlatform({ indexedDB, storage, fetch: serve });
    expect(await otherWindow.secureGet("token.refreshToken")).toBe("refresh-secret-123");
    await platform.secureDelete("token.refreshToken");
    expect(await otherWindow.secureGet("token.refreshToken")).toBeNull();
    await platform.secureDelete("never-written");
  });

  it("reads a value that is not sealed with this origin's key as none", async () => {
    const storage = memoryStorage();
    storage.setItem(SECRET_PREFIX + "token.accessToken", "plain-text-token");
    const { platform } = platformWith(new IDBFactory(), storage);
    expect(await platform.secureGet("token.accessToken")).toBeNull();
    await platform.secureSet("token.accessToken", "t");
    const sealed = storage.getItem(SECRET_PREFIX + "token.accessToken")!;
    const stranger = platformWith(new IDBFactory(), storage).platform;
    expect(await stranger.secureGet("token.accessToken")).toBeNull();
    expect(sealed).toMatch(/^aesgcm1:/);
  });

  it("lets a delete issued after a write win", async () => {
    const { platform } = platformWith();
    const write = platform.secureSet("token.accessToken", "t");
    const remove = platform.secureDelete("token.accessToken");
    await Promise.all([write, remove]);
    expect(await platform.secureGet("token.accessToken")).toBeNull();
  });
});

describe("browser keys", () => {
  const press = (
    key: string,
    mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {},
  ) =>
    pressedCombination({
      key,
      ctrlKey: false,
      metaKey: false,
      altKey: false,
      shiftKey: false,
      ...mods,
    });
  it.each([
    [press("ArrowRight", { ctrlKey: true }), "CommandOrControl+Right"],
    [press("ArrowRight", { ctrlKey: true, shiftKey: true }), "CommandOrControl+Shift+Right"],
    [press("b", { metaKey: true }), "CommandOrControl+B"],
    [press("Escape"), "Esc"],
    [press("F11"), "F11"],
  ])("%s", (combination, expected) => {
    expect(combination).toBe(expected);
  });
});

describe("openExternal", () => {
  it("hands only web addresses to a new tab", async () => {
    const { platform } = platformWith();
    const opened: string[] = [];
    vi.stubGlobal("window", { open: (url: string) => (opened.push(url), null) });
    try {
      for (const url of ["javascript:alert(1)", "data:text/html,x", "file:///etc/passwd"]) {
        await expect(platform.openExternal(url)).rejects.toThrow(
          "Only web addresses open in a tab.",
        );
      }
      await platform.openExternal("https://www.example.com/case");
      expect(opened).toEqual(["https://www.example.com/case"]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
