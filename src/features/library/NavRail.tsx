// The navigation rail: groups of sections, folded to icons or unfolded with labels and counts.
import { memo } from "react";
import { Icon } from "../../components/Icon";
import type { RailGroup, RailId } from "./rail";

export interface NavRailProps {
  groups: readonly RailGroup[];
  active: RailId;
  onSelect: (id: RailId) => void;
  open: boolean;
}

// Redrawn with its own props only: a keystroke in the search leaves it as it is.
export const NavRail = memo(function NavRail({ groups, active, onSelect, open }: NavRailProps) {
  return (
    <nav className={open ? "rail" : "rail rail--collapsed"} aria-label="Sections">
      {groups.map((group, i) => (
        <div className="rail__group" key={group.title ?? i}>
          {group.title !== undefined && <div className="rail__title">{group.title}</div>}
          {group.entries.map((entry) => (
            <button
              type="button"
              key={entry.id}
              className={entry.id === active ? "rail__entry rail__entry--active" : "rail__entry"}
              aria-current={entry.id === active ? "page" : undefined}
              title={open ? undefined : entry.label}
              onClick={() => onSelect(entry.id)}
            >
              <Icon name={entry.icon} size={20} />
              <span className="rail__label">{entry.label}</span>
              {typeof entry.count === "number" && entry.count > 0 && (
                <span className="rail__count">{entry.count}</span>
              )}
            </button>
          ))}
        </div>
      ))}
    </nav>
  );
});
