// What the main window keeps of a running presentation in the page's session storage, so that the
// page the host loads after a crash of this one takes the presentation up where it was.

/** Where the main window keeps what it presents, for the page loaded after a crash of its own. */
export interface PresentingNote {
  read(): string | null;
  write(text: string | null): void;
}

export interface NotedPresentation {
  queue: string[];
  index: number;
  deckPage: number;
  blank: boolean;
  /** When the presentation began (milliseconds since 1970), so its clock goes on from there. */
  startedAtMs: number;
}

/** The note read back; null when it is missing or not one this controller wrote. */
export function readPresentingNote(text: string | null): NotedPresentation | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const { queue, index, deckPage, blank, startedAtMs } = value as Record<string, unknown>;
  if (
    !Array.isArray(queue) ||
    !queue.every((id) => typeof id === "string") ||
    !Number.isInteger(index) ||
    (index as number) < 0 ||
    (index as number) >= queue.length ||
    !Number.isInteger(deckPage) ||
    (deckPage as number) < 1 ||
    typeof blank !== "boolean" ||
    typeof startedAtMs !== "number" ||
    !Number.isFinite(startedAtMs)
  ) {
    return null;
  }
  return {
    queue: queue as string[],
    index: index as number,
    deckPage: deckPage as number,
    blank,
    startedAtMs,
  };
}

/** The page's session storage, which outlives a crash of the page's process; nothing without it. */
export function sessionPresentingNote(key = "halvex.presenting"): PresentingNote {
  const storage = (): Storage | null => {
    try {
      return typeof sessionStorage === "undefined" ? null : sessionStorage;
    } catch {
      return null;
    }
  };
  return {
    read: () => {
      try {
        return storage()?.getItem(key) ?? null;
      } catch {
        return null;
      }
    },
    write: (text) => {
      try {
        if (text === null) storage()?.removeItem(key);
        else storage()?.setItem(key, text);
      } catch {
        // Cosmetic: without it a crash of this page ends the presentation.
      }
    },
  };
}
