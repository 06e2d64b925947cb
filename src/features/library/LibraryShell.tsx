// Everything a signed-in account sees when it is not presenting: app bar, rail, and a main area
// showing the grid, an opened item, the run of show or a studio section.
import { memo, useCallback, useEffect, useMemo, useState } from "react";
import { emptyBuyerContext, type BuyerContext } from "@halvex/shared/domain";
import { resolvePlayability } from "@halvex/shared/gates";
import { isStudioRole } from "@halvex/shared/roles";
import { Icon } from "../../components/Icon";
import { Snackbar } from "../../components/Snackbar";
import { SyncPill } from "../../components/SyncPill";
import {
  activeFilterChips,
  browseChips,
  emptyFilters,
  prepareLibraryQueries,
  relatedItems,
  selectRows,
  viewFilters,
  type BrowseChip,
  type LibraryFilters,
  type LibraryRow,
} from "../../state/queries";
import { usePresenter } from "../../state/store";
import { ChangePasswordDialog } from "../ChangePasswordDialog";
import { AppBar } from "./AppBar";
import { ChipRow } from "./ChipRow";
import { FilterPanel } from "./FilterPanel";
import { HomeScreen } from "./HomeScreen";
import { NavRail } from "./NavRail";
import { emptyReason, isStudioSection, railGroups, viewLabel, viewOf, type RailId } from "./rail";
import { RunOfShowView } from "./RunOfShowView";
import { StudioView } from "./StudioView";
import { WatchScreen } from "./WatchScreen";

// The mirror chip counts the whole catalogue; it redraws with the store, not with every keystroke.
const MirrorPill = memo(SyncPill);

export function LibraryShell() {
  const { state, selectItem, signOut, addManyToPlan } = usePresenter();
  const [railId, setRailId] = useState<RailId>("all");
  const [railOpen, setRailOpen] = useState(true);
  const [filters, setFilters] = useState<LibraryFilters>(emptyFilters);
  const [panelOpen, setPanelOpen] = useState(false);
  const [buyerContext, setBuyerContext] = useState<BuyerContext>(() => emptyBuyerContext(30));
  const [accountOpen, setAccountOpen] = useState(false);

  const { manifest, local, blobs, planned, selectedItemId, user } = state;
  const view = viewOf(railId);
  const studio = user !== null && isStudioRole(user.role);

  // Each value reads only the fields named in its list, so a download's progress recomputes none.
  const rows = useMemo(
    () =>
      view === null || view === "plan"
        ? []
        : selectRows({ ...state, manifest, local, blobs }, viewFilters(view, filters)),
    [manifest, local, blobs, view, filters],
  );
  // A new catalogue's search data is built just after its first ranking is on screen, a part per
  // task so keystrokes in between are not held up, and the first keystroke or filter of a large
  // catalogue does not pay for it.
  useEffect(() => {
    if (manifest === null) return;
    const items = manifest.items;
    let timer = 0;
    const prepare = (): void => {
      if (!prepareLibraryQueries(items)) timer = window.setTimeout(prepare, 0);
    };
    timer = window.setTimeout(prepare, 100);
    return () => window.clearTimeout(timer);
  }, [manifest]);
  const selected = useMemo<LibraryRow | null>(() => {
    const item = manifest?.items.find((entry) => entry.itemId === selectedItemId);
    if (item === undefined) return null;
    return {
      item,
      playability: resolvePlayability(item, local),
      blob: Object.hasOwn(blobs, item.itemId) ? blobs[item.itemId]! : null,
    };
  }, [manifest, local, blobs, selectedItemId]);
  const related = useMemo(
    () =>
      selected === null
        ? []
        : relatedItems({ ...state, manifest, local, blobs }, selected.item.itemId),
    [manifest, local, blobs, selected],
  );
  const kindCounts = useMemo(() => {
    const counts = { all: 0, video: 0, image: 0, deck: 0 };
    for (const item of manifest?.items ?? []) {
      counts.all += 1;
      counts[item.kind] += 1;
    }
    return counts;
  }, [manifest]);
  const groups = useMemo(
    () => railGroups({ ...kindCounts, plan: planned.length }, user?.role ?? null),
    [kindCounts, planned.length, user?.role],
  );
  // The chips count the view whatever the search, so they are made without it and a keystroke
  // leaves them as they are; picking one keeps what the field holds by then.
  const { kind, sector, serviceLine, region, audience, minCrowdPleaser, minDealCloser } = filters;
  const chipFilters = useMemo<LibraryFilters>(
    () => ({ q: "", kind, sector, serviceLine, region, audience, minCrowdPleaser, minDealCloser }),
    [kind, sector, serviceLine, region, audience, minCrowdPleaser, minDealCloser],
  );
  const chips = useMemo(
    () =>
      view === null || view === "plan"
        ? []
        : browseChips({ ...state, manifest }, view, chipFilters),
    [manifest, view, chipFilters],
  );
  const filterLabels = useMemo(() => activeFilterChips(filters).map((c) => c.label), [filters]);

  const pickRail = useCallback(
    (id: RailId) => {
      // Only a change reaches the store, which would otherwise redraw every screen for nothing.
      if (selectedItemId !== null) selectItem(null);
      setPanelOpen(false);
      setRailId(id);
    },
    [selectItem, selectedItemId],
  );
  const patchFilters = useCallback(
    (patch: Partial<LibraryFilters>) => setFilters((old) => ({ ...old, ...patch })),
    [],
  );
  const pickChip = useCallback((chip: BrowseChip) => {
    setFilters((old) => ({ ...chip.next, q: old.q }));
    setPanelOpen(false);
  }, []);
  const clearAll = useCallback(() => {
    setFilters(emptyFilters());
    setPanelOpen(false);
  }, []);
  const openItem = useCallback((id: string) => selectItem(id), [selectItem]);
  const setQuery = useCallback((q: string) => patchFilters({ q }), [patchFilters]);
  const toggleRail = useCallback(() => setRailOpen((open) => !open), []);
  const togglePanel = useCallback(() => setPanelOpen((open) => !open), []);
  const addShown = useCallback(
    () => addManyToPlan(rows.map((row) => row.item.itemId)),
    [addManyToPlan, rows],
  );
  const openAccount = useCallback(() => setAccountOpen(true), []);
  // The bar's right end changes with the account, not with what is typed in the bar.
  const barEnd = useMemo(
    () => (
      <AccountControls
        email={user?.email ?? ""}
        name={user?.name || "unknown"}
        onAccount={openAccount}
        onSignOut={signOut}
      />
    ),
    [user?.email, user?.name, openAccount, signOut],
  );

  let main;
  if (isStudioSection(railId) && studio) {
    main = <StudioView section={railId} />;
  } else if (view === "plan") {
    main = <RunOfShowView buyerContext={buyerContext} onBuyerContext={setBuyerContext} />;
  } else if (selected !== null) {
    main = (
      <WatchScreen
        row={selected}
        related={related}
        onBack={() => selectItem(null)}
        onOpen={openItem}
      />
    );
  } else {
    main = (
      <>
        {view !== null && (
          <ChipRow
            chips={chips}
            onPick={pickChip}
            trailing={
              <ChipRowEnd
                shown={rows.length}
                onAddShown={addShown}
                panelOpen={panelOpen}
                onTogglePanel={togglePanel}
              />
            }
          />
        )}
        {panelOpen && (
          <FilterPanel
            filters={filters}
            view={view ?? "all"}
            onPatch={patchFilters}
            onClose={() => setPanelOpen(false)}
          />
        )}
        <HomeScreen
          rows={rows}
          reason={emptyReason(kindCounts.all, filterLabels)}
          viewLabel={viewLabel(groups, view)}
          filterLabels={filterLabels}
          onClear={clearAll}
          onOpen={openItem}
        />
      </>
    );
  }

  return (
    <div className="library">
      <AppBar
        query={filters.q}
        onQuery={setQuery}
        railOpen={railOpen}
        onToggleRail={toggleRail}
        right={barEnd}
      />
      <div className={railOpen ? "library__body" : "library__body library__body--collapsed"}>
        <NavRail groups={groups} active={railId} onSelect={pickRail} open={railOpen} />
        <main className="library__main">{main}</main>
      </div>
      <Snackbar />
      {accountOpen && <ChangePasswordDialog onClose={() => setAccountOpen(false)} />}
    </div>
  );
}

// The account's controls at the bar's right end.
const AccountControls = memo(function AccountControls({
  email,
  name,
  onAccount,
  onSignOut,
}: {
  email: string;
  name: string;
  onAccount: () => void;
  onSignOut: () => Promise<void>;
}) {
  return (
    <>
      <MirrorPill />
      <button
        type="button"
        className="btn btn--ghost appbar__account"
        title={`${email} — your account`}
        onClick={onAccount}
      >
        {name}
      </button>
      <button
        type="button"
        className="icon-button"
        title="Sign out"
        onClick={() => void onSignOut()}
      >
        <Icon name="signout" size={20} />
      </button>
    </>
  );
});

// The controls after the chips: add what is shown to the run of show, and the other filters.
function ChipRowEnd({
  shown,
  onAddShown,
  panelOpen,
  onTogglePanel,
}: {
  shown: number;
  onAddShown: () => void;
  panelOpen: boolean;
  onTogglePanel: () => void;
}) {
  return (
    <>
      {shown > 0 && (
        <button
          type="button"
          className="chip"
          title="Add everything shown to your run of show"
          onClick={onAddShown}
        >
          <Icon name="plus" size={16} />
          {`Add ${shown}`}
        </button>
      )}
      <button
        type="button"
        className={panelOpen ? "chip chip--active" : "chip"}
        aria-pressed={panelOpen}
        title="Service line, region, who is in the room"
        onClick={onTogglePanel}
      >
        <Icon name="filter" size={16} />
        More
      </button>
    </>
  );
}
