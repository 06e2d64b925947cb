// @vitest-environment happy-dom
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { act } from "react";
import { emptyLocalState, type LocalLibraryState } from "@halvex/shared/domain";
import { blob, item, manifest } from "../../state/catalogue.fixture";
import { DEVICE, USER } from "../../state/engine.test-util";
import { mount } from "../render.test-util";
import { RunOfShowPanel } from "./RunOfShowPanel";

// Rows are laid out 40 px high from the top of the window, in list order.
const ROW_PX = 40;
const realRect = Element.prototype.getBoundingClientRect;
beforeAll(() => {
  Element.prototype.getBoundingClientRect = function (this: Element) {
    const index = this.parentElement ? [...this.parentElement.children].indexOf(this) : 0;
    return { top: index * ROW_PX, height: ROW_PX, left: 0, width: 400 } as DOMRect;
  };
});
afterAll(() => {
  Element.prototype.getBoundingClientRect = realRect;
});

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

const IDS = ["A", "B", "C", "D", "E"];

/** `ready` items have their current version here; `stale` ones an older copy. */
function setup(
  planned: string[],
  options: { catalogue?: string[]; ready?: string[]; stale?: string[] } = {},
) {
  view = mount(<RunOfShowPanel />);
  const v = view;
  const catalogue = options.catalogue ?? planned;
  const ready = options.ready ?? catalogue;
  const local: LocalLibraryState = { ...emptyLocalState(), versions: {} };
  const blobs: Record<string, ReturnType<typeof blob>> = {};
  for (const id of ready) {
    local.versions[id] = { versionId: `${id}-v1`, state: "ready" };
    blobs[id] = blob(id, `${id}-v1`);
  }
  for (const id of options.stale ?? []) {
    local.versions[id] = { versionId: `${id}-v0`, state: "stale" };
    blobs[id] = blob(id, `${id}-v0`);
  }
  v.act(() => {
    v.engine.dispatch({
      type: "signed-in",
      user: USER,
      device: DEVICE,
      manifest: manifest(catalogue.map((id) => item({ id, title: `Item ${id}` }))),
      local,
      blobs,
    });
    v.engine.dispatch({ type: "plan-set", itemIds: planned });
  });
  return v;
}

const rows = () => [...document.querySelectorAll<HTMLLIElement>(".ros-row")];
const shownOrder = () =>
  rows()
    .map((row) => row.dataset.itemId)
    .join("");
const grip = (index: number) => rows()[index]!.querySelector<HTMLButtonElement>(".ros-row__grip")!;
const dialog = () => document.querySelector('[role="dialog"]');

function pointer(type: string, target: EventTarget, y: number, extra: PointerEventInit = {}) {
  act(() => {
    target.dispatchEvent(
      new PointerEvent(type, {
        bubbles: true,
        cancelable: true,
        pointerId: 1,
        button: 0,
        clientX: 10,
        clientY: y,
        ...extra,
      }),
    );
  });
}

/** Presses row `from` and releases over gap `gap`, the way a mouse does. */
function drag(from: number, gap: number, options: { release?: boolean } = {}) {
  const startY = from * ROW_PX + ROW_PX / 2;
  pointer("pointerdown", rows()[from]!.querySelector(".ros-row__open")!, startY);
  pointer("pointermove", window, gap * ROW_PX + 5);
  if (options.release !== false) pointer("pointerup", window, gap * ROW_PX + 5);
}

function key(target: HTMLElement, name: string) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true }));
  });
}

/** A pointer's click (a key's click has no count). */
function click(target: HTMLElement) {
  act(() => {
    target.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, detail: 1 }));
  });
}

const frame = () => act(() => new Promise((resolve) => setTimeout(resolve, 30)));

describe("reordering", () => {
  it.each([
    { gesture: "drag to gap 5", from: 0, to: 5, order: "BCDEA" },
    { gesture: "drag to gap 0", from: 4, to: 0, order: "EABCD" },
    { gesture: "drag to gap 3", from: 1, to: 3, order: "ACBDE" },
    { gesture: "drag to gap 1", from: 3, to: 1, order: "ADBCE" },
    { gesture: "drag to gap 2", from: 2, to: 2, order: "ABCDE" },
    { gesture: "drag to gap 3", from: 2, to: 3, order: "ABCDE" },
    { gesture: "ArrowUp", from: 0, order: "ABCDE" },
    { gesture: "ArrowUp", from: 3, order: "ABDCE" },
    { gesture: "ArrowDown", from: 1, order: "ACBDE" },
    { gesture: "ArrowDown", from: 4, order: "ABCDE" },
    { gesture: "Home", from: 3, order: "DABCE" },
    { gesture: "End", from: 1, order: "ACDEB" },
  ])("$gesture on row $from gives $order", ({ gesture, from, to, order }) => {
    const v = setup(IDS);
    if (to !== undefined) drag(from, to);
    else key(grip(from), gesture);
    expect(v.engine.getState().planned.join("")).toBe(order);
    expect(shownOrder()).toBe(order);
    expect(dialog()).toBeNull();
  });

  it("a held Down key walks the row to the bottom with focus on its grip", async () => {
    const v = setup(IDS);
    act(() => grip(1).focus());
    for (let i = 0; i < 5; i += 1) {
      key(document.activeElement as HTMLElement, "ArrowDown");
      await frame();
    }
    expect(v.engine.getState().planned.join("")).toBe("ACDEB");
    expect(document.activeElement).toBe(grip(4));
    expect(grip(4).getAttribute("aria-label")).toBe(
      "Reorder Item B, position 5 of 5. Drag it, or press the up and down arrow keys.",
    );
  });

  it("Escape, a second pointer and the right button leave the order and open nothing", () => {
    const v = setup(IDS);
    drag(0, 5, { release: false });
    expect(rows()[5 - 1]!.className).toContain("ros-row--drop-after");
    pointer("pointermove", window, 0, { pointerId: 2 });
    expect(rows()[4]!.className).toContain("ros-row--drop-after");
    key(document.body, "Escape");
    pointer("pointerup", window, 200);
    click(rows()[0]!);
    expect(v.engine.getState().planned.join("")).toBe("ABCDE");
    expect(dialog()).toBeNull();

    pointer("pointerdown", rows()[1]!, 60, { button: 2 });
    pointer("pointermove", window, 200);
    pointer("pointerup", window, 200);
    expect(v.engine.getState().planned.join("")).toBe("ABCDE");
    expect(rows()[1]!.className).not.toContain("ros-row--carried");
  });

  it("a press that travels 5 px opens nothing; one that stays opens the preview", () => {
    setup(IDS);
    pointer("pointerdown", rows()[2]!, 100);
    pointer("pointermove", window, 105);
    pointer("pointerup", window, 105);
    click(rows()[2]!);
    expect(dialog()).toBeNull();

    pointer("pointerdown", rows()[2]!, 100);
    pointer("pointerup", window, 100);
    click(rows()[2]!);
    expect(dialog()?.textContent).toContain("Item C");
    key(document.body, "Escape");
    expect(dialog()).toBeNull();
  });

  it.each(["a press", "a key"])(
    "gives the focus back to the row's open button when its preview closes, opened by %s",
    (how) => {
      setup(IDS);
      const open = rows()[2]!.querySelector<HTMLButtonElement>(".ros-row__open")!;
      // A press leaves the focus where it was: on another row's grip, say.
      act(() => grip(0).focus());
      if (how === "a press") {
        pointer("pointerdown", open, 100);
        pointer("pointerup", window, 100);
        click(open);
      } else {
        act(() => open.focus());
        act(() => void open.dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 0 })));
      }
      expect(dialog()).not.toBeNull();
      key(document.body, "Escape");
      expect(dialog()).toBeNull();
      expect(document.activeElement).toBe(open);
    },
  );
});

describe("rows", () => {
  it("leaves out entries no longer in the catalogue, numbers without a gap and moves among what is shown", () => {
    const v = setup(["A", "gone", "B", "C"], { catalogue: ["A", "B", "C"] });
    expect(rows().map((row) => row.querySelector(".ros-row__pos")!.textContent)).toEqual([
      "01",
      "02",
      "03",
    ]);
    expect(v.text()).toContain("≈ 3:00 · 3 items");
    // Past the hidden entry: lands second among the rows shown, the hidden entry kept.
    drag(0, 2);
    expect(shownOrder()).toBe("BAC");
    expect(v.engine.getState().planned).toContain("gone");
    key(grip(1), "ArrowUp");
    expect(shownOrder()).toBe("ABC");
    expect(v.engine.getState().planned).toHaveLength(4);
  });

  it("marks rows not on this device, an older copy included, and disables presenting them", () => {
    const v = setup(["A", "B", "C"], { ready: [], stale: ["B"] });
    const metas = rows().map((row) => row.querySelector(".ros-row__meta")!.textContent);
    expect(metas).toEqual([
      "Video · 1:00 · still arriving on this laptop",
      "Video · 1:00 · still arriving on this laptop",
      "Video · 1:00 · still arriving on this laptop",
    ]);
    const from = rows()[1]!.querySelector<HTMLButtonElement>('[aria-label="Present from Item B"]')!;
    expect(from.disabled).toBe(true);
    expect(from.title).toBe("Still arriving on this laptop");
    const all = [...document.querySelectorAll<HTMLButtonElement>("button")].find(
      (b) => b.textContent === "Present this run of show",
    )!;
    expect(all.disabled).toBe(true);
    expect(all.title).toBe("Nothing in this queue is on this laptop yet.");
    expect(v.text()).toContain("Nothing in this queue is on this laptop yet.");
  });

  it("removes and clears; one row reads in the singular, none shows no estimate", () => {
    const v = setup(["A", "B"]);
    act(() => document.querySelector<HTMLButtonElement>('[aria-label="Remove Item A"]')!.click());
    expect(v.text()).toContain("≈ 1:00 · 1 item");
    const clear = [...document.querySelectorAll<HTMLButtonElement>("button")].find(
      (b) => b.textContent === "Clear",
    )!;
    act(() => clear.click());
    expect(v.engine.getState().planned).toEqual([]);
    expect(v.text()).not.toContain("≈");
    expect(v.text()).toContain("Nothing queued yet.");
  });
});

describe("presenting", () => {
  const presentAll = () =>
    [...document.querySelectorAll<HTMLButtonElement>("button")].find(
      (b) => b.textContent === "Present this run of show",
    )!;

  it("starts the whole run at the first row on this laptop when the first is not here", async () => {
    const v = setup(["A", "gone", "B", "C"], { catalogue: ["A", "B", "C"], ready: ["C"] });
    expect(presentAll().disabled).toBe(false);
    expect(presentAll().title).toBe("Starts at “Item C”, the first one on this laptop");
    await act(async () => presentAll().click());
    const { presenting, notice } = v.engine.getState();
    expect(notice).toBeNull();
    expect(presenting).toMatchObject({ active: true, queue: ["A", "B", "C"], index: 2 });
  });

  it("presents from a row with the rows shown as the queue", async () => {
    const v = setup(["A", "gone", "B", "C"], { catalogue: ["A", "B", "C"] });
    expect(presentAll().title).toBe("");
    await act(async () =>
      document.querySelector<HTMLButtonElement>('[aria-label="Present from Item B"]')!.click(),
    );
    expect(v.engine.getState().presenting).toMatchObject({
      active: true,
      queue: ["A", "B", "C"],
      index: 1,
    });
    expect(v.engine.getState().planned).toEqual(["A", "gone", "B", "C"]);
  });
});
