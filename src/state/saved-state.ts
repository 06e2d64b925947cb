// The saved-state document: its form, how it is read back, and the failure of this laptop's own
// storage.
import type { LocalLibraryState } from "@halvex/shared/domain";
import { emptyLocalState } from "@halvex/shared/domain";
import { isRecord } from "@halvex/shared/values";
import type { TelemetrySnapshot } from "../lib/telemetry";
import type { StoredBlob } from "../platform/types";

export const STORAGE_VERSION = 1;

/** The saved-state document. */
export interface PersistedState {
  version: number;
  local: LocalLibraryState;
  blobs: Record<string, StoredBlob>;
  planned?: string[];
  telemetry: TelemetrySnapshot;
}

export interface PersistPartial {
  local?: LocalLibraryState;
  blobs?: Record<string, StoredBlob>;
  planned?: string[];
  telemetry?: TelemetrySnapshot;
}

export interface RestoredDocument {
  local: LocalLibraryState;
  blobs: Record<string, StoredBlob>;
  planned: string[];
  telemetry: TelemetrySnapshot | null;
}

/** A failure of this laptop's own storage, kept apart so it is never mistaken for a refused session. */
export class LocalStoreError extends Error {
  override readonly name = "LocalStoreError";

  constructor(
    readonly operation: "read" | "write",
    readonly reason: string,
  ) {
    super(
      operation === "read"
        ? `Could not read the library saved on this laptop (${reason}).`
        : `Could not save the library on this laptop (${reason}).`,
    );
  }
}

/**
 * Reads the saved-state document. Another version, no version, "null", empty or unreadable text
 * all give an empty library.
 */
export function parseSavedState(text: string | null): RestoredDocument {
  const empty: RestoredDocument = {
    local: emptyLocalState(),
    blobs: {},
    planned: [],
    telemetry: null,
  };
  if (text === null || text === "") return empty;
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    return empty;
  }
  if (!isRecord(doc) || doc.version !== STORAGE_VERSION) return empty;
  const local = isRecord(doc.local)
    ? ({
        ...emptyLocalState(),
        ...doc.local,
        versions: isRecord(doc.local.versions) ? doc.local.versions : {},
        pinned: Array.isArray(doc.local.pinned) ? doc.local.pinned : [],
      } as LocalLibraryState)
    : emptyLocalState();
  const blobs = isRecord(doc.blobs) ? (doc.blobs as Record<string, StoredBlob>) : {};
  const planned = Array.isArray(doc.planned)
    ? doc.planned.filter((id): id is string => typeof id === "string")
    : [];
  let telemetry: TelemetrySnapshot | null = null;
  if (isRecord(doc.telemetry) && Array.isArray(doc.telemetry.pending)) {
    const dropped = doc.telemetry.droppedCount;
    telemetry = {
      pending: doc.telemetry.pending as TelemetrySnapshot["pending"],
      droppedCount: typeof dropped === "number" && Number.isFinite(dropped) ? dropped : 0,
    };
  }
  return { local, blobs, planned, telemetry };
}
