// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { item, manifest } from "@halvex/shared/fixtures.test-util";
import { emptyLocalState } from "@halvex/shared/domain";
import { SyncPill } from "../components/SyncPill";
import type { MirrorProgress } from "../state/queries";
import { DEVICE, USER, until } from "../state/engine.test-util";
import type { DownloadEntry } from "../lib/downloads";
import { FirstPasswordScreen } from "./FirstPasswordScreen";
import { LoginScreen } from "./LoginScreen";
import { mount } from "./render.test-util";
import { SyncGate } from "./SyncGate";
import { ChangePasswordDialog } from "./ChangePasswordDialog";

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function progress(over: Partial<MirrorProgress>): MirrorProgress {
  return {
    total: 1,
    present: 0,
    missing: 1,
    outdated: 0,
    inFlight: [],
    failures: [],
    bytesTotal: 0,
    bytesFetched: 0,
    fraction: 0,
    done: false,
    settled: false,
    ...over,
  };
}

const flight = (n: number) =>
  Array.from({ length: n }, (_, i) => ({
    key: `k${i}`,
    title: `Item ${i}`,
    phase: "downloading" as const,
    bytesDone: 0,
    bytesTotal: 0,
  }));

function button(label: string): HTMLButtonElement {
  const found = [...document.querySelectorAll("button")].find((b) => b.textContent === label);
  if (!found) throw new Error(`no button ${label}`);
  return found;
}

function type(id: string, value: string) {
  const input = document.getElementById(id) as HTMLInputElement;
  act(() => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("launch gate", () => {
  const noop = () => undefined;
  it.each([
    [progress({ total: 1 }), "0 of 1 asset on this laptop"],
    [progress({ total: 2, missing: 2 }), "0 of 2 assets on this laptop"],
    [progress({ total: 6, missing: 6, inFlight: flight(6) }), "and 2 more"],
  ])("counts by the numbers (%#)", (p, sentence) => {
    view = mount(<SyncGate progress={p} error={null} running onRetry={noop} onContinue={noop} />);
    expect(view.text()).toContain(sentence);
    expect(view.text()).toContain("Getting this laptop ready");
  });

  it("never moves its bar or byte count backwards, when a transfer fails or starts again", () => {
    const gate = (p: MirrorProgress) => (
      <SyncGate progress={p} error={null} running onRetry={noop} onContinue={noop} />
    );
    const total = 277_811;
    const entry = (bytesDone: number) => ({
      key: "a",
      title: "Alpha",
      phase: "downloading" as const,
      bytesDone,
      bytesTotal: total,
    });
    view = mount(
      gate(
        progress({
          bytesTotal: total,
          bytesFetched: 72_192,
          fraction: 72_192 / total,
          inFlight: [entry(72_192)],
        }),
      ),
    );
    const bar = () =>
      Number(document.querySelector('[role="progressbar"]')!.getAttribute("aria-valuenow"));
    expect(bar()).toBe(26);
    expect(view.text()).toContain("70.5 KB / 271.3 KB");
    // The transfer fails: its partial bytes leave the count.
    view.rerender(
      gate(
        progress({
          bytesTotal: total,
          bytesFetched: 50_074,
          fraction: 50_074 / total,
          failures: [{ key: "a", title: "Alpha", error: "network error" }],
        }),
      ),
    );
    expect(bar()).toBe(26);
    expect(view.text()).toContain("70.5 KB / 271.3 KB");
    // A retry reports from zero, then passes the old mark.
    view.rerender(
      gate(
        progress({
          bytesTotal: total,
          bytesFetched: 50_074,
          fraction: 50_074 / total,
          inFlight: [entry(0)],
        }),
      ),
    );
    expect(bar()).toBe(26);
    view.rerender(
      gate(
        progress({
          bytesTotal: total,
          bytesFetched: 200_000,
          fraction: 200_000 / total,
          inFlight: [entry(149_926)],
        }),
      ),
    );
    expect(bar()).toBe(72);
  });

  it("offers a way through only after a finished pass, with the failures", () => {
    const failures = [{ key: "a", title: "Alpha", error: "network error: refused" }];
    view = mount(
      <SyncGate
        progress={progress({ total: 2, missing: 1, outdated: 1, settled: true, failures })}
        error="Sync failed"
        running={false}
        onRetry={() => undefined}
        onContinue={() => undefined}
      />,
    );
    const text = view.text();
    expect(text).toContain("Some of the portfolio is missing");
    expect(text).toContain("1 asset could not be fetched");
    expect(text).toContain("network error: refused");
    expect(text).toContain("Sync failed");
    expect(button("Try again")).toBeTruthy();
    expect(button("Continue with 2 missing").title).toBe(
      "Open the library with the assets that are already on this device",
    );
  });
});

describe("mirror chip", () => {
  it("leads with the slowest transfer and shortens a long title", () => {
    view = mount(<SyncPill />);
    const v = view;
    const entry = (key: string, title: string, done: number): DownloadEntry => ({
      key,
      itemId: key,
      title,
      phase: "downloading",
      bytesDone: done,
      totalBytes: 100,
    });
    v.act(() => {
      v.engine.dispatch({
        type: "signed-in",
        user: USER,
        device: DEVICE,
        manifest: manifest([item("a"), item("b")]),
        local: emptyLocalState(),
        blobs: {},
      });
      v.engine.dispatch({ type: "sync-status", running: true });
      v.engine.dispatch({ type: "download-queued", entry: entry("a", "A", 80) });
      v.engine.dispatch({ type: "download-queued", entry: entry("b", "B", 10) });
    });
    expect(v.text()).toContain("Getting 2 — 10%");
    v.act(() =>
      v.engine.dispatch({
        type: "download-done",
        key: "a",
        blob: { itemId: "a" } as never,
        thumbnailHandle: null,
        thumbnailUrl: null,
      }),
    );
    v.act(() =>
      v.engine.dispatch({
        type: "download-queued",
        entry: entry("b", "abcdefghijklmnopqrstuvwx  yzab", 50),
      }),
    );
    expect(v.text()).toContain("Getting abcdefghijklmnopqrstuvwx… — 50%");
  });
});

describe("sign-in and password screens", () => {
  it("the sign-in screen shows the error above the notice, and a click dismisses each", () => {
    view = mount(<LoginScreen />);
    const v = view;
    v.act(() =>
      v.engine.dispatch({ type: "signed-out", error: "Wrong password", notice: "Device revoked" }),
    );
    const banners = [...v.container.querySelectorAll(".banner")].map((b) => b.textContent);
    expect(banners).toEqual(["Wrong password", "Device revoked"]);
    act(() => button("Wrong password").click());
    expect(v.engine.getState().error).toBeNull();
    expect(v.engine.getState().notice).toBe("Device revoked");
  });

  it.each(["Failed to fetch", "Load failed"])(
    "a sign-in the library server never answers says so in the program's words (%s)",
    async (words) => {
      view = mount(<LoginScreen />);
      const v = view;
      v.act(() => v.engine.dispatch({ type: "signed-out" }));
      v.server.offline = true;
      v.server.noAnswer = words;
      type("login-password", "Velvet-Summit-63!");
      const email = v.container.querySelector<HTMLInputElement>('input[type="email"]')!;
      type((email.id = "login-email"), "leo@example.com");
      await act(async () => {
        button("Sign in").click();
        await until(() => v.container.querySelector(".banner--error") !== null);
      });
      expect(v.container.querySelector(".banner--error")?.textContent).toBe(
        "Sign-in failed: the library server could not be reached. Check the connection and try again.",
      );
    },
  );

  function pending() {
    view = mount(<FirstPasswordScreen />);
    const v = view;
    v.act(() =>
      v.engine.dispatch({
        type: "pending-password",
        user: { ...USER, mustChangePassword: true },
        device: DEVICE,
        local: emptyLocalState(),
        blobs: {},
      }),
    );
    return v;
  }

  it("first password: checks run in order and nothing is sent", () => {
    const v = pending();
    type("first-password-new", "short");
    act(() => button("Save and continue").click());
    expect(v.container.querySelector(".banner")?.textContent).toBe(
      "Enter the password you just signed in with",
    );
    type("first-password-current", "Temp-Password-1");
    type("first-password-new", "Kettle-Orbit-42");
    type("first-password-again", "Kettle-Orbit-42 ");
    expect(v.text()).toContain("Not the same yet: 16 characters here, 15 above.");
    act(() => button("Save and continue").click());
    expect(v.container.querySelector(".banner")?.textContent).toBe(
      "The two new passwords do not match — 15 characters in the new one, 16 in the repeat",
    );
    expect(v.server.requests).toEqual([]);
  });

  it("the change-password dialog shows its own mismatch sentence and its fallback for a connection failure", async () => {
    view = mount(<ChangePasswordDialog onClose={() => undefined} />);
    const v = view;
    v.act(() =>
      v.engine.dispatch({
        type: "signed-in",
        user: USER,
        device: DEVICE,
        manifest: manifest([]),
        local: emptyLocalState(),
        blobs: {},
      }),
    );
    type("current-password", "old");
    type("new-password", "Kettle-Orbit-42");
    type("confirm-password", "Kettle-Orbit-4");
    act(() => button("Change password").click());
    expect(v.container.querySelector(".banner")?.textContent).toBe(
      "The two new passwords do not match — 15 characters in New password, 14 in New password again",
    );
    type("confirm-password", "Kettle-Orbit-42");
    v.server.offline = true;
    await act(async () => {
      button("Change password").click();
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(v.container.querySelector(".banner")?.textContent).toBe(
      "Could not change your password",
    );
  });

  it("the dialog focuses its first field and closes on Escape or a press on the backdrop only", () => {
    let closed = 0;
    view = mount(<ChangePasswordDialog onClose={() => (closed += 1)} />);
    expect(document.activeElement?.id).toBe("current-password");
    const backdrop = view.container.querySelector(".dialog-backdrop")!;
    const panel = view.container.querySelector(".dialog")!;
    const press = (down: Element, up: Element) =>
      act(() => {
        down.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
        up.dispatchEvent(new MouseEvent("click", { bubbles: true }));
      });
    press(panel, panel);
    press(panel, backdrop); // a text selection dragged out of a field
    expect(closed).toBe(0);
    press(backdrop, backdrop);
    expect(closed).toBe(1);
    act(() => {
      document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(closed).toBe(2);
  });

  it("pressing the eye keeps the focus in the field", () => {
    view = mount(<LoginScreen />);
    const v = view;
    v.act(() => v.engine.dispatch({ type: "signed-out" }));
    const input = document.getElementById("login-password") as HTMLInputElement;
    input.focus();
    const eye = v.container.querySelector(".password-input__reveal") as HTMLButtonElement;
    const down = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    eye.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    act(() => eye.click());
    expect(input.type).toBe("text");
    expect(eye.getAttribute("aria-label")).toBe("Hide the password");
  });
});
