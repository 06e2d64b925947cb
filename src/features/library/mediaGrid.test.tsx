// @vitest-environment happy-dom
// The grid in a scrolling main area with a fixed layout: happy-dom lays nothing out, so widths and
// heights are given per class name.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, Profiler } from "react";
import { item } from "@halvex/shared/fixtures.test-util";
import type { LibraryRow } from "../../state/queries";
import { mount } from "../render.test-util";
import { MediaGrid } from "./MediaGrid";

// Three columns of cards 250 px high, in a main area 800 px high.
const GRID_WIDTH = 928;
const VIEWPORT = 800;
const CARD = 250;

let scrollTop = 0;
const restore: (() => void)[] = [];
function stub(name: string, get: (el: HTMLElement) => number) {
  const own = Object.getOwnPropertyDescriptor(HTMLElement.prototype, name);
  const proto = own ? HTMLElement.prototype : Element.prototype;
  const original = Object.getOwnPropertyDescriptor(proto, name)!;
  Object.defineProperty(HTMLElement.prototype, name, {
    configurable: true,
    get(this: HTMLElement) {
      return get(this);
    },
  });
  restore.push(() => {
    if (own) Object.defineProperty(HTMLElement.prototype, name, original);
    else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
  });
}
const is = (el: HTMLElement, name: string) => el.classList.contains(name);
const inCard = (el: HTMLElement) => is(el, "media-card") || is(el, "media-card__open");

beforeEach(() => {
  scrollTop = 0;
  stub("clientWidth", (el) => (is(el, "media-grid") ? GRID_WIDTH : 0));
  stub("clientHeight", (el) => (is(el, "library__main") ? VIEWPORT : 0));
  stub("offsetHeight", (el) => (inCard(el) ? CARD : 0));
  const rect = HTMLElement.prototype.getBoundingClientRect;
  HTMLElement.prototype.getBoundingClientRect = function (this: HTMLElement) {
    const top = is(this, "media-grid") ? -scrollTop : 0;
    return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top } as DOMRect;
  };
  restore.push(() => (HTMLElement.prototype.getBoundingClientRect = rect));
});

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  while (restore.length > 0) restore.pop()!();
});

function rowsOf(ids: string[]): LibraryRow[] {
  return ids.map((id) => ({ item: item(id), playability: "absent", blob: null }));
}
const many = (prefix: string, n: number) =>
  rowsOf(Array.from({ length: n }, (_, i) => `${prefix}${i}`));

function grid(rows: LibraryRow[], onCommit: () => void) {
  return (
    <main className="library__main">
      <Profiler id="grid" onRender={onCommit}>
        <MediaGrid rows={rows} onOpen={() => undefined} />
      </Profiler>
    </main>
  );
}
const drawn = () =>
  [...document.querySelectorAll(".media-card__open")].map((b) => b.getAttribute("aria-label"));

describe("MediaGrid", () => {
  it("draws the cards over the visible part, and a new list of rows in one commit", () => {
    let commits = 0;
    view = mount(grid(many("a", 3000), () => (commits += 1)));
    // Rows of 250 + 32 px: the 800 px visible and 400 px on either side reach 5 rows down.
    expect(drawn()).toHaveLength(15);
    expect(drawn()[0]).toBe("Title a0");
    const padding = (document.querySelector(".media-grid") as HTMLElement).style;
    expect(padding.paddingTop).toBe("0px");
    expect(padding.paddingBottom).toBe(`${(1000 - 5) * (CARD + 32)}px`);

    for (const [prefix, n] of [
      ["b", 2000],
      ["c", 10],
      ["d", 1500],
    ] as const) {
      commits = 0;
      view.rerender(grid(many(prefix, n), () => (commits += 1)));
      expect(commits).toBe(1);
      expect(drawn()).toEqual(
        Array.from({ length: Math.min(n, 15) }, (_, i) => `Title ${prefix}${i}`),
      );
      const rows = Math.ceil(n / 3);
      expect(padding.paddingBottom).toBe(`${Math.max(0, rows - 5) * (CARD + 32)}px`);
    }
  });

  it("has the new rows' spacing in place when it measures their cards, so the grid is laid out once", () => {
    view = mount(grid(many("a", 3000), () => undefined));
    const padding = (document.querySelector(".media-grid") as HTMLElement).style;
    // What the spacing below is whenever a card's height is read, the read that has the engine
    // lay the page out.
    const seen = new Set<string>();
    stub("offsetHeight", (el) => {
      if (inCard(el)) seen.add(padding.paddingBottom);
      return inCard(el) ? CARD : 0;
    });
    for (const n of [30, 2000, 10]) {
      seen.clear();
      view.rerender(grid(many(`n${n}-`, n), () => undefined));
      const rows = Math.ceil(n / 3);
      expect([...seen]).toEqual([`${Math.max(0, rows - 5) * (CARD + 32)}px`]);
    }
  });

  it("follows the scrolling, and keeps the place of a new list drawn where the area is scrolled to", async () => {
    let commits = 0;
    view = mount(grid(many("a", 3000), () => (commits += 1)));
    scrollTop = 20 * (CARD + 32);
    await act(async () => {
      document.querySelector(".library__main")!.dispatchEvent(new Event("scroll"));
      await new Promise((resolve) => requestAnimationFrame(resolve));
    });
    // Row 20 is at the top of the visible part; with the margin, rows 18 to 24 are drawn.
    expect(drawn()[0]).toBe("Title a54");
    expect(drawn()).toHaveLength(21);
    const padding = (document.querySelector(".media-grid") as HTMLElement).style;
    expect(padding.paddingTop).toBe(`${18 * (CARD + 32)}px`);

    commits = 0;
    view.rerender(grid(many("b", 3000), () => (commits += 1)));
    expect(commits).toBe(1);
    expect(drawn()[0]).toBe("Title b54");
  });
});
