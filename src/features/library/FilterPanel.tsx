// The filters that are not worth a chip of their own, each facet value counted against the grid
// that picking it would produce.
import { useMemo } from "react";
import { isAdminRole } from "@halvex/shared/roles";
import {
  AUDIENCE_FITS,
  FACET_KEYS,
  FACET_LABELS,
  humanize,
  isFacetOptionPickable,
  type AudienceFit,
  type FacetKey,
  type FacetOption,
} from "@halvex/shared/vocab";
import {
  catalogueFacetCounts,
  emptyFilters,
  selectFacetOptions,
  selectRows,
  viewFilters,
  type LibraryFilters,
  type LibraryView,
} from "../../state/queries";
import type { AppState } from "../../state/state";
import { usePresenter } from "../../state/store";
import { FacetAdder } from "./FacetAdder";

export const FACET_FILTER = {
  sectors: "sector",
  serviceLines: "serviceLine",
  regions: "region",
} as const satisfies Record<FacetKey, keyof LibraryFilters>;

const FLOORS = [3, 4, 5] as const;

export interface FacetSection {
  facet: FacetKey;
  options: FacetOption[];
  /** Some item of the whole catalogue carries a value of this facet. */
  catalogueHasAny: boolean;
}

/** Each facet's options, counted over the grid with that facet's own filter lifted. */
export function facetSections(
  state: AppState,
  view: LibraryView,
  filters: LibraryFilters,
): FacetSection[] {
  return FACET_KEYS.map((facet) => {
    const lifted = viewFilters(view, { ...filters, [FACET_FILTER[facet]]: null });
    return {
      facet,
      options: selectFacetOptions(state, facet, selectRows(state, lifted)),
      catalogueHasAny: catalogueFacetCounts(state, facet).size > 0,
    };
  });
}

export interface FilterPanelProps {
  filters: LibraryFilters;
  view: LibraryView;
  onPatch: (patch: Partial<LibraryFilters>) => void;
  onClose: () => void;
}

function floorValue(text: string): number | null {
  return text === "" ? null : Number(text);
}

export function FilterPanel({ filters, view, onPatch, onClose }: FilterPanelProps) {
  const { state, removeFacetValue } = usePresenter();
  const admin = state.user !== null && isAdminRole(state.user.role);
  const { manifest, local, blobs, addedFacets } = state;
  // The counts read only the catalogue, the local copies and the added values, so a download's
  // progress does not recount them.
  const sections = useMemo(
    () => facetSections({ ...state, manifest, local, blobs, addedFacets }, view, filters),
    [manifest, local, blobs, addedFacets, view, filters],
  );

  return (
    <section className="filter-panel" aria-label="More filters">
      <div className="filter-panel__selects">
        <label className="field">
          <span className="field__label">Who is in the room</span>
          <select
            value={filters.audience ?? ""}
            onChange={(event) =>
              onPatch({ audience: (event.target.value || null) as AudienceFit | null })
            }
          >
            <option value="">Anyone</option>
            {AUDIENCE_FITS.map((fit) => (
              <option key={fit} value={fit}>
                {humanize(fit)}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="field__label">Crowd pleaser at least</span>
          <select
            value={filters.minCrowdPleaser ?? ""}
            onChange={(event) => onPatch({ minCrowdPleaser: floorValue(event.target.value) })}
          >
            <option value="">Any</option>
            {FLOORS.map((floor) => (
              <option key={floor} value={floor}>{`${floor} / 5`}</option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="field__label">Deal closer at least</span>
          <select
            value={filters.minDealCloser ?? ""}
            onChange={(event) => onPatch({ minDealCloser: floorValue(event.target.value) })}
          >
            <option value="">Any</option>
            {FLOORS.map((floor) => (
              <option key={floor} value={floor}>{`${floor} / 5`}</option>
            ))}
          </select>
        </label>
      </div>
      {sections.map(({ facet, options, catalogueHasAny }) => {
        const key = FACET_FILTER[facet];
        const inForce = filters[key];
        const lower = FACET_LABELS[facet].toLowerCase();
        return (
          <div className="filter-panel__facet" key={facet}>
            <h3>{FACET_LABELS[facet]}</h3>
            <div className="filter-panel__chips">
              {options.map((option) => {
                const active = option.value === inForce;
                const pickable = isFacetOptionPickable(option, active);
                const name = humanize(option.value);
                return (
                  <span className="facet-chip" key={option.value}>
                    <button
                      type="button"
                      className={active ? "chip chip--active" : "chip"}
                      aria-pressed={active}
                      disabled={!pickable}
                      title={
                        !pickable
                          ? "Nothing in the catalogue is tagged with this yet"
                          : option.added
                            ? "Added by this workspace"
                            : undefined
                      }
                      onClick={() => onPatch({ [key]: active ? null : option.value })}
                    >
                      <span>{name}</span>
                      <span className="chip__count">{option.count}</span>
                    </button>
                    {admin && option.added && (
                      <button
                        type="button"
                        className="facet-chip__remove"
                        title={`Remove “${name}” from the filter values`}
                        aria-label={`Remove ${name}`}
                        onClick={() => void removeFacetValue(facet, option.value)}
                      >
                        ×
                      </button>
                    )}
                  </span>
                );
              })}
              {admin && <FacetAdder facet={facet} />}
            </div>
            {options.every((option) => option.count === 0) && (
              <p className="hint">
                {catalogueHasAny
                  ? `Nothing in this view carries a ${lower}. Clear a filter to see the ones that do.`
                  : `Nothing in the catalogue is tagged with a ${lower} yet. Add one here, then tag items with it in Studio · Catalogue.`}
              </p>
            )}
          </div>
        );
      })}
      <div className="filter-panel__actions">
        <button
          type="button"
          className="btn btn--secondary"
          onClick={() => onPatch({ ...emptyFilters(), q: filters.q })}
        >
          Reset these
        </button>
        <button type="button" className="btn" onClick={onClose}>
          Done
        </button>
      </div>
    </section>
  );
}
