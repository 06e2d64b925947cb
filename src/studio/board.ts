// The board's arithmetic and sentences, apart from any drawing.
import { formatBytes, formatRelative } from "@halvex/shared/format";
import type { StudioBoard } from "../api/studio";
import { NO_PLAYABLE_FILE } from "./catalogue";

export const INITIAL_ROWS = 10;
export const REVEAL_STEP = 5;

export const ROLE_WORDS: Readonly<Record<string, string>> = {
  proxy: "the 1080p proxy",
  thumbnail: "the thumbnail",
  rendition: "the PDF rendition",
  poster: "the poster",
  source: "the master",
};

export const KIND_TARGETS: Readonly<Record<string, readonly string[]>> = {
  video: ["proxy", "thumbnail"],
  image: ["thumbnail"],
  deck: ["rendition"],
};

/** A row of a list card. `key` is the row's own entry; `itemId` is what pressing it opens. */
export interface BoardRow {
  key: string;
  label: string;
  meta: string;
  itemId: string | null;
}

export function visibleRows(total: number, revealed: number): number {
  if (!Number.isFinite(total) || total <= 0) return 0;
  const shown = Number.isFinite(revealed) ? Math.max(INITIAL_ROWS, revealed) : INITIAL_ROWS;
  return Math.min(total, shown);
}

export function hiddenRows(total: number, revealed: number): number {
  if (!Number.isFinite(total) || total <= 0) return 0;
  return Math.max(0, total - visibleRows(total, revealed));
}

export function nextReveal(total: number, revealed: number): number {
  return Math.min(REVEAL_STEP, hiddenRows(total, revealed));
}

export function roleWords(role: string): string {
  return Object.hasOwn(ROLE_WORDS, role) ? ROLE_WORDS[role]! : `the ${role}`;
}

export function joinWords(words: readonly string[]): string {
  if (words.length === 0) return "";
  if (words.length === 1) return words[0]!;
  return `${words.slice(0, -1).join(", ")} and ${words[words.length - 1]}`;
}

export function describeConversion(entry: {
  kind: string;
  sourceFilename: string | null;
  missing: readonly string[];
}): string {
  const roles =
    entry.missing.length > 0
      ? entry.missing
      : Object.hasOwn(KIND_TARGETS, entry.kind)
        ? KIND_TARGETS[entry.kind]!
        : [];
  const made = roles.length > 0 ? joinWords(roles.map(roleWords)) : "what reps cannot play yet";
  return entry.sourceFilename ? `${entry.sourceFilename} → ${made}` : `→ ${made}`;
}

export function boardNumbers(board: StudioBoard) {
  const unjudged = board.missingSignals.length;
  return {
    unjudged,
    judged: Math.max(0, board.counts.published - unjudged),
    problems: board.processing.failed + board.processing.derivationFailed,
  };
}

/** The four number cards, in order. */
export function boardStats(board: StudioBoard) {
  const { unjudged, judged, problems } = boardNumbers(board);
  const converting = board.derivationsInFlight.length;
  const unplayable = board.unplayable.length;
  return [
    {
      label: "Live for reps",
      value: board.counts.published,
      note: `${board.counts.draft} draft`,
      warn: false,
    },
    {
      label: "Waiting on judgement",
      value: unjudged,
      note:
        board.counts.published > 0
          ? `${judged} of ${board.counts.published} judged`
          : "nothing published yet",
      warn: unjudged > 0,
    },
    {
      label: "Live but unplayable",
      value: unplayable,
      note: unplayable > 0 ? "no file a rep could open" : "every live item has media",
      warn: unplayable > 0,
    },
    {
      label: "Still converting",
      value: converting,
      note:
        converting > 0
          ? "waiting for a derivative"
          : problems > 0
            ? `${problems} ${problems === 1 ? "problem" : "problems"}`
            : "nothing failed",
      warn: converting > 0 || problems > 0,
    },
  ];
}

// Keys for entries that carry no identifier of their own: the item's, counted when it repeats, so
// a row keeps its key when rows before it come and go.
function entryKeyer(list: string): (itemId: string) => string {
  const seen = new Map<string, number>();
  return (id) => {
    const n = (seen.get(id) ?? 0) + 1;
    seen.set(id, n);
    return n === 1 ? `${list}:${id}` : `${list}:${id}#${n}`;
  };
}

// Each list's rows are keyed by their own entry: two rows may belong to the same item.
export function boardRows(board: StudioBoard, now: number = Date.now()) {
  const signalKey = entryKeyer("signal");
  const unplayableKey = entryKeyer("unplayable");
  const convertingKey = entryKeyer("converting");
  return {
    judging: board.missingSignals.map((e) => ({
      key: signalKey(e.id),
      label: e.title,
      meta: e.kind,
      itemId: e.id,
    })),
    unplayable: board.unplayable.map((e) => ({
      key: unplayableKey(e.id),
      label: e.title,
      meta:
        e.reason === "unfinished-upload"
          ? `${e.kind} · upload never finished: ${e.filename ?? "unknown file"}`
          : `${e.kind} · ${NO_PLAYABLE_FILE}`,
      itemId: e.id,
    })),
    converting: board.derivationsInFlight.map((e) => ({
      key: convertingKey(e.itemId),
      label: e.title,
      meta: describeConversion(e),
      itemId: e.itemId,
    })),
    pending: board.pendingUploads.map((e) => ({
      key: `upload:${e.id}`,
      label: e.itemTitle,
      meta: `${e.filename} · ${formatBytes(e.bytes)} · started ${formatRelative(e.startedAt, now)}`,
      itemId: e.itemId,
    })),
    // The row's own key is the failed file; what it opens is the item that file belongs to.
    problems: board.failedArtifacts.map((e) => ({
      key: `failed:${e.id}`,
      label: e.itemTitle,
      meta: e.error ? `${e.filename} — ${e.error}` : e.filename,
      itemId: typeof e.itemId === "string" && e.itemId !== "" ? e.itemId : null,
    })),
  } satisfies Record<string, BoardRow[]>;
}

export function failedUploadsBanner(failed: number): string | null {
  if (failed <= 0) return null;
  const what = failed === 1 ? "upload" : "uploads";
  return `${failed} ${what} failed. Those bytes may not exist anywhere else — check the list below before anything else.`;
}
