// The global shortcuts, declared once so the native registration, the browser key handler and the
// cockpit's help cannot drift apart.

export type ShortcutAction = "nextItem" | "previousItem" | "blankScreen";

export interface ShortcutBinding {
  action: ShortcutAction;
  /** Modifiers and key joined by "+", e.g. "CommandOrControl+B". */
  accelerator: string;
}

export interface Shortcut extends ShortcutBinding {
  description: string;
}

export const SHORTCUTS: readonly Shortcut[] = [
  {
    action: "blankScreen",
    accelerator: "CommandOrControl+B",
    description: "Blank the shared screen instantly",
  },
  {
    action: "nextItem",
    accelerator: "CommandOrControl+Right",
    description: "Next item in the run of show",
  },
  {
    action: "previousItem",
    accelerator: "CommandOrControl+Left",
    description: "Previous item in the run of show",
  },
];

/** The cockpit's caption: the first word of the description ("Blank", "Next", "Previous"). */
export function shortcutCaption(shortcut: Shortcut): string {
  return shortcut.description.split(" ")[0] ?? "";
}
