// The host writes these records as JSON; a member renamed or moved on either side fails here.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type {
  DownloadOutcome,
  DownloadProgressEvent,
  HostDownloadRequest,
  LocalPurge,
  StageCloseOutcome,
  StageWindowInfo,
  StoredBlob,
} from "./types";

/** The members of T in declared order; the type check refuses a list that misses or invents one. */
function members<T>() {
  return <const L extends readonly (keyof T)[]>(
    list: L & ([Exclude<keyof T, L[number]>] extends [never] ? unknown : never),
  ): readonly string[] => list as readonly string[];
}

const STORED_BLOB = members<StoredBlob>()([
  "itemId",
  "versionId",
  "artifactId",
  "handle",
  "sizeBytes",
  "checksumSha256",
  "mime",
  "filename",
  "verifiedAt",
]);

const DECLARED: Record<string, readonly string[]> = {
  downloadRequest: members<HostDownloadRequest>()([
    "key",
    "itemId",
    "versionId",
    "artifactId",
    "url",
    "thumbnailUrl",
    "totalBytes",
    "checksumSha256",
    "mime",
    "filename",
  ]),
  downloadOutcome: members<DownloadOutcome>()(["blob", "thumbnailHandle"]),
  downloadProgress: members<DownloadProgressEvent>()(["key", "phase", "bytesDone", "totalBytes"]),
  localPurge: members<LocalPurge>()(["files", "bytes", "filesLeft"]),
  stageWindowInfoList: members<StageWindowInfo>()(["label", "url", "visible", "title", "mounted"]),
  stageCloseOutcome: members<StageCloseOutcome>()(["existed", "labels"]),
};

const fixture = JSON.parse(
  readFileSync(new URL("../../tests/fixtures/host-records.json", import.meta.url), "utf8"),
) as Record<string, unknown>;

function keysOf(value: unknown): string[] {
  const record = Array.isArray(value) ? value[0] : value;
  return Object.keys(record as object);
}

describe("host records", () => {
  it.each(Object.entries(DECLARED))("%s has the declared members in order", (name, declared) => {
    expect(keysOf(fixture[name])).toEqual(declared);
  });

  it("every variant of a record in the fixture has the same members", () => {
    expect(keysOf(fixture.downloadRequestWithoutCover)).toEqual(DECLARED.downloadRequest);
    expect(keysOf(fixture.downloadOutcomeWithoutCover)).toEqual(DECLARED.downloadOutcome);
    for (const name of ["downloadOutcome", "downloadOutcomeWithoutCover"]) {
      expect(keysOf((fixture[name] as { blob: unknown }).blob)).toEqual(STORED_BLOB);
    }
    expect((fixture.downloadRequestArray as unknown[]).length).toBe(
      DECLARED.downloadRequest!.length,
    );
  });
});
