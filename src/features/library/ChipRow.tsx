// One sideways-scrolling line of browse chips, with the shell's controls after them.
import type { ReactNode } from "react";
import type { BrowseChip } from "../../state/queries";

export interface ChipRowProps {
  chips: readonly BrowseChip[];
  onPick: (chip: BrowseChip) => void;
  trailing?: ReactNode;
}

export function ChipRow({ chips, onPick, trailing }: ChipRowProps) {
  return (
    <div className="chip-bar">
      <div className="chip-bar__scroller">
        {chips.map((chip) => (
          <button
            type="button"
            key={chip.id}
            className={chip.active ? "chip chip--active" : "chip"}
            aria-pressed={chip.active}
            onClick={() => onPick(chip)}
          >
            <span>{chip.label}</span>
            {(chip.count > 0 || chip.active) && <span className="chip__count">{chip.count}</span>}
          </button>
        ))}
        {trailing}
      </div>
    </div>
  );
}
