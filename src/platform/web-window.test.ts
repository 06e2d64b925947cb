// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { SHORTCUTS } from "./shortcuts";
import { emptyStageState } from "./types";
import { WebPlatform } from "./web";

afterEach(() => {
  vi.restoreAllMocks();
  window.history.replaceState(null, "", "/");
});

function press(key: string, mods: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, cancelable: true, ...mods });
  window.dispatchEvent(event);
  return event;
}

describe("browser shortcuts", () => {
  it("fire while a handler is registered, and only for the exact combination", async () => {
    const platform = new WebPlatform();
    const first: string[] = [];
    await platform.registerShortcuts(SHORTCUTS, (action) => first.push(action));

    expect(press("ArrowRight", { ctrlKey: true }).defaultPrevented).toBe(true);
    expect(press("b", { metaKey: true }).defaultPrevented).toBe(true);
    expect(press("ArrowRight", { ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(false);
    expect(first).toEqual(["nextItem", "blankScreen"]);

    // A second registration changes only the handler; the first bindings stay the ones matched.
    const second: string[] = [];
    await platform.registerShortcuts(
      [{ action: "nextItem", accelerator: "CommandOrControl+N" }],
      (action) => second.push(action),
    );
    press("n", { ctrlKey: true });
    press("ArrowLeft", { ctrlKey: true });
    expect(second).toEqual(["previousItem"]);

    await platform.unregisterShortcuts();
    expect(press("ArrowLeft", { ctrlKey: true }).defaultPrevented).toBe(false);
    expect([first.length, second.length]).toEqual([2, 1]);
  });
});

describe("the Stage pop-up", () => {
  it("counts a bare stage parameter as the Stage window", () => {
    const platform = new WebPlatform();
    expect(platform.isStageWindow()).toBe(false);
    window.history.replaceState(null, "", "/?stage");
    expect(platform.isStageWindow()).toBe(true);
  });

  it("opens one pop-up, reports it until closed, and after a refusal stays single-window", async () => {
    const popup = { closed: false, focus: vi.fn(), close: vi.fn(), location: { href: "x" } };
    popup.close.mockImplementation(() => (popup.closed = true));
    const open = vi.spyOn(window, "open").mockReturnValue(popup as unknown as Window);
    const platform = new WebPlatform();

    await platform.openStageWindow();
    await platform.openStageWindow();
    expect(open).toHaveBeenCalledTimes(1);
    expect(popup.focus).toHaveBeenCalledTimes(1);
    const [address, name, features] = open.mock.calls[0]!;
    expect(address).toBe(`${window.location.origin}/?stage=1`);
    expect(name).toBe("halvex-stage");
    expect(features).toMatch(/^popup=yes,width=\d+,height=\d+,left=0,top=0,menubar=no,/);
    expect(await platform.windowReport()).toEqual([
      { label: "stage", url: "x", visible: true, title: "", mounted: null },
    ]);
    expect(await platform.closeStageWindow()).toEqual({ existed: true, labels: [] });
    expect(await platform.windowReport()).toEqual([]);
    expect(await platform.closeStageWindow()).toEqual({ existed: false, labels: [] });

    open.mockReturnValue(null);
    await expect(platform.openStageWindow()).rejects.toThrow(
      "The browser blocked the stage window. Allow pop-ups for this app, then press Present again.",
    );
    expect(platform.capabilities.multiWindow).toBe(false);
    open.mockReturnValue(popup as unknown as Window);
    popup.closed = false;
    await platform.openStageWindow();
    expect(platform.capabilities.multiWindow).toBe(false);
  });

  it("without a broadcast channel, a request shows this window's own listeners the empty state", async () => {
    vi.stubGlobal("BroadcastChannel", undefined);
    try {
      const platform = new WebPlatform();
      await platform.init();
      const seen: unknown[] = [];
      const remove = platform.onStageState((state) => seen.push(state));
      await platform.requestStageState();
      remove();
      remove();
      await platform.requestStageState();
      expect(seen).toEqual([emptyStageState()]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
