// One sideways-scrolling line of browse chips, with the shell's controls after them. The controls
// stay in view at the row's end however far the chips run, so they never scroll out of reach.
import { memo, useRef, type ReactNode } from "react";
import type { BrowseChip } from "../../state/queries";
import { useSidewaysWheel } from "./sidewaysWheel";

export interface ChipRowProps {
  chips: readonly BrowseChip[];
  onPick: (chip: BrowseChip) => void;
  trailing?: ReactNode;
}

export function ChipRow({ chips, onPick, trailing }: ChipRowProps) {
  const scroller = useRef<HTMLDivElement>(null);
  useSidewaysWheel(scroller);
  return (
    <div className="chip-bar">
      <div className="chip-bar__scroller" ref={scroller}>
        <Chips chips={chips} onPick={onPick} />
      </div>
      {trailing !== undefined && <div className="chip-bar__trailing">{trailing}</div>}
    </div>
  );
}

// Redrawn only when the chips change, not with the controls after them.
const Chips = memo(function Chips({ chips, onPick }: Pick<ChipRowProps, "chips" | "onPick">) {
  return chips.map((chip) => (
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
  ));
});
