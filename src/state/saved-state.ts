// The saved-state document: its form, how it is read back, and the failure of this laptop's own
// storage.
import {
  DOWNLOAD_STATE_VALUES,
  emptyLocalState,
  type LocalLibraryState,
  type LocalVersionState,
} from "@halvex/shared/domain";
import {
  finite,
  nullable,
  object,
  oneOf,
  optional,
  text,
  type Schema,
} from "@halvex/shared/schemas";
import { isRecord, messageOf } from "@halvex/shared/values";
import type { SavedTelemetry, TelemetrySnapshot } from "../lib/telemetry";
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
  /** The queue as saved; its events are checked when the queue takes them back. */
  telemetry: SavedTelemetry | null;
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

const localVersionSchema: Schema<LocalVersionState> = object({
  versionId: text({ min: 1 }),
  state: oneOf(DOWNLOAD_STATE_VALUES),
  path: optional(text()),
  bytesDone: optional(finite(0)),
  verifiedAt: optional(nullable(text())),
});

// The identifiers and the handle are what every reader of a blob needs; the other members are
// checked when present.
const storedBlobSchema = object({
  itemId: text({ min: 1 }),
  versionId: text(),
  artifactId: text(),
  handle: text({ min: 1 }),
  sizeBytes: optional(finite(0)),
  checksumSha256: optional(text()),
  mime: optional(text()),
  filename: optional(text()),
  verifiedAt: optional(text()),
}) as Schema<StoredBlob>;

/** The entries of a saved map that pass `keep`; anything else is dropped, the rest kept. */
function keptMap<T>(value: unknown, schema: Schema<T>, keep: (key: string, entry: T) => boolean) {
  const out: Record<string, T> = {};
  if (!isRecord(value)) return out;
  for (const [key, entry] of Object.entries(value)) {
    if (key === "__proto__") continue;
    const checked = schema.parse(entry);
    if (checked.ok && keep(key, checked.value)) out[key] = checked.value;
  }
  return out;
}

function texts(value: unknown): string[] {
  return Array.isArray(value)
    ? value.filter((entry): entry is string => typeof entry === "string")
    : [];
}

function readLocal(value: unknown): LocalLibraryState {
  const local = emptyLocalState();
  if (!isRecord(value)) return local;
  const hash = value.catalogContentHash;
  const revision = value.catalogRevision;
  const syncedAt = value.lastSyncAt;
  return {
    catalogContentHash: typeof hash === "string" ? hash : local.catalogContentHash,
    catalogRevision:
      typeof revision === "number" && Number.isFinite(revision) ? revision : local.catalogRevision,
    versions: keptMap(value.versions, localVersionSchema, () => true),
    pinned: texts(value.pinned),
    lastSyncAt: typeof syncedAt === "string" ? syncedAt : local.lastSyncAt,
  };
}

/**
 * Reads the saved-state document. Another version, no version, "null", empty or unreadable text
 * all give an empty library. Inside a document of this version every entry is checked: one that
 * is null or of another shape is dropped and the rest is kept, so one bad record never blanks the
 * window.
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
  let telemetry: SavedTelemetry | null = null;
  if (isRecord(doc.telemetry) && Array.isArray(doc.telemetry.pending)) {
    const dropped = doc.telemetry.droppedCount;
    telemetry = {
      pending: doc.telemetry.pending,
      droppedCount:
        typeof dropped === "number" && Number.isInteger(dropped) && dropped >= 0 ? dropped : 0,
    };
  }
  return {
    local: readLocal(doc.local),
    blobs: keptMap(doc.blobs, storedBlobSchema, (key, blob) => blob.itemId === key),
    planned: texts(doc.planned),
    telemetry,
  };
}

/**
 * After a paced write, the next one waits this many times as long as the write took. A write
 * makes the whole document's text several times over on the page (the text, then the bridge's
 * copies of it on the way to the host): for a large catalogue tens of megabytes each time, which
 * the script engine keeps until a full collection when a collection finds them still in use. So
 * writes during a pass take a small share of the time.
 */
export const WRITE_PACE = 49;

/**
 * Writes the saved document so that its cost does not grow with how often it changes: at most one
 * write is in flight, and the changes that arrive meanwhile are carried by one more write of the
 * latest whole document. Each caller is answered by the write that carries its change (or a later
 * one), so an awaited write still reports its failure. A write that is not urgent (a finished
 * file during a pass) also waits after the previous write for `WRITE_PACE` times that write's
 * cost, so writing takes a bounded share of the time however large the document grows; an urgent
 * write ends that wait at once.
 */
export class SavedDocumentWriter {
  private inFlight = false;
  private next: {
    document: PersistedState;
    urgent: boolean;
    done: Promise<void>;
    settle: (failure: unknown) => void;
  } | null = null;
  private wake: (() => void) | null = null;
  // When the next unurgent write may start.
  private pacedUntil = 0;

  constructor(
    private readonly write: (text: string) => Promise<void>,
    private readonly clock: () => number = () => performance.now(),
  ) {}

  /** The document is turned into text only when its write starts. */
  save(document: PersistedState, urgent = true): Promise<void> {
    let entry = this.next;
    if (entry !== null) {
      entry.document = document;
      entry.urgent ||= urgent;
    } else {
      let settle!: (failure: unknown) => void;
      const done = new Promise<void>((resolve, reject) => {
        settle = (failure) => (failure === null ? resolve() : reject(failure));
      });
      entry = { document, urgent, done, settle };
      this.next = entry;
      if (!this.inFlight) void this.drain();
    }
    if (urgent) this.wake?.();
    return entry.done;
  }

  private async drain(): Promise<void> {
    this.inFlight = true;
    while (this.next !== null) {
      const wait = this.pacedUntil - this.clock();
      if (wait > 0 && !this.next.urgent) {
        await new Promise<void>((resolve) => {
          const timer = setTimeout(resolve, wait);
          this.wake = () => {
            clearTimeout(timer);
            resolve();
          };
        });
        this.wake = null;
      }
      const { document, settle } = this.next;
      this.next = null;
      const began = this.clock();
      let failure: unknown = null;
      try {
        await this.write(JSON.stringify(document));
      } catch (error) {
        failure = new LocalStoreError("write", messageOf(error));
      }
      const ended = this.clock();
      this.pacedUntil = ended + (ended - began) * WRITE_PACE;
      settle(failure);
    }
    this.inFlight = false;
  }
}
