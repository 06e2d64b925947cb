// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { emptyStageState, type StagePlayback, type StageState } from "../../platform/types";
import { makeEngine } from "../../state/engine.test-util";
import { mount } from "../render.test-util";
import { pageForArrival } from "./stagePages";
import { StageWindow } from "./StageWindow";
import { APP_VERSION } from "../../lib/version";

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function stageWindow({ recovered = false } = {}) {
  const harness = makeEngine();
  const handlers = new Set<(state: StageState) => void>();
  const sent: StageState[] = [];
  const fullscreen: boolean[] = [];
  const calls: string[] = [];
  const platform = harness.platform;
  platform.onStageState = (handler) => {
    handlers.add(handler);
    return () => void handlers.delete(handler);
  };
  platform.broadcastStage = async (state) => {
    sent.push(state);
  };
  platform.setStageFullscreen = async (on) => {
    fullscreen.push(on);
  };
  platform.requestStageState = async () => void calls.push("request");
  platform.stageMounted = async () => void calls.push("mounted");
  Object.assign(platform, { pageRecovered: () => recovered });
  const playback: StagePlayback[] = [];
  platform.reportStagePlayback = async (report) => void playback.push(report);
  view = mount(<StageWindow />, { harness, stage: true });
  const v = view;
  const arrive = (state: Partial<StageState>) =>
    v.act(() => {
      for (const handler of [...handlers]) handler({ ...emptyStageState(), ...state });
    });
  const key = (key: string, init: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent("keydown", { key, cancelable: true, ...init });
    v.act(() => void window.dispatchEvent(event));
    return event;
  };
  const overlay = () => v.container.querySelector("[data-stage-overlay]")?.textContent ?? null;
  return { view: v, arrive, key, sent, fullscreen, calls, overlay, playback };
}

const deck = (
  itemId: string,
  deckPage: number,
  pageCount: number | null = 20,
): Partial<StageState> => ({
  blank: false,
  kind: "deck",
  itemId,
  title: `Deck ${itemId}`,
  url: `asset://${itemId}`,
  mime: "application/pdf",
  pageCount,
  deckPage,
});

describe("the Stage window", () => {
  it("asks for the stage, reports it mounted, asks for full screen, and starts on its empty line", () => {
    const s = stageWindow();
    expect(s.calls).toEqual(["request", "mounted"]);
    expect(s.fullscreen).toEqual([true]);
    expect(s.overlay()).toBe(
      "Nothing on the Stage yet.Press Present in the main window. This is the window to share.",
    );
    expect(document.title).toBe(`Halvex Presenter ${APP_VERSION} — Stage`);
    const menu = new MouseEvent("contextmenu", { cancelable: true });
    window.dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
  });

  it("loaded again after a crash, says nothing before its item: it may already be shared", () => {
    const s = stageWindow({ recovered: true });
    expect(s.calls).toEqual(["request", "mounted"]);
    expect(s.overlay()).toBeNull();
    expect(s.view.text()).toBe("");
    s.arrive({ blank: false, kind: "image", itemId: "p", title: "Pier", url: null });
    expect(s.overlay()).toBe(
      "Waiting for Pier…This window has the item but no file it can draw yet — if this stays up, the file never arrived.",
    );
  });

  it("is plain black while blanked, and comes back on the page the cockpit is on", () => {
    const s = stageWindow();
    s.arrive(deck("a", 6));
    expect(s.overlay()).toBeNull();
    s.arrive({ deckPage: 6 });
    expect(s.overlay()).toBeNull();
    expect(s.view.container.querySelector(".stage--black")).not.toBeNull();
    s.arrive(deck("a", 6));
    s.key("ArrowRight");
    expect(s.sent.at(-1)).toMatchObject({ itemId: "a", deckPage: 7 });
  });

  it("opens another deck on page 1, keeps the page of the deck already shown", () => {
    const s = stageWindow();
    s.arrive(deck("a", 14));
    s.arrive(deck("b", 14));
    s.key("ArrowRight");
    expect(s.sent.at(-1)).toMatchObject({ itemId: "b", deckPage: 2 });
    s.arrive(deck("b", 7));
    s.key("PageDown");
    expect(s.sent.at(-1)).toMatchObject({ itemId: "b", deckPage: 8 });
    expect(s.sent).toHaveLength(2);
  });

  it("turns one page per press, stops at the ends, and leaves modified keys to the cockpit", () => {
    const s = stageWindow();
    s.arrive(deck("a", 19));
    expect(s.key("PageDown").defaultPrevented).toBe(true);
    s.key("ArrowRight");
    s.key("ArrowRight", { ctrlKey: true });
    s.key("ArrowLeft", { shiftKey: true });
    expect(s.sent.map((state) => state.deckPage)).toEqual([20]);
    // Two quick presses count from the page each one left, even before any echo comes back.
    s.key("ArrowLeft");
    s.key("ArrowLeft");
    s.arrive({ ...deck("a", 19) });
    expect(s.sent.map((state) => state.deckPage)).toEqual([20, 19, 18]);
    s.key("ArrowLeft");
    expect(s.sent.at(-1)?.deckPage).toBe(17);
  });

  it("Escape leaves full screen and F11 restores it", () => {
    const s = stageWindow();
    s.key("Escape");
    expect(s.key("F11").defaultPrevented).toBe(true);
    s.key("F11");
    expect(s.fullscreen).toEqual([true, false, true, false]);
  });

  it("tells the main window of a refused video start, and again once a click starts it", async () => {
    const play = vi
      .spyOn(HTMLMediaElement.prototype, "play")
      .mockRejectedValueOnce(new DOMException("gesture", "NotAllowedError"))
      .mockResolvedValue(undefined);
    Object.defineProperty(HTMLMediaElement.prototype, "readyState", {
      configurable: true,
      get: () => 4,
    });
    try {
      const s = stageWindow();
      s.arrive({ blank: false, kind: "video", itemId: "v", title: "Clip", url: "asset://v" });
      await s.view.act(async () => undefined);
      const refusal =
        "The browser will not start a video with sound until this window is clicked. Click the screen to play it.";
      expect(s.playback).toEqual([{ itemId: "v", refusal }]);
      await s.view.act(
        async () => void (s.view.container.querySelector(".stage-video") as HTMLElement).click(),
      );
      expect(s.playback).toEqual([
        { itemId: "v", refusal },
        { itemId: "v", refusal: null },
      ]);
    } finally {
      play.mockRestore();
      delete (HTMLMediaElement.prototype as { readyState?: number }).readyState;
    }
  });

  it("waits with the title for an item with no file, and names a file it cannot read", () => {
    const s = stageWindow();
    s.arrive({ itemId: "a", title: "Plant tour", blank: true });
    expect(s.overlay()).toBe(
      "Waiting for Plant tour…This window has the item but no file it can draw yet — if this stays up, the file never arrived.",
    );
    s.arrive({ blank: false, kind: "image", itemId: "p", title: "Site map", url: "asset://p" });
    const img = s.view.container.querySelector("img")!;
    s.view.act(() => void img.dispatchEvent(new Event("error")));
    expect(s.overlay()).toBe(
      "Site map did not load.The picture could not be read from this laptop. Present it again, or check on this laptop that the download finished.",
    );
    s.arrive({ blank: false, kind: "image", itemId: "q", title: "Other", url: "asset://q" });
    expect(s.overlay()).toBeNull();
  });
});

describe("pageForArrival", () => {
  it.each([
    [null, "a", 6, 6],
    ["a", "a", 7, 7],
    ["a", "b", 14, 1],
    ["a", null, 3, 3],
  ] as const)("last %s, arriving %s on page %i → %i", (last, item, page, shown) => {
    expect(pageForArrival(last, item, page)).toBe(shown);
  });
});

describe("the Stage window telling the cockpit an item is on screen", () => {
  it("sends each new item back once it took the stage, drawn or failed, and nothing before", async () => {
    const s = stageWindow();
    const picture = (itemId: string): Partial<StageState> => ({
      blank: false,
      kind: "image",
      itemId,
      title: itemId,
      url: `asset://${itemId}`,
    });
    const settle = (itemId: string, event: "load" | "error") =>
      s.view.act(
        () =>
          void s.view.container
            .querySelector(`img[src="asset://${itemId}"]`)!
            .dispatchEvent(new Event(event)),
      );
    const back = () => s.sent.map((state) => state.itemId);
    // The report waits for the frame that paints the item.
    const reported = (items: string[]) =>
      s.view.act(() => vi.waitFor(() => expect(back()).toEqual(items), { timeout: 30_000 }));
    s.arrive(picture("a"));
    expect(back()).toEqual([]);
    settle("a", "load");
    await reported(["a"]);
    // The same item sent again (a page answer, a request) is already on screen: nothing more, in
    // the frames a report would take.
    s.arrive(picture("a"));
    s.arrive(picture("b"));
    await s.view.act(() => new Promise((resolve) => setTimeout(resolve, 100)));
    expect(back()).toEqual(["a"]);
    settle("b", "error");
    await reported(["a", "b"]);
    expect(s.sent[1]).toMatchObject({ itemId: "b", url: "asset://b", deckPage: 1 });
  });

  it.each([
    ["the next item came beneath it", false],
    ["both states came in one render", true],
  ])(
    "sends the item back again at once when the representative steps back to it before the next was drawn: %s",
    async (_name, together) => {
      const s = stageWindow();
      const painted = () => s.view.act(() => new Promise((resolve) => setTimeout(resolve, 100)));
      const clip = {
        blank: false,
        kind: "video",
        itemId: "v",
        title: "Clip",
        url: "asset://v",
      } as const;
      const picture = {
        blank: false,
        kind: "image",
        itemId: "p",
        title: "Site",
        url: "asset://p",
      } as const;
      s.arrive(clip);
      const video = s.view.container.querySelector("video")!;
      s.view.act(() => void video.dispatchEvent(new Event("loadeddata")));
      await painted();
      // Its own report comes back to it too.
      s.arrive(s.sent[0]!);
      // Painted already: told without waiting for a frame, which a covered window draws seldom.
      const frame = vi.spyOn(window, "requestAnimationFrame");
      if (together) {
        s.view.act(() => {
          s.arrive(picture);
          s.arrive(clip);
        });
      } else {
        s.arrive(picture);
        s.arrive(clip);
      }
      expect(s.sent.map((state) => state.itemId)).toEqual(["v", "v"]);
      expect(frame).not.toHaveBeenCalled();
      frame.mockRestore();
      // Sent again as it is (a page answer), it is not told again.
      s.arrive(clip);
      await painted();
      expect(s.sent.map((state) => state.itemId)).toEqual(["v", "v"]);
    },
  );
});
