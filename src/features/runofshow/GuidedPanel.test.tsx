// @vitest-environment happy-dom
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, useState } from "react";
import {
  emptyBuyerContext,
  emptyLocalState,
  type BuyerContext,
  type LocalLibraryState,
} from "@halvex/shared/domain";
import { emptyAddedFacets } from "@halvex/shared/vocab";
import {
  DEFAULT_DATA_DIR,
  ensureMedia,
  startDevServer,
  type RunningServer,
} from "../../../dev-server/src/index";
import type { RunOfShowSuggestion } from "../../api/client";
import { blob, item, manifest } from "../../state/catalogue.fixture";
import { DEVICE, FakePlatform, FakeServer, USER } from "../../state/engine.test-util";
import { PresenterEngine } from "../../state/engine";
import { mount } from "../render.test-util";
import { GuidedPanel, minutesFromInput } from "./GuidedPanel";

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  vi.restoreAllMocks();
});

let context: BuyerContext = emptyBuyerContext();
function Host({ initial }: { initial?: BuyerContext }) {
  const [held, setHeld] = useState(initial ?? emptyBuyerContext(30));
  context = held;
  return <GuidedPanel context={held} onContextChange={setHeld} />;
}

const buttons = () => [...document.querySelectorAll<HTMLButtonElement>("button")];
const button = (text: string) => buttons().find((b) => b.textContent === text);
const select = (name: string) =>
  document.querySelector<HTMLSelectElement>(`select[aria-label="${name}"]`)!;
const minutes = () =>
  document.querySelector<HTMLInputElement>('input[title="Meeting length in minutes"]')!;

function choose(target: HTMLSelectElement | HTMLInputElement, value: string) {
  act(() => {
    const proto = Object.getPrototypeOf(target) as object;
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(target, value);
    target.dispatchEvent(
      new Event(target instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }),
    );
  });
}

describe("against the development server", () => {
  let server: RunningServer;
  let networkFailure: unknown = null;

  beforeAll(async () => {
    await ensureMedia(DEFAULT_DATA_DIR);
    server = await startDevServer({
      port: 0,
      settings: { suggestFaults: ["ok", 401, "ok", 400, 503, "drop", "hang"] },
    });
  }, 120_000);
  afterAll(async () => {
    await server?.close();
  });

  it("shows each answer's outcome in its own words and keeps the last plan", async () => {
    const platform = new FakePlatform();
    const engine = new PresenterEngine({
      platform,
      baseUrl: server.url,
      fetch: async (input, init) => {
        try {
          return await fetch(input, init);
        } catch (failure) {
          networkFailure = failure;
          throw failure;
        }
      },
      createObjectUrl: () => "blob:cover",
      windowTarget: undefined,
      suggestTimeoutMs: 1500,
    });
    const asked = vi.spyOn(engine, "suggest");
    view = mount(<Host />, { harness: { engine, platform, server: new FakeServer() } });
    const v = view;
    await act(async () => {
      await engine.signIn({
        email: "leo@example.com",
        password: "Velvet-Summit-63!",
        sessionName: "Test laptop",
      });
    });
    expect(engine.getState().error).toBeNull();
    expect(engine.getState().status).toBe("ready");

    const ask = async () => {
      act(() => button("Suggest")!.click());
      expect(button("Scoring…")!.disabled).toBe(true);
      await act(() => asked.mock.results.at(-1)!.value as Promise<void>);
      expect(button("Suggest")!.disabled).toBe(false);
    };

    // 2xx
    await ask();
    const first = engine.getState().suggestion as RunOfShowSuggestion;
    expect(first.slots.length).toBeGreaterThan(0);
    expect(first.targetSeconds).toBe(1800);
    expect(v.text()).toContain(`${first.slots.length} slots · `);
    expect(v.text()).toContain(" of 30:00");
    expect(engine.getState().notice).toBeNull();

    // 401, then a refresh and one retry
    const before = platform.secrets.get("token.accessToken");
    choose(select("Who is in the room"), "c-suite");
    await ask();
    expect(platform.secrets.get("token.accessToken")).not.toBe(before);
    expect(engine.getState().notice).toBeNull();
    const second = engine.getState().suggestion;
    expect(second).not.toBeNull();

    const failures: Array<[string, () => string]> = [
      ["4xx", () => "Could not build a suggestion"],
      [
        "5xx",
        () =>
          "The console could not build a suggestion. You can still browse the library and present.",
      ],
      ["network", () => (networkFailure as Error).message],
      [
        "no answer",
        () =>
          "The console could not build a suggestion. You can still browse the library and present.",
      ],
    ];
    for (const [what, sentence] of failures) {
      act(() => engine.dismissNotice());
      await ask();
      expect(engine.getState().notice, what).toBe(sentence());
      expect(engine.getState().suggestion, what).toBe(second);
      expect(v.text()).toContain(`${second!.slots.length} slots · `);
    }
    expect(networkFailure).toBeInstanceOf(Error);

    // The server refuses a meeting length it cannot plan.
    act(() => engine.dismissNotice());
    choose(minutes(), "3");
    await ask();
    expect(engine.getState().notice).toBe("Could not build a suggestion");
  });
});

describe("the panel", () => {
  function setup(options: {
    suggestion?: RunOfShowSuggestion;
    ready?: string[];
    planned?: string[];
    initial?: BuyerContext;
  }) {
    view = mount(<Host {...(options.initial ? { initial: options.initial } : {})} />);
    const v = view;
    const local: LocalLibraryState = { ...emptyLocalState(), versions: {} };
    const blobs: Record<string, ReturnType<typeof blob>> = {};
    for (const id of options.ready ?? []) {
      local.versions[id] = { versionId: `${id}-v1`, state: "ready" };
      blobs[id] = blob(id, `${id}-v1`);
    }
    v.act(() => {
      v.engine.dispatch({
        type: "signed-in",
        user: USER,
        device: DEVICE,
        manifest: manifest([
          item({ id: "A", title: "Harbour" }),
          item({ id: "B", title: "Tower", sectors: ["data-centres"] }),
          item({ id: "C", title: "Clinic", kind: "deck" }),
        ]),
        local,
        blobs,
      });
      v.engine.dispatch({
        type: "facets",
        added: { ...emptyAddedFacets(), sectors: ["space-tourism"] },
      });
      if (options.planned) v.engine.dispatch({ type: "plan-set", itemIds: options.planned });
      if (options.suggestion) {
        v.engine.dispatch({ type: "suggestion", suggestion: options.suggestion });
      }
    });
    return v;
  }

  const plan = (ids: string[]): RunOfShowSuggestion => ({
    slots: ids.map((itemId, i) => ({
      itemId,
      arc: i === 0 ? "hook" : "proof",
      reason: `Why ${i}`,
    })),
    notes: ["A note"],
    totalSeconds: 120,
    targetSeconds: 1800,
  });

  it("builds the context from its controls", () => {
    setup({});
    expect([...select("Any sector").options].map((o) => o.value)).toContain("space-tourism");
    choose(select("Any sector"), "space-tourism");
    choose(select("Any region"), "uae");
    choose(select("Any region"), "");
    choose(minutes(), "");
    expect(context.meetingMinutes).toBe(30);
    choose(minutes(), "45");
    act(() => button("Budget")!.click());
    act(() => button("Timeline")!.click());
    act(() => button("Budget")!.click());
    expect(context).toEqual({
      ...emptyBuyerContext(45),
      sector: "space-tourism",
      objections: ["timeline"],
    });
    expect(minutesFromInput("0")).toBe(30);
    expect(minutesFromInput("abc")).toBe(30);
    expect(minutesFromInput("600")).toBe(600);
  });

  it("lists a slot whose item left the catalogue by its id, opens nothing for it, and passes it on", () => {
    const v = setup({
      suggestion: plan(["A", "gone", "B"]),
      ready: ["A", "B"],
      planned: ["C", "A", "B"],
    });
    const slots = [...document.querySelectorAll<HTMLLIElement>(".slot")];
    expect(slots[1]!.textContent).toContain("gone");
    expect(slots[1]!.getAttribute("role")).toBeNull();
    expect(slots[1]!.querySelector(".thumb--empty")).not.toBeNull();
    expect(v.text()).toContain(
      "1 of these are still arriving on this laptop. Everything published mirrors itself, so this usually clears on its own.",
    );
    act(() =>
      slots[2]!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })),
    );
    expect(document.querySelector('[role="dialog"]')?.textContent).toContain("Slot proof");
    expect(document.querySelector('[role="dialog"]')?.textContent).toContain("Why 2");
    act(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));

    act(() => button("Replace my run of show (3)")!.click());
    expect(v.engine.getState().planned).toEqual(["A", "gone", "B"]);
  });

  it("fetches every slot's item, ready ones included, and hides the banners when all are here", () => {
    const v = setup({ suggestion: plan(["A", "C"]), ready: ["A"] });
    const sync = vi.spyOn(v.engine, "syncNow").mockResolvedValue(null);
    view!.unmount();
    view = mount(<Host />, {
      harness: { engine: v.engine, platform: v.platform, server: v.server },
    });
    act(() => button("Fetch them now")!.click());
    expect(sync).toHaveBeenCalledWith({ prefetchItemIds: ["A", "C"] });
    expect(button("Use as my run of show")).toBeDefined();

    act(() =>
      v.engine.dispatch({
        type: "local",
        local: {
          ...emptyLocalState(),
          versions: {
            A: { versionId: "A-v1", state: "ready" },
            C: { versionId: "C-v1", state: "ready" },
          },
        },
      }),
    );
    expect(document.body.textContent).not.toContain("still arriving");
    expect(document.body.textContent).not.toContain("Nothing in this plan is downloaded yet.");
  });

  it("presents the plan from its first slot on this laptop", async () => {
    const v = setup({ suggestion: plan(["A", "gone", "B"]), ready: ["B"] });
    await act(async () => button("Present this run of show")!.click());
    expect(v.engine.getState().notice).toBeNull();
    expect(v.engine.getState().presenting).toMatchObject({
      active: true,
      queue: ["A", "gone", "B"],
      index: 2,
    });
  });

  it("says nothing is here yet and offers no presenting when no slot is ready", () => {
    const v = setup({ suggestion: plan(["A", "B"]) });
    expect(v.text()).toContain("Nothing in this plan is downloaded yet.");
    expect(button("Present this run of show")!.disabled).toBe(true);
    act(() => button("Clear")!.click());
    expect(v.engine.getState().suggestion).toBeNull();
  });
});
