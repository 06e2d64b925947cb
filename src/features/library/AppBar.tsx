// The bar across the top: rail toggle, brand, search, and whatever the shell places at its right end.
import { memo, useEffect, useRef, type ReactNode } from "react";
import { Icon } from "../../components/Icon";

export interface AppBarProps {
  query: string;
  onQuery: (text: string) => void;
  railOpen: boolean;
  onToggleRail: () => void;
  right: ReactNode;
}

export const AppBar = memo(function AppBar({
  query,
  onQuery,
  railOpen,
  onToggleRail,
  right,
}: AppBarProps) {
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    // Ctrl/Cmd+K reaches the search from anywhere in the window, other fields included.
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "k") {
        event.preventDefault();
        field.current?.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <header className="appbar">
      <button
        type="button"
        className="icon-button"
        title={railOpen ? "Hide the menu" : "Show the menu"}
        onClick={onToggleRail}
      >
        <Icon name="menu" />
      </button>
      <span className="appbar__brand">
        <img src="/brand/halvex-logo.svg" alt="Halvex Studios" height={24} style={{ height: 24 }} />
        <span className="appbar__scope">Portfolio</span>
      </span>
      <form
        className="appbar__search"
        role="search"
        onSubmit={(event) => {
          event.preventDefault();
          field.current?.blur();
        }}
      >
        <input
          ref={field}
          type="search"
          value={query}
          placeholder="Search the portfolio"
          aria-label="Search the portfolio"
          onChange={(event) => onQuery(event.target.value)}
        />
        {query !== "" ? (
          <button
            type="button"
            className="appbar__search-end icon-button icon-button--small"
            title="Clear search"
            onClick={() => {
              onQuery("");
              field.current?.focus();
            }}
          >
            <Icon name="close" size={18} />
          </button>
        ) : (
          <span className="appbar__search-end">
            <Icon name="search" size={18} />
          </span>
        )}
      </form>
      <span className="appbar__right">{right}</span>
    </header>
  );
});
