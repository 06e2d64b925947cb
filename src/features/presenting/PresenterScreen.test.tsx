// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { blob, item, manifest } from "../../state/catalogue.fixture";
import { DEVICE, makeEngine, USER } from "../../state/engine.test-util";
import { mount } from "../render.test-util";
import { EMBED_SANDBOX } from "../stage/EmbedFrame";
import { StagePlayer } from "../stage/StagePlayer";
import { PresenterScreen } from "./PresenterScreen";
import { APP_VERSION } from "../../lib/version";
import type { StageLossCause } from "../../platform/types";
import { STAGE_CLOSED_NOTICE, STAGE_STOPPED_NOTICE } from "../../state/presenting";

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

async function presenting(options: { refuse?: boolean; multiWindow?: boolean } = {}) {
  const harness = makeEngine();
  const platform = harness.platform;
  const lostHandlers = new Set<(cause: StageLossCause) => void>();
  // The host's report that the Stage window's page is gone, which the fake platform lacks.
  Object.assign(platform, {
    onStageLost: (handler: (cause: StageLossCause) => void) => {
      lostHandlers.add(handler);
      return () => void lostHandlers.delete(handler);
    },
  });
  (platform as { capabilities: { multiWindow: boolean } }).capabilities = {
    ...platform.capabilities,
    multiWindow: options.multiWindow ?? true,
  };
  platform.registerShortcuts = async (bindings) =>
    options.refuse
      ? bindings
          .filter((b) => b.action === "blankScreen")
          .map((b) => ({ ...b, reason: "held by another program" }))
      : [];
  platform.shortcutLabel = (action) =>
    ({ blankScreen: "⌘/Ctrl B", nextItem: "⌘/Ctrl →", previousItem: "⌘/Ctrl ←" })[action];
  view = mount(<PresenterScreen />, { harness });
  const engine = harness.engine;
  await act(async () => {
    engine.dispatch({
      type: "signed-in",
      user: USER,
      device: DEVICE,
      manifest: manifest([
        item({ id: "a", title: "Atrium", kind: "image" }),
        item({ id: "b", title: "Boardwalk", kind: "image" }),
      ]),
      local: engine.getState().local,
      blobs: { a: blob("a", "a-v1"), b: blob("b", "b-v1") },
    });
    engine.presenting.start();
    await engine.presenting.present(["a", "b"], 0);
  });
  const lose = (cause: StageLossCause) =>
    act(() => {
      for (const handler of [...lostHandlers]) handler(cause);
    });
  return { view: view!, engine, lose };
}

describe("the presenter screen", () => {
  it("names the Stage window's own title as the one to share", async () => {
    const { view } = await presenting();
    expect(view.container.querySelector(".preview__hint")?.textContent).toBe(
      `Share the window titled “Halvex Presenter ${APP_VERSION} — Stage” — not this one. That window contains only the asset, so nothing on this cockpit is ever seen by the client.`,
    );
    expect(view.text()).toContain("Sharing in a separate Stage window");
    expect(view.text()).toContain("Atrium");
    view.act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight" }));
    });
    await act(async () => undefined);
    expect(view.container.querySelector(".cockpit__row--current")?.textContent).toContain(
      "Boardwalk",
    );
  });

  it.each([
    ["stopped", "Not sharing: the Stage window is black", STAGE_STOPPED_NOTICE],
    ["closed", "Not sharing: the Stage window is closed", STAGE_CLOSED_NOTICE],
  ] as const)(
    "never claims to share a Stage window that was %s, even once its notice is dismissed, until it opens again",
    async (cause, badge, hint) => {
      const { view, engine, lose } = await presenting();
      const preview = () => [
        view.container.querySelector(".preview__badge")?.textContent,
        view.container.querySelector(".preview__title")?.textContent,
        view.container.querySelector(".preview__hint")?.textContent,
      ];
      const sharing = preview();
      expect(sharing[0]).toBe("Sharing in a separate Stage window");
      // The host reloaded a crashed page: the Stage shows its item again.
      lose("crashed");
      expect(preview()).toEqual(sharing);
      lose(cause);
      expect(preview()).toEqual([badge, "Atrium", hint]);
      act(() => engine.dismissNotice());
      expect(engine.getState().notice).toBeNull();
      expect(preview()).toEqual([badge, "Atrium", hint]);
      // The next move opens the Stage window again.
      await act(async () => void (await engine.presenting.next()));
      expect(preview()).toEqual([sharing[0], "Boardwalk", sharing[2]]);
    },
  );

  it("marks in the legend a shortcut the desktop refused, and the cockpit takes its key", async () => {
    const { view, engine } = await presenting({ refuse: true });
    await act(async () => undefined);
    const legend = [...view.container.querySelectorAll(".cockpit__shortcut")].map(
      (s) => s.textContent,
    );
    expect(legend).toEqual(["⌘/Ctrl B Blank (not in force)", "⌘/Ctrl → Next", "⌘/Ctrl ← Previous"]);
    view.act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "b", ctrlKey: true }));
    });
    await act(async () => undefined);
    expect(engine.getState().presenting.blank).toBe(true);
  });

  it("keeps naming what the client sees when the item on stage leaves the catalogue", async () => {
    for (const multiWindow of [true, false]) {
      const { view, engine } = await presenting({ multiWindow });
      await act(async () => {
        engine.dispatch({
          type: "manifest",
          manifest: manifest([item({ id: "b", title: "Boardwalk", kind: "image" })]),
        });
      });
      const head = view.container.querySelector(".cockpit__head")!.textContent;
      expect(head).toContain("Atrium");
      expect(head).toContain("no longer in the catalogue");
      expect(head).not.toContain("Nothing on stage.");
      const rows = [...view.container.querySelectorAll(".cockpit__row")].map((r) => r.textContent);
      expect(rows[0]).toContain("Atrium");
      expect(rows[0]).toContain("No longer in the catalogue.");
      expect(rows.join(" ")).not.toMatch(/\ba\b/);
      if (multiWindow) {
        expect(view.container.querySelector(".preview__title")?.textContent).toBe("Atrium");
      } else {
        expect(view.container.querySelector(".presenter__stage img")?.getAttribute("src")).toBe(
          "asset:///data/blobs/a-a-v1-a-main.bin",
        );
      }
      await act(async () => void (await engine.presenting.next()));
      expect(view.container.querySelector(".cockpit__row--current")?.textContent).toContain(
        "Boardwalk",
      );
      view.unmount();
    }
  });

  it("draws the stage inline when there is no second window", async () => {
    const { view } = await presenting({ multiWindow: false });
    expect(view.container.querySelector(".presenter__stage img")?.getAttribute("src")).toBe(
      "asset:///data/blobs/a-a-v1-a-main.bin",
    );
    expect(view.text()).toContain(
      "browser mode · the cockpit is on the same screen and will be shared with the client",
    );
  });
});

describe("a deck link played on the Stage", () => {
  it("frames an outside player sandboxed: no navigation of the Stage, no new windows", () => {
    view = mount(<StagePlayer url="https://youtu.be/abc?t=5" onClose={() => undefined} />);
    const frame = view.container.querySelector("iframe")!;
    expect(frame.getAttribute("src")).toBe(
      "https://www.youtube.com/embed/abc?autoplay=1&rel=0&modestbranding=1&start=5",
    );
    expect(frame.getAttribute("sandbox")).toBe(EMBED_SANDBOX);
    expect(EMBED_SANDBOX).not.toMatch(/top-navigation|popups|modals|forms/);
    view.unmount();
    view = mount(<StagePlayer url="https://example.com/page" onClose={() => undefined} />);
    expect(view.container.querySelector("iframe")).toBeNull();
  });
});
