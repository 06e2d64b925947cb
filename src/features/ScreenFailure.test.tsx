// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { DEVICE, USER } from "../state/engine.test-util";
import { usePresenter } from "../state/store";
import { mount } from "./render.test-util";
import { RootBoundary } from "./ScreenFailure";

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  vi.restoreAllMocks();
});

let broken = true;
function Fragile() {
  usePresenter();
  if (broken) throw new TypeError("Cannot read properties of null (reading 'state')");
  return <p>The library</p>;
}

function button(name: string): HTMLButtonElement | undefined {
  return [...view!.container.querySelectorAll("button")].find((b) => b.textContent === name);
}

describe("a screen that fails to draw", () => {
  it("is replaced by a sentence and a way on, never a blank window", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    broken = true;
    view = mount(
      <RootBoundary>
        <Fragile />
      </RootBoundary>,
    );
    const v = view;
    expect(v.text()).toContain(
      "This screen could not be shown (Cannot read properties of null (reading 'state')). Try again;",
    );
    // Signed out: there is no session to end, only another try.
    expect(button("Sign out")).toBeUndefined();
    broken = false;
    act(() => button("Try again")!.click());
    expect(v.text()).toBe("The library");

    broken = true;
    v.act(() =>
      v.engine.dispatch({
        type: "pending-password",
        user: USER,
        device: DEVICE,
        local: v.engine.getState().local,
        blobs: {},
      }),
    );
    expect(v.text()).toContain("This screen could not be shown");
    broken = false;
    await act(async () => button("Sign out")!.click());
    expect(v.engine.getState().status).toBe("signed-out");
    expect(v.text()).toBe("The library");
  });
});
