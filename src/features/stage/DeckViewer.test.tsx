// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PAGE_SIDE_PX } from "../../lib/deckLayout";
import { LONGEST_WAIT_MS } from "../../lib/stageWaits";
import { emptyStageState, type StageState } from "../../platform/types";
import { mount } from "../render.test-util";
import { DeckViewer } from "./DeckViewer";
import { Stage } from "./Stage";

// A five-page 16:9 deck whose pages finish drawing when the test says so.
const pdf = vi.hoisted(() => ({ finish: new Map<number, () => void>() }));
vi.mock("../../lib/pdf", () => ({
  openPdf: () => ({
    promise: Promise.resolve({
      numPages: 5,
      getPage: async (n: number) => ({
        getViewport: ({ scale }: { scale: number }) => ({
          width: 1280 * scale,
          height: 720 * scale,
        }),
        getAnnotations: async () => [],
        render: () => ({ promise: new Promise<void>((resolve) => pdf.finish.set(n, resolve)) }),
      }),
    }),
    destroy: async () => undefined,
  }),
}));

// A 16:10 screen: 1600 × 1000. A page's frame measures as its style sets it.
const SCREEN = { width: 1600, height: 1000 };
const measured = (axis: "width" | "height") =>
  function (this: HTMLElement) {
    if (this.classList.contains("deck__page")) return parseFloat(this.style[axis]) || 0;
    return SCREEN[axis];
  };
const scrollTops = new WeakMap<HTMLElement, number>();

let view: ReturnType<typeof mount> | null = null;
beforeEach(() => {
  pdf.finish.clear();
  Object.defineProperty(HTMLElement.prototype, "clientWidth", {
    configurable: true,
    get: measured("width"),
  });
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get: measured("height"),
  });
  Object.defineProperty(HTMLElement.prototype, "scrollTop", {
    configurable: true,
    get(this: HTMLElement) {
      return scrollTops.get(this) ?? 0;
    },
    set(this: HTMLElement, top: number) {
      scrollTops.set(this, top);
    },
  });
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({
    fillRect: () => undefined,
    drawImage: () => undefined,
  } as never);
});
afterEach(() => {
  view?.unmount();
  view = null;
  vi.restoreAllMocks();
  vi.useRealTimers();
  for (const name of ["clientWidth", "clientHeight", "scrollTop"]) {
    delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
  }
});

/** Lets the document load and the draws begin. */
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const drawn = async (page: number) => {
  expect(pdf.finish.has(page)).toBe(true);
  await act(async () => pdf.finish.get(page)!());
  await settle();
};
const chevrons = () => view!.container.querySelectorAll(".deck__step").length;

describe("the deck viewer", () => {
  it("is shown once the page it is on is drawn, not another page; its page buttons wait for it", async () => {
    const shown = vi.fn();
    view = mount(<DeckViewer url="asset://deck" page={3} onShown={shown} />);
    await settle();
    await settle();
    await drawn(1);
    expect(shown).not.toHaveBeenCalled();
    expect(chevrons()).toBe(0);
    await drawn(3);
    expect(shown).toHaveBeenCalledTimes(1);
    expect(chevrons()).toBe(2);
  });

  it("draws a page the first time on its own canvas, hidden until the page is whole", async () => {
    const copy = vi.fn();
    vi.mocked(HTMLCanvasElement.prototype.getContext).mockReturnValue({
      fillRect: () => undefined,
      drawImage: copy,
    } as never);
    view = mount(<DeckViewer url="asset://deck" page={1} />);
    await settle();
    await settle();
    const canvas = view.container.querySelector<HTMLCanvasElement>(
      '.deck__slot[data-page="1"] canvas',
    )!;
    expect(pdf.finish.has(1)).toBe(true);
    expect(canvas.width).toBeGreaterThan(0);
    expect(canvas.style.visibility).toBe("hidden");
    await drawn(1);
    expect(canvas.style.visibility).toBe("");
    expect(copy).not.toHaveBeenCalled();
  });

  it("draws the pages ahead only once the page in view is drawn, never beside it", async () => {
    const frame = () =>
      act(
        () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))),
      );
    view = mount(<DeckViewer url="asset://deck" page={1} />);
    await settle();
    await settle();
    expect(pdf.finish.has(1)).toBe(true);
    await frame();
    await frame();
    expect(pdf.finish.has(2)).toBe(false);
    await drawn(1);
    await frame();
    await settle();
    expect(pdf.finish.has(2)).toBe(true);
  });

  it("on a screen taller than the page, the page parked on is the only one in view, clear of the buttons", async () => {
    view = mount(<DeckViewer url="asset://deck" page={2} />);
    await settle();
    await settle();
    const slot = view.container.querySelector<HTMLElement>('.deck__slot[data-page="2"]')!;
    expect(parseFloat(slot.style.height)).toBe(SCREEN.height);
    const frame = slot.querySelector<HTMLElement>(".deck__page")!.style;
    const left = parseFloat(frame.left);
    const top = parseFloat(frame.top);
    const width = parseFloat(frame.width);
    const height = parseFloat(frame.height);
    expect(left).toBeGreaterThanOrEqual(PAGE_SIDE_PX);
    expect(left + width).toBeLessThanOrEqual(SCREEN.width - PAGE_SIDE_PX);
    expect(top).toBeGreaterThanOrEqual(0);
    expect(top + height).toBeLessThanOrEqual(SCREEN.height);
    expect(width / height).toBeCloseTo(16 / 9);
  });
});

describe("a deck coming onto the stage", () => {
  it("keeps the item before up to the long bound, and is told shown only once its page is drawn", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const told: Array<string | null> = [];
    const state = (kind: StageState["kind"], url: string): StageState => ({
      ...emptyStageState(),
      blank: false,
      kind,
      itemId: url,
      url,
    });
    const stage = (shown: StageState) => (
      <Stage
        stageState={shown}
        deckPage={1}
        onItemShown={(s) => told.push(s.itemId)}
        zoomed={false}
        onToggleZoom={() => undefined}
      />
    );
    const flush = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    view = mount(stage(state("image", "asset://a")));
    const v = view;
    const picture = v.container.querySelector("img")!;
    await act(async () => void picture.dispatchEvent(new Event("load")));
    const onTop = () => v.container.querySelector(".stage__layer--shown");
    expect(onTop()?.querySelector("img")).not.toBeNull();

    v.rerender(stage(state("deck", "asset://d")));
    await flush();
    await flush();
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    expect(onTop()?.querySelector("img")).not.toBeNull();
    await act(async () => void (await vi.advanceTimersByTimeAsync(LONGEST_WAIT_MS - 300)));
    // Out of time, it takes the stage as it is, but a raise must not go ahead on it.
    expect(onTop()?.querySelector(".deck")).not.toBeNull();
    expect(told).toEqual(["asset://a"]);
    await act(async () => pdf.finish.get(1)!());
    await flush();
    expect(told).toEqual(["asset://a", "asset://d"]);
  });
});
