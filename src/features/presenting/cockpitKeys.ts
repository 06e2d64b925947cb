// The main window's keys while presenting, as one decision: a key press and what is on stage in,
// the operation to run out.
import type { ItemKind } from "@halvex/shared/domain";
import type { ShortcutAction } from "../../platform/shortcuts";

export type CockpitOperation =
  | { op: "none" }
  | { op: "next" }
  | { op: "previous" }
  | { op: "page"; page: number }
  | { op: "blank"; blank: boolean };

export interface CockpitKeyInput {
  key: string;
  ctrlOrMeta: boolean;
  shift: boolean;
  repeat: boolean;
  /** The key went to a text field or a range (the inline video's scrub bar). */
  inField: boolean;
  kind: ItemKind | null;
  page: number;
  /** The deck's page count, 0 while unknown. */
  count: number;
  /** A linked video plays over the inline asset. */
  playerOpen: boolean;
  blank: boolean;
  /** Whether a global shortcut acts for this action; where it does, the cockpit leaves the key alone. */
  shortcutInForce: (action: ShortcutAction) => boolean;
}

export interface CockpitDecision {
  operation: CockpitOperation;
  /** Suppress the browser's own handling (Page Up and Page Down would scroll). */
  preventDefault: boolean;
}

const NONE: CockpitOperation = { op: "none" };
const PLAYER_KEYS = new Set([
  "Escape",
  "ArrowLeft",
  "ArrowRight",
  "ArrowUp",
  "ArrowDown",
  "PageUp",
  "PageDown",
]);

/** A page to turn to, or null when there is none (not a deck, or past an end of a known count). */
function turnPage(input: CockpitKeyInput, delta: number): number | null {
  if (input.kind !== "deck") return null;
  const wanted = input.page + delta;
  if (input.count > 0) {
    if (wanted < 1 || wanted > input.count) return null;
    return wanted;
  }
  // With no count yet a deck never turns into an item move.
  return Math.max(1, wanted);
}

function arrow(input: CockpitKeyInput, delta: 1 | -1): CockpitOperation {
  const move: CockpitOperation = delta === 1 ? { op: "next" } : { op: "previous" };
  if (input.ctrlOrMeta) {
    return input.shortcutInForce(delta === 1 ? "nextItem" : "previousItem") ? NONE : move;
  }
  if (input.shift) return move;
  const page = turnPage(input, delta);
  if (page !== null) return { op: "page", page };
  // Holding the key pages to the end and stops there; only a fresh press moves on.
  return input.repeat ? NONE : move;
}

export function cockpitKey(input: CockpitKeyInput): CockpitDecision {
  const ignore: CockpitDecision = { operation: NONE, preventDefault: false };
  if (input.inField) return ignore;
  if (input.playerOpen && PLAYER_KEYS.has(input.key)) return ignore;
  switch (input.key) {
    case "ArrowRight":
    case "ArrowLeft": {
      const operation = arrow(input, input.key === "ArrowRight" ? 1 : -1);
      return { operation, preventDefault: operation.op !== "none" };
    }
    case "PageDown":
    case "PageUp": {
      const page = turnPage(input, input.key === "PageDown" ? 1 : -1);
      return { operation: page === null ? NONE : { op: "page", page }, preventDefault: true };
    }
    case "b":
    case "B": {
      // Where the shortcut is in force it already toggled: acting here too would undo it.
      if (!input.ctrlOrMeta || input.repeat || input.shortcutInForce("blankScreen")) return ignore;
      return { operation: { op: "blank", blank: !input.blank }, preventDefault: true };
    }
    case "Escape":
      return { operation: { op: "blank", blank: true }, preventDefault: false };
    default:
      return ignore;
  }
}
