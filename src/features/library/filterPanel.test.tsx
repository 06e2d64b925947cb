// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { item, manifest, tags } from "@halvex/shared/fixtures.test-util";
import type { ItemKind, ManifestItem, UserRole } from "@halvex/shared/domain";
import { emptyLocalState } from "@halvex/shared/domain";
import { emptyFilters, type LibraryFilters } from "../../state/queries";
import { initialState, type AppState } from "../../state/state";
import { DEVICE, USER } from "../../state/engine.test-util";
import { mount } from "../render.test-util";
import { facetSections, FilterPanel } from "./FilterPanel";

function tagged(
  id: string,
  kind: ItemKind,
  sectors: string[],
  regions: string[] = [],
  title = `Title ${id}`,
): ManifestItem {
  const t = tags();
  t.facets.sectors = sectors;
  t.facets.regions = regions;
  return item(id, { kind, tags: t, title });
}

// Three decks and a video: the video's sector must never count in the Decks view.
const CATALOGUE = manifest([
  tagged("d1", "deck", ["real-estate"], ["uae"], "Arena"),
  tagged("d2", "deck", ["sports", "real-estate"], ["europe"], "Bridge"),
  tagged("d3", "deck", ["sports"], ["uae"], "Canal"),
  tagged("v1", "video", ["healthcare"], ["uae"], "Dome"),
]);

function stateWith(over: Partial<AppState> = {}): AppState {
  return { ...initialState(), status: "ready", manifest: CATALOGUE, ...over };
}

function counts(state: AppState, view: "all" | "deck", filters: LibraryFilters) {
  return Object.fromEntries(
    facetSections(state, view, filters).map((s) => [
      s.facet,
      Object.fromEntries(s.options.filter((o) => o.count > 0).map((o) => [o.value, o.count])),
    ]),
  );
}

describe("facet counts with the facet's own filter lifted", () => {
  it("counts each value against the grid that picking it would produce", () => {
    const filters = { ...emptyFilters(), sector: "real-estate", region: "uae" };
    expect(counts(stateWith(), "deck", filters)).toEqual({
      // The sector filter is lifted for sectors, the region filter still applies.
      sectors: { "real-estate": 1, sports: 1 },
      serviceLines: {},
      // The region filter is lifted for regions, the sector filter still applies.
      regions: { uae: 1, europe: 1 },
    });
  });

  it("applies the search text and leaves the chosen value in with count 0", () => {
    const filters = { ...emptyFilters(), q: "canal", sector: "real-estate" };
    const sectors = facetSections(stateWith(), "deck", filters)[0]!;
    expect(sectors.options.find((o) => o.value === "sports")?.count).toBe(1);
    expect(sectors.options.find((o) => o.value === "real-estate")?.count).toBe(0);
    expect(sectors.options.find((o) => o.value === "healthcare")?.count).toBe(0);
  });
});

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function panel(role: UserRole, filters: LibraryFilters, added = ["web3"]) {
  let current = filters;
  view = mount(
    <FilterPanel
      filters={filters}
      view="deck"
      onPatch={(patch) => (current = { ...current, ...patch })}
      onClose={() => undefined}
    />,
  );
  const v = view;
  v.act(() => {
    v.engine.dispatch({
      type: "signed-in",
      user: { ...USER, role },
      device: DEVICE,
      manifest: CATALOGUE,
      local: emptyLocalState(),
      blobs: {},
    });
    v.engine.dispatch({ type: "facets", added: { sectors: added, serviceLines: [], regions: [] } });
  });
  return { v, patched: () => current };
}

function chip(label: string): HTMLButtonElement {
  const found = [...document.querySelectorAll(".filter-panel .chip")].find(
    (b) => b.querySelector("span")?.textContent === label,
  );
  if (!found) throw new Error(`no chip ${label}`);
  return found as HTMLButtonElement;
}

describe("the filter panel", () => {
  it("disables an unused value, titles workspace values, and offers removal to administrators", () => {
    const { v } = panel("admin", { ...emptyFilters(), sector: "healthcare" });
    // The value in force stays enabled even at 0.
    expect(chip("Healthcare").disabled).toBe(false);
    expect(chip("Healthcare").getAttribute("aria-pressed")).toBe("true");
    expect(chip("Web3").disabled).toBe(true);
    expect(chip("Web3").title).toBe("Nothing in the catalogue is tagged with this yet");
    expect(v.container.querySelector("[aria-label='Remove Web3']")?.getAttribute("title")).toBe(
      "Remove “Web3” from the filter values",
    );
    expect(v.container.querySelector("button[title='Add a sector']")).not.toBeNull();
  });

  it("offers a representative neither removal nor adding", () => {
    const { v } = panel("rep", emptyFilters());
    expect(v.container.querySelector(".facet-chip__remove")).toBeNull();
    expect(v.container.querySelector(".chip--dashed")).toBeNull();
    expect(chip("Sports").title).toBe("");
  });

  it("hints by whether anything in the whole catalogue carries the facet", () => {
    const { v } = panel("rep", { ...emptyFilters(), q: "nothing like this" });
    expect(v.text()).toContain(
      "Nothing in this view carries a region. Clear a filter to see the ones that do.",
    );
    expect(v.text()).toContain(
      "Nothing in the catalogue is tagged with a service line yet. Add one here, then tag items with it in Studio · Catalogue.",
    );
  });

  it("resets everything but the search text, and picks toggle a value", () => {
    const filters: LibraryFilters = {
      ...emptyFilters(),
      q: "arena",
      sector: "sports",
      region: "uae",
    };
    const { patched } = panel("rep", filters);
    act(() => chip("Sports").click());
    expect(patched().sector).toBeNull();
    act(() => chip("Real Estate").click());
    expect(patched().sector).toBe("real-estate");
    act(() => (document.querySelector(".filter-panel__actions .btn") as HTMLElement).click());
    expect(patched()).toEqual({ ...emptyFilters(), q: "arena" });
  });
});

describe("the facet adder", () => {
  it("sends the trimmed text on Enter and closes, whatever the outcome", async () => {
    const sent: string[] = [];
    view = mount(
      <FilterPanel
        filters={emptyFilters()}
        view="all"
        onPatch={() => undefined}
        onClose={() => undefined}
      />,
    );
    const v = view;
    Object.assign(v.engine, {
      addFacetValue: async (_facet: string, value: string) => {
        sent.push(value);
      },
    });
    v.act(() =>
      v.engine.dispatch({
        type: "signed-in",
        user: { ...USER, role: "admin" },
        device: DEVICE,
        manifest: CATALOGUE,
        local: emptyLocalState(),
        blobs: {},
      }),
    );
    const open = [...document.querySelectorAll("button")].find((b) => b.title === "Add a sector")!;
    act(() => open.click());
    const field = document.querySelector("input[aria-label='New sector']") as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(
        field,
        "  Hospitality Tech ",
      );
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => {
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    expect(sent).toEqual(["Hospitality Tech"]);
    expect(document.querySelector("input[aria-label='New sector']")).toBeNull();
  });
});
