// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { EXTERNAL_LINK_DESKTOP_HINT, RELEASE_LATEST_MS, remoteFileRefusal } from "../../lib/media";
import { LONGEST_WAIT_MS } from "../../lib/stageWaits";
import { emptyStageState } from "../../platform/types";
import { makeEngine } from "../../state/engine.test-util";
import { mount } from "../render.test-util";
import { Stage } from "./Stage";
import { PICTURE_READ_FAILED } from "./StagePicture";
import { FULLSCREEN_SETTLE_MS, StagePlayer } from "./StagePlayer";
import { StageVideo } from "./StageVideo";

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function player(url: string, openExternal: boolean) {
  const harness = makeEngine();
  const opened: string[] = [];
  Object.assign(harness.platform, {
    capabilities: { ...harness.platform.capabilities, openExternal },
    openExternal: async (address: string) => void opened.push(address),
  });
  const onClose = vi.fn();
  view = mount(<StagePlayer url={url} onClose={onClose} />, { harness });
  const buttons = () => [...view!.container.querySelectorAll("button")].map((b) => b.textContent);
  const press = (text: string) =>
    act(() =>
      [...view!.container.querySelectorAll("button")].find((b) => b.textContent === text)!.click(),
    );
  return { view, opened, onClose, buttons, press };
}

const escape = () =>
  act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));

describe("the linked-video player", () => {
  it("frames a YouTube link in the sandboxed 16:9 player and nothing else", () => {
    const { view } = player("https://www.youtube.com/watch?v=aqz-KE-bpKQ&t=90", true);
    const frame = view.container.querySelector("iframe")!;
    expect(frame.getAttribute("src")).toBe(
      "https://www.youtube.com/embed/aqz-KE-bpKQ?autoplay=1&rel=0&modestbranding=1&start=90",
    );
    expect(frame.getAttribute("sandbox")).toBe(
      "allow-scripts allow-same-origin allow-presentation",
    );
    expect(frame.getAttribute("title")).toBe("YouTube player");
  });

  it("never frames a web page; on the desktop it says how to open it with what is on screen", () => {
    const { view, buttons } = player("https://www.example.com/case-studies/harbour", false);
    expect(view.container.querySelector("iframe, video")).toBeNull();
    expect(view.text()).toContain("This link opens on the web, not here.");
    expect(view.text()).toContain("https://www.example.com/case-studies/harbour");
    expect(view.text()).toContain(EXTERNAL_LINK_DESKTOP_HINT);
    // The hint names the address shown above it, never a control or component that is not there.
    expect(EXTERNAL_LINK_DESKTOP_HINT).toContain("address above");
    expect(buttons()).not.toContain("Open in a tab");
  });

  it("offers a tab in the browser build for web addresses only", () => {
    const web = player("https://www.example.com/case", true);
    web.press("Open in a tab");
    expect(web.opened).toEqual(["https://www.example.com/case"]);
    web.view.unmount();
    view = null;
    const script = player("javascript:alert(1)", true);
    expect(script.view.text()).toContain("This link opens on the web, not here.");
    expect(script.buttons()).not.toContain("Open in a tab");
  });

  it("says so when a linked file does not play, and offers the tab only where it can", () => {
    const { view, buttons } = player("https://cdn.example.com/walkthrough.MOV?x=1", true);
    const video = view.container.querySelector("video")!;
    act(() => void video.dispatchEvent(new Event("error")));
    expect(view.text()).toContain(remoteFileRefusal());
    expect(buttons()).toContain("Open in a tab");
  });

  it("turns an unanswered full-screen request into filling the window, and Escape undoes one step at a time", () => {
    vi.useFakeTimers();
    Object.defineProperty(document, "fullscreenEnabled", { configurable: true, value: true });
    HTMLElement.prototype.requestFullscreen = () => new Promise<void>(() => undefined);
    const { view, onClose, buttons, press } = player("https://vimeo.com/123", true);
    press("Full screen");
    act(() => void vi.advanceTimersByTime(FULLSCREEN_SETTLE_MS));
    expect(buttons()).toContain("Fill the window");
    expect(view.text()).toContain(
      "This window will not go full screen here. Fill the window instead, or maximise it by hand.",
    );
    press("Fill the window");
    expect(view.container.querySelector(".linked-player--filling")).not.toBeNull();
    escape();
    expect(view.container.querySelector(".linked-player--filling")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    escape();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("the stage video", () => {
  it("names a refused start, and a click on the stage starts it and clears the line", async () => {
    const play = vi
      .spyOn(HTMLMediaElement.prototype, "play")
      .mockRejectedValueOnce(new DOMException("gesture", "NotAllowedError"))
      .mockResolvedValue(undefined);
    Object.defineProperty(HTMLMediaElement.prototype, "readyState", {
      configurable: true,
      get: () => 4,
    });
    view = mount(
      <StageVideo
        stageState={{ ...emptyStageState(), blank: false, kind: "video", url: "asset:/a.mp4" }}
      />,
    );
    await act(async () => undefined);
    expect(view.text()).toContain(
      "The browser will not start a video with sound until this window is clicked. Click the screen to play it.",
    );
    await act(
      async () => void (view!.container.querySelector(".stage-video") as HTMLElement).click(),
    );
    expect(play).toHaveBeenCalledTimes(2);
    expect(view.container.querySelector(".stage__refusal")).toBeNull();
    // Without a known length there is no scrub bar, and the clock reads zero.
    expect(view.container.querySelector('input[type="range"]')).toBeNull();
    expect(view.container.querySelector(".video-controls__clock")!.textContent).toBe("0:00 / 0:00");
    delete (HTMLMediaElement.prototype as { readyState?: number }).readyState;
  });
});

describe("a video leaving the page", () => {
  const spies = () => {
    vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
    const pause = vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
    const load = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
    return { pause, load };
  };

  it("lets go of its file at once: a linked file", () => {
    const { pause, load } = spies();
    view = mount(<StagePlayer url="https://cdn.example.com/clip.mp4" onClose={vi.fn()} />);
    const video = view.container.querySelector("video")!;
    expect(video.getAttribute("src")).not.toBeNull();
    view.unmount();
    view = null;
    expect(video.hasAttribute("src")).toBe(false);
    expect(pause).toHaveBeenCalled();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["once the frame without it is painted", true],
    ["later where the page draws no frames", false],
  ])("the stage's video lets go of its file %s, and once only", (_name, drawsFrames) => {
    const { load } = spies();
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((frame) => frames.push(frame));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    view = mount(
      <StageVideo
        stageState={{ ...emptyStageState(), blank: false, kind: "video", url: "asset:/a.mp4" }}
      />,
    );
    const video = view.container.querySelector("video")!;
    view.unmount();
    view = null;
    // Its release blocks the page's thread: not before the item in its place is painted.
    expect([video.hasAttribute("src"), load.mock.calls.length]).toEqual([true, 0]);
    if (drawsFrames) {
      // The next item's report, asked for in the same frame, goes first: a covered Stage's raise
      // waits for it.
      let reportedFirst: boolean | null = null;
      requestAnimationFrame(() =>
        setTimeout(() => (reportedFirst = load.mock.calls.length === 0), 0),
      );
      for (const frame of frames.splice(0)) frame(0);
      vi.advanceTimersByTime(1);
      expect(reportedFirst).toBe(true);
    } else {
      vi.advanceTimersByTime(RELEASE_LATEST_MS);
    }
    expect([video.hasAttribute("src"), load.mock.calls.length]).toEqual([false, 1]);
    for (const frame of frames.splice(0)) frame(0);
    vi.advanceTimersByTime(RELEASE_LATEST_MS);
    expect(load).toHaveBeenCalledTimes(1);
  });
});

/** The stage with one item, telling each item it shows to `onShown`. */
function itemStage(
  kind: "video" | "image" | "deck",
  url: string,
  onShown: (itemId: string | null) => void,
) {
  return (
    <Stage
      stageState={{ ...emptyStageState(), blank: false, kind, itemId: url, url }}
      deckPage={1}
      onItemShown={(state) => onShown(state.itemId)}
      zoomed={false}
      onToggleZoom={() => undefined}
    />
  );
}

describe("a video the stage moves on from", () => {
  it("falls silent and still at once, keeps its picture until the next item is shown, and each item is told shown once", async () => {
    vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
    const pause = vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
    const shown: Array<string | null> = [];
    const stage = (kind: "video" | "image", url: string) =>
      itemStage(kind, url, (itemId) => shown.push(itemId));
    view = mount(stage("video", "asset://v"));
    const v = view;
    const video = v.container.querySelector("video")!;
    await act(async () => void video.dispatchEvent(new Event("loadeddata")));
    expect(shown).toEqual(["asset://v"]);
    expect(video.muted).toBe(false);

    v.rerender(stage("image", "asset://p"));
    await act(async () => undefined);
    expect(v.container.querySelector("video")).toBe(video);
    expect(video.muted).toBe(true);
    expect(pause).toHaveBeenCalled();
    expect(shown).toEqual(["asset://v"]);

    const picture = v.container.querySelector<HTMLImageElement>('img[src="asset://p"]')!;
    await act(async () => void picture.dispatchEvent(new Event("load")));
    expect(v.container.querySelector("video")).toBeNull();
    expect(shown).toEqual(["asset://v", "asset://p"]);
  });
});

describe("a video the representative steps back to before the next item took the stage", () => {
  const stage = (kind: "video" | "image" | "deck", url: string, shown: Array<string | null>) =>
    itemStage(kind, url, (itemId) => shown.push(itemId));

  /** The video on the stage, its file read and its start made. */
  const presented = async (shown: Array<string | null>) => {
    const v = mount(stage("video", "asset://v", shown));
    view = v;
    const video = v.container.querySelector("video")!;
    await act(async () => {
      video.dispatchEvent(new Event("loadedmetadata"));
      video.dispatchEvent(new Event("loadeddata"));
    });
    return { v, video };
  };

  it.each([
    ["a deck", "deck", false, false],
    ["a picture", "image", false, false],
    ["another video", "video", false, false],
    ["a picture, muted and paused by the representative", "image", true, true],
  ] as const)(
    "after %s: plays on as it was, with its sound, and is told shown again at once",
    async (_name, nextKind, mutedBefore, pausedBefore) => {
      const shown: Array<string | null> = [];
      const { v, video } = await presented(shown);
      expect(video.paused).toBe(false);
      if (mutedBefore) await act(async () => void (video.muted = true));
      if (pausedBefore) await act(async () => video.pause());
      expect(shown).toEqual(["asset://v"]);

      v.rerender(stage(nextKind, "asset://n", shown));
      await act(async () => undefined);
      expect([video.muted, video.paused]).toEqual([true, true]);

      v.rerender(stage("video", "asset://v", shown));
      await act(async () => undefined);
      expect(v.container.querySelector("video")).toBe(video);
      expect([video.muted, video.paused]).toEqual([mutedBefore, pausedBefore]);
      expect(v.container.querySelector(".video-controls button")!.textContent).toBe(
        pausedBefore ? "▶ Play" : "❙❙ Pause",
      );
      expect(shown).toEqual(["asset://v", "asset://v"]);
    },
  );

  it.each([
    ["at its end", true],
    ["paused by the representative", false],
  ])("standing still (%s), it is left as it was, and stays so once back", async (_name, ended) => {
    const shown: Array<string | null> = [];
    const { v, video } = await presented(shown);
    await act(async () => video.pause());
    Object.defineProperty(video, "ended", { configurable: true, value: ended });
    const pause = vi.spyOn(video, "pause");
    const play = vi.spyOn(video, "play");

    v.rerender(stage("image", "asset://n", shown));
    await act(async () => undefined);
    expect([video.muted, video.paused, pause.mock.calls.length]).toEqual([false, true, 0]);

    v.rerender(stage("video", "asset://v", shown));
    await act(async () => undefined);
    expect(v.container.querySelector("video")).toBe(video);
    expect([video.muted, video.paused, play.mock.calls.length]).toEqual([false, true, 0]);
    expect(shown).toEqual(["asset://v", "asset://v"]);
  });

  it("starts once back when it left before its file was read, and is told shown once drawn", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const shown: Array<string | null> = [];
    view = mount(stage("video", "asset://v", shown));
    const v = view;
    const video = v.container.querySelector("video")!;
    // Nothing of the file read yet when its wait ran out and it took the stage.
    Object.defineProperty(video, "readyState", { configurable: true, value: 0 });
    await act(async () => void (await vi.advanceTimersByTimeAsync(LONGEST_WAIT_MS)));
    v.rerender(stage("image", "asset://n", shown));
    await act(async () => void video.dispatchEvent(new Event("loadedmetadata")));
    expect(video.paused).toBe(true);
    v.rerender(stage("video", "asset://v", shown));
    await act(async () => undefined);
    expect(video.paused).toBe(false);
    expect(shown).toEqual([]);
    await act(async () => void video.dispatchEvent(new Event("loadeddata")));
    expect(shown).toEqual(["asset://v"]);
  });
});

describe("a picture on the stage", () => {
  it("is told shown only once it is on top, so a raise never shows the picture before", async () => {
    const onTopWhenTold: string[] = [];
    const stage = (url: string) =>
      itemStage("image", url, () =>
        onTopWhenTold.push(
          v.container.querySelector("img.stage__shown")?.getAttribute("src") ?? "none",
        ),
      );
    view = mount(stage("asset://a"));
    const v = view;
    const load = (url: string) =>
      act(
        async () =>
          void v.container.querySelector(`img[src="${url}"]`)!.dispatchEvent(new Event("load")),
      );
    await load("asset://a");
    v.rerender(stage("asset://b"));
    await load("asset://b");
    await vi.waitFor(() => expect(onTopWhenTold).toHaveLength(2));
    expect(onTopWhenTold).toEqual(["asset://a", "asset://b"]);
  });

  it("stays up until the next one has decoded beneath it, which then takes its place", async () => {
    const results: Array<string | null> = [];
    const stage = (url: string, stale = false) => (
      <Stage
        stageState={{ ...emptyStageState(), blank: false, kind: "image", itemId: url, url, stale }}
        deckPage={1}
        onAssetError={(message) => results.push(message)}
        zoomed={false}
        onToggleZoom={() => undefined}
      />
    );
    view = mount(stage("asset://a"));
    const v = view;
    const pictures = () =>
      [...v.container.querySelectorAll("img")].map(
        (img) =>
          `${img.getAttribute("src")}${img.classList.contains("stage__shown") ? " shown" : ""}`,
      );
    const badge = () => v.container.querySelector(".stage__stale") !== null;
    const img = (url: string) => v.container.querySelector<HTMLImageElement>(`img[src="${url}"]`)!;
    const settle = async (url: string, event: "load" | "error") => {
      const element = img(url);
      await act(async () => void element.dispatchEvent(new Event(event)));
      return element;
    };

    expect(pictures()).toEqual(["asset://a"]);
    await settle("asset://a", "load");
    expect(pictures()).toEqual(["asset://a shown"]);

    // The next picture decodes beneath the one shown, and its badge waits for it.
    v.rerender(stage("asset://b", true));
    expect(pictures()).toEqual(["asset://b", "asset://a shown"]);
    expect(badge()).toBe(false);
    const coming = await settle("asset://b", "load");
    expect(pictures()).toEqual(["asset://b shown"]);
    expect(img("asset://b")).toBe(coming);
    expect(badge()).toBe(true);

    // One that cannot be read takes the old picture down: nothing stays up that left the stage.
    v.rerender(stage("asset://c"));
    await settle("asset://c", "error");
    expect(pictures()).toEqual([]);
    expect(results).toEqual([null, null, PICTURE_READ_FAILED]);

    // A picture replaced while it decodes says nothing once its decode ends.
    let decoded = () => undefined as void;
    vi.spyOn(HTMLImageElement.prototype, "decode").mockImplementation(
      () => new Promise<void>((resolve) => (decoded = resolve)),
    );
    v.rerender(stage("asset://d"));
    await settle("asset://d", "load");
    v.rerender(stage("asset://e"));
    await act(async () => decoded());
    expect(pictures()).toEqual(["asset://e"]);
    expect(results).toEqual([null, null, PICTURE_READ_FAILED]);
  });
});

describe("a picture skipped on the way to another kind", () => {
  it("never reaches the screen, and loads afresh should the stage come back to it", async () => {
    vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
    const stage = (kind: "video" | "image", url: string) => (
      <Stage
        stageState={{ ...emptyStageState(), blank: false, kind, itemId: url, url }}
        deckPage={1}
        zoomed={false}
        onToggleZoom={() => undefined}
      />
    );
    view = mount(stage("image", "asset://a"));
    const v = view;
    const load = (url: string) =>
      act(async () => {
        const img = v.container.querySelector(`img[src="${url}"]`);
        img?.dispatchEvent(new Event("load"));
      });
    const onScreen = () =>
      v.container.querySelector(".stage__layer--shown img.stage__shown")?.getAttribute("src");
    await load("asset://a");
    expect(onScreen()).toBe("asset://a");

    // Next to b, and on to a video before b decoded: b is skipped.
    v.rerender(stage("image", "asset://b"));
    v.rerender(stage("video", "asset://v"));
    await load("asset://b");
    expect(onScreen()).toBe("asset://a");

    // Back to b: it comes in beneath a, and takes its place once decoded.
    v.rerender(stage("image", "asset://b"));
    await load("asset://b");
    expect(onScreen()).toBe("asset://b");
  });
});

describe("the wait for a coming item", () => {
  it("counts from the representative's move, not from the item's arrival, and a resend keeps it", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
    const stage = (kind: "video" | "image", url: string, askedAtMs?: number) => (
      <Stage
        stageState={{ ...emptyStageState(), blank: false, kind, itemId: url, url, askedAtMs }}
        deckPage={1}
        zoomed={false}
        onToggleZoom={() => undefined}
      />
    );
    view = mount(stage("image", "asset://a"));
    const v = view;
    const picture = v.container.querySelector("img")!;
    await act(async () => void picture.dispatchEvent(new Event("load")));
    const videoOnTop = () => v.container.querySelector(".stage__layer--shown video") !== null;

    // Asked for 1.1 s ago: the message and the set-up took that long.
    v.rerender(stage("video", "asset://v", Date.now() - 1100));
    await act(async () => void (await vi.advanceTimersByTimeAsync(200)));
    // Sent again without the moment, as an answer to the Stage's request is.
    v.rerender(stage("video", "asset://v"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(150)));
    expect(videoOnTop()).toBe(false);
    await act(async () => void (await vi.advanceTimersByTimeAsync(60)));
    expect(videoOnTop()).toBe(true);
  });
});
