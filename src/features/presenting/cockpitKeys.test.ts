import { describe, expect, it } from "vitest";
import type { ShortcutAction } from "../../platform/shortcuts";
import { cockpitKey, type CockpitOperation } from "./cockpitKeys";

type Mods = "" | "ctrl" | "shift" | "ctrl-refused" | "field";

const none: CockpitOperation = { op: "none" };
const next: CockpitOperation = { op: "next" };
const previous: CockpitOperation = { op: "previous" };
const page = (n: number): CockpitOperation => ({ op: "page", page: n });
const blank = (b: boolean): CockpitOperation => ({ op: "blank", blank: b });

// key, modifiers, repeat, kind, page, count, player open, blank → operation, default suppressed
const TABLE: Array<
  [
    string,
    Mods,
    boolean,
    "deck" | "video" | "image",
    number,
    number,
    boolean,
    boolean,
    CockpitOperation,
    boolean,
  ]
> = [
  // Decks page first, then move on a fresh press past an end.
  ["ArrowRight", "", false, "deck", 2, 5, false, false, page(3), true],
  ["ArrowRight", "", false, "deck", 5, 5, false, false, next, true],
  ["ArrowRight", "", true, "deck", 5, 5, false, false, none, false],
  ["ArrowRight", "", true, "deck", 4, 5, false, false, page(5), true],
  ["ArrowLeft", "", false, "deck", 2, 5, false, false, page(1), true],
  ["ArrowLeft", "", false, "deck", 1, 5, false, false, previous, true],
  ["ArrowLeft", "", true, "deck", 1, 5, false, false, none, false],
  // A deck with no page count yet never turns into an item move.
  ["ArrowLeft", "", false, "deck", 1, 0, false, false, page(1), true],
  ["ArrowRight", "", false, "deck", 7, 0, false, false, page(8), true],
  // Videos and images have no pages.
  ["ArrowRight", "", false, "video", 1, 0, false, false, next, true],
  ["ArrowRight", "", true, "video", 1, 0, false, false, none, false],
  ["ArrowLeft", "", false, "image", 1, 0, false, false, previous, true],
  ["PageDown", "", false, "video", 1, 0, false, false, none, true],
  ["PageDown", "", false, "deck", 1, 3, false, false, page(2), true],
  ["PageDown", "", false, "deck", 3, 3, false, false, none, true],
  ["PageUp", "", false, "deck", 3, 3, false, false, page(2), true],
  // Shift skips the rest of the item.
  ["ArrowRight", "shift", false, "deck", 2, 5, false, false, next, true],
  ["ArrowLeft", "shift", false, "deck", 2, 5, false, false, previous, true],
  // Ctrl+arrows and Ctrl+B belong to the global shortcuts while they are in force.
  ["ArrowRight", "ctrl", false, "deck", 2, 5, false, false, none, false],
  ["ArrowLeft", "ctrl", false, "video", 1, 0, false, false, none, false],
  ["b", "ctrl", false, "image", 1, 0, false, false, none, false],
  ["ArrowRight", "ctrl-refused", false, "deck", 2, 5, false, false, next, true],
  ["b", "ctrl-refused", false, "image", 1, 0, false, false, blank(true), true],
  ["B", "ctrl-refused", false, "image", 1, 0, false, true, blank(false), true],
  ["b", "ctrl-refused", true, "image", 1, 0, false, false, none, false],
  ["b", "", false, "image", 1, 0, false, false, none, false],
  // Escape blanks, unless a linked video has the keys.
  ["Escape", "", false, "video", 1, 0, false, false, blank(true), false],
  ["Escape", "", false, "deck", 1, 3, true, false, none, false],
  ["ArrowRight", "", false, "deck", 1, 3, true, false, none, false],
  ["PageDown", "", false, "deck", 1, 3, true, false, none, false],
  // Typing in a field is never a command.
  ["ArrowRight", "field", false, "deck", 1, 3, false, false, none, false],
  ["Escape", "field", false, "deck", 1, 3, false, false, none, false],
];

describe("the cockpit's keys", () => {
  it.each(TABLE)(
    "%s %s repeat=%s on a %s, page %i of %i, player %s, blank %s",
    (key, mods, repeat, kind, current, count, playerOpen, isBlank, operation, prevent) => {
      const refused: ShortcutAction[] =
        mods === "ctrl-refused" ? ["blankScreen", "nextItem", "previousItem"] : [];
      const decision = cockpitKey({
        key,
        ctrlOrMeta: mods === "ctrl" || mods === "ctrl-refused",
        shift: mods === "shift",
        repeat,
        inField: mods === "field",
        kind,
        page: current,
        count,
        playerOpen,
        blank: isBlank,
        shortcutInForce: (action) => !refused.includes(action),
      });
      expect(decision).toEqual({ operation, preventDefault: prevent });
    },
  );
});
