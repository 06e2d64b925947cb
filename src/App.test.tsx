// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { item, manifest } from "@halvex/shared/fixtures.test-util";
import type { CatalogManifest, LocalLibraryState } from "@halvex/shared/domain";
import { emptyLocalState } from "@halvex/shared/domain";
import { App } from "./App";
import { mount } from "./features/render.test-util";
import { DEVICE, USER } from "./state/engine.test-util";
import type { Action } from "./state/state";

const CATALOGUE = manifest([item("a")]);
const HELD: LocalLibraryState = {
  ...emptyLocalState(),
  versions: { a: { versionId: "a-v2", state: "ready" } },
};

function signedIn(m: CatalogManifest, local: LocalLibraryState = emptyLocalState()): Action {
  return { type: "signed-in", user: USER, device: DEVICE, manifest: m, local, blobs: {} };
}

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

describe("the root chooses the screen", () => {
  const presenting: Action = {
    type: "present-start",
    queue: ["a"],
    index: 0,
    stageUrl: null,
    nowMs: 0,
  };
  const cases: Array<{
    name: string;
    stage?: boolean;
    actions: Action[];
    shows: string;
    hides?: string;
  }> = [
    { name: "booting", actions: [], shows: "Loading the portfolio…" },
    {
      name: "the Stage window, whatever its state",
      stage: true,
      actions: [signedIn(CATALOGUE)],
      shows: "",
      hides: "Loading",
    },
    { name: "signed out", actions: [{ type: "signed-out" }], shows: "Sign in" },
    {
      name: "signing out, while the credentials are forgotten",
      actions: [signedIn(CATALOGUE), { type: "signing-out" }],
      shows: "Signing out…",
      hides: "All work",
    },
    {
      name: "must change its password, even with the mirror incomplete",
      actions: [
        {
          type: "pending-password",
          user: { ...USER, mustChangePassword: true },
          device: DEVICE,
          local: emptyLocalState(),
          blobs: {},
        },
        { type: "manifest", manifest: CATALOGUE },
      ],
      shows: "Save and continue",
    },
    { name: "an item missing", actions: [signedIn(CATALOGUE)], shows: "Getting this laptop ready" },
    {
      name: "a catalogue with nothing published",
      actions: [signedIn(manifest([item("a", { status: "archived" })]))],
      shows: "All work",
      hides: "Getting this laptop ready",
    },
    {
      name: "everything here",
      actions: [signedIn(CATALOGUE, HELD)],
      shows: "Title a",
    },
    {
      name: "presenting, with the message corner",
      actions: [signedIn(CATALOGUE, HELD), presenting, { type: "notice", notice: "Stage is slow" }],
      shows: "Stage is slow",
    },
    {
      name: "the launch gate, with the message corner",
      actions: [
        signedIn(CATALOGUE),
        { type: "notice", notice: "This window was loaded again" },
        { type: "error", error: "The server is away" },
      ],
      shows: "This window was loaded again",
    },
    {
      name: "presenting while an item went missing",
      actions: [signedIn(CATALOGUE, HELD), presenting, { type: "local", local: emptyLocalState() }],
      shows: "Getting this laptop ready",
    },
  ];

  it.each(cases)("$name", (c) => {
    view = mount(<App />, { stage: c.stage ?? false });
    const v = view;
    v.act(() => c.actions.forEach((action) => v.engine.dispatch(action)));
    expect(v.text()).toContain(c.shows);
    if (c.hides) expect(v.text()).not.toContain(c.hides);
    if (c.stage) expect(v.container.querySelector(".stage--window")).not.toBeNull();
    if (c.name.startsWith("presenting,"))
      expect(v.container.querySelector(".presenting-column .snackbar")).not.toBeNull();
    // The gate shows the error in place, once.
    if (c.name.startsWith("the launch gate,"))
      expect(v.text().split("The server is away")).toHaveLength(2);
  });

  it("continuing past the gate lasts until the account changes, signing out included", () => {
    view = mount(<App />);
    const v = view;
    v.act(() => {
      v.engine.dispatch(signedIn(CATALOGUE));
      v.engine.dispatch({ type: "sync-status", running: false, passes: 1 });
    });
    expect(v.text()).toContain("Some of the portfolio is missing");
    const proceed = [...v.container.querySelectorAll("button")].find(
      (b) => b.textContent === "Continue with 1 missing",
    )!;
    act(() => proceed.click());
    expect(v.text()).toContain("Title a");
    v.act(() => {
      v.engine.dispatch({ type: "signed-out" });
    });
    v.act(() => {
      v.engine.dispatch(signedIn(CATALOGUE));
      v.engine.dispatch({ type: "sync-status", running: false, passes: 1 });
    });
    expect(v.text()).toContain("Some of the portfolio is missing");
  });
});

it("a page without the root element fails at load", async () => {
  await expect(import("./main")).rejects.toThrow("Missing #root element");
});

it("a screen outside the store fails at once; a window is described in one line", async () => {
  const { createRoot } = await import("react-dom/client");
  const { usePresenter, describeWindow } = await import("./state/store");
  function Orphan() {
    usePresenter();
    return null;
  }
  const root = createRoot(document.createElement("div"));
  const errors: unknown[] = [];
  window.addEventListener("error", (event) => {
    errors.push(event.error);
    event.preventDefault();
  });
  expect(() => act(() => root.render(<Orphan />))).toThrow(
    "usePresenter must be used inside PresenterProvider",
  );
  expect(
    describeWindow({ label: "stage", url: "", visible: false, title: "", mounted: false }),
  ).toBe("stage — no address, hidden");
});
