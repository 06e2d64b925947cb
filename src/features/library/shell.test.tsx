// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { artifact, item, manifest, tags } from "@halvex/shared/fixtures.test-util";
import type {
  CatalogManifest,
  LocalLibraryState,
  ManifestItem,
  UserRole,
} from "@halvex/shared/domain";
import { emptyLocalState } from "@halvex/shared/domain";
import { deferred, DEVICE, settle, USER } from "../../state/engine.test-util";
import type { Action } from "../../state/state";
import type { StoredBlob } from "../../platform/types";
import { mount } from "../render.test-util";
import { LibraryShell } from "./LibraryShell";

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function tagged(
  id: string,
  over: Partial<ManifestItem> = {},
  facets: { sectors?: string[]; regions?: string[] } = {},
): ManifestItem {
  const t = tags();
  t.facets.sectors = facets.sectors ?? [];
  t.facets.regions = facets.regions ?? [];
  return item(id, { tags: t, ...over });
}

const CATALOGUE = manifest([
  tagged("v1", { title: "Harbour film" }, { sectors: ["sports"] }),
  tagged("i1", { title: "Tower still", kind: "image" }, { sectors: ["real-estate"] }),
  tagged("d1", { title: "Arena deck", kind: "deck" }, { sectors: ["real-estate"] }),
]);

function signedIn(
  m: CatalogManifest,
  role: UserRole = "rep",
  blobs: Record<string, StoredBlob> = {},
  local: LocalLibraryState = emptyLocalState(),
): Action {
  return { type: "signed-in", user: { ...USER, role }, device: DEVICE, manifest: m, local, blobs };
}

function shell(actions: Action[]) {
  view = mount(<LibraryShell />);
  const v = view;
  v.act(() => actions.forEach((action) => v.engine.dispatch(action)));
  return v;
}

function button(label: string): HTMLButtonElement {
  const found = [...document.querySelectorAll("button")].find(
    (b) =>
      b.textContent === label ||
      b.title === label ||
      b.getAttribute("aria-label") === label ||
      b.querySelector(".rail__label")?.textContent === label,
  );
  if (!found) throw new Error(`no button ${label}`);
  return found;
}

function click(label: string) {
  act(() => button(label).click());
}

function addAll(): HTMLButtonElement | null {
  return document.querySelector("button[title='Add everything shown to your run of show']");
}

function search(): HTMLInputElement {
  return document.querySelector("input[type=search]") as HTMLInputElement;
}

function type(input: HTMLInputElement, value: string) {
  act(() => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function railCount(label: string): string | null {
  const entry = [...document.querySelectorAll(".rail__entry")].find(
    (b) => b.querySelector(".rail__label")?.textContent === label,
  );
  return entry?.querySelector(".rail__count")?.textContent ?? null;
}

function cardTitles(): string[] {
  return [...document.querySelectorAll(".media-card__title")].map((e) => e.textContent ?? "");
}

describe("the library shell", () => {
  const plan = (ids: string[]): Action => ({ type: "plan-set", itemIds: ids });
  it.each<{
    name: string;
    actions: Action[];
    steps?: Array<() => void>;
    shows: string[];
    hides?: string[];
    check?: () => void;
  }>([
    {
      name: "an administrator sees the studio group",
      actions: [signedIn(CATALOGUE, "admin")],
      shows: ["Studio", "Needs attention", "Catalogue", "Team"],
    },
    {
      name: "an operator sees no studio group",
      actions: [signedIn(CATALOGUE, "operator")],
      shows: ["All work", "Run of show"],
      hides: ["Needs attention"],
    },
    {
      name: "a representative sees no studio group",
      actions: [signedIn(CATALOGUE, "rep")],
      shows: ["Browse", "Plan"],
      hides: ["Studio", "Needs attention"],
    },
    {
      name: "an empty catalogue, whatever the filters",
      actions: [signedIn(manifest([]))],
      steps: [() => type(search(), "harbour")],
      shows: [
        "Nothing published yet",
        "The studio has not published anything into this catalogue. Once it does, it appears here on the next sync.",
      ],
      check: () => expect(addAll()).toBeNull(),
    },
    {
      name: "a view with nothing published",
      actions: [signedIn(manifest([tagged("v1")]))],
      steps: [() => click("Decks")],
      shows: [
        "Nothing in decks yet",
        "No decks have been published. The rest of the library is untouched.",
      ],
      hides: ["Clear filters and search"],
    },
    {
      name: "a search that matches nothing",
      actions: [signedIn(CATALOGUE)],
      steps: [() => type(search(), "  zebra ")],
      shows: [
        "Nothing matches these filters",
        "Still applied: “zebra”. Nothing matches all of them at once.",
        "Clear filters and search",
      ],
      check: () => expect(addAll()).toBeNull(),
    },
    {
      name: "the add chip counts the grid",
      actions: [signedIn(CATALOGUE)],
      shows: ["Add 3"],
      check: () => expect(addAll()?.textContent).toBe("Add 3"),
    },
    {
      name: "the run-of-show count includes ids no longer in the catalogue",
      actions: [signedIn(CATALOGUE), plan(["v1", "gone-item"])],
      shows: [],
      check: () => expect(railCount("Run of show")).toBe("2"),
    },
    {
      name: "the run-of-show count disappears at 0",
      actions: [signedIn(CATALOGUE), plan([])],
      shows: [],
      check: () => {
        expect(railCount("Run of show")).toBeNull();
        expect(railCount("All work")).toBe("3");
        expect(railCount("Decks")).toBe("1");
      },
    },
  ])("$name", (c) => {
    const v = shell(c.actions);
    c.steps?.forEach((step) => step());
    for (const text of c.shows) expect(v.text()).toContain(text);
    for (const text of c.hides ?? []) expect(v.text()).not.toContain(text);
    c.check?.();
  });

  it("clears filters and search from the filtered-out state", () => {
    const v = shell([signedIn(CATALOGUE)]);
    type(search(), "zebra");
    click("Clear filters and search");
    expect(search().value).toBe("");
    expect(cardTitles()).toHaveLength(3);
    expect(v.text()).not.toContain("Nothing matches");
  });

  it("moving around the rail keeps the filters and closes an opened item", () => {
    const v = shell([signedIn(CATALOGUE)]);
    type(search(), "t");
    act(() => (document.querySelector(".media-card__open") as HTMLButtonElement).click());
    expect(v.engine.getState().selectedItemId).not.toBeNull();
    // Typing while an item is open keeps it open.
    type(search(), "to");
    expect(v.text()).toContain("Back to the library");
    click("Images");
    expect(v.engine.getState().selectedItemId).toBeNull();
    expect(search().value).toBe("to");
    expect(cardTitles()).toEqual(["Tower still"]);
    expect(document.querySelector("[aria-current=page]")?.textContent).toContain("Images");
  });

  it("picking a chip applies it and closes the filter panel; the panel's own picks leave it open", () => {
    const v = shell([signedIn(CATALOGUE)]);
    click("More");
    expect(v.text()).toContain("Who is in the room");
    const sportsInPanel = [...document.querySelectorAll(".filter-panel .chip")].find((b) =>
      b.textContent?.startsWith("Sports"),
    ) as HTMLButtonElement;
    act(() => sportsInPanel.click());
    expect(v.text()).toContain("Who is in the room");
    expect(cardTitles()).toEqual(["Harbour film"]);
    const realEstateChip = [...document.querySelectorAll(".chip-bar .chip")].find((b) =>
      b.textContent?.startsWith("Real Estate"),
    ) as HTMLButtonElement;
    act(() => realEstateChip.click());
    expect(v.text()).not.toContain("Who is in the room");
    expect(cardTitles().sort()).toEqual(["Arena deck", "Tower still"]);
  });

  it("a chip picked after typing keeps the search, and the search typed after keeps the chip", () => {
    shell([signedIn(CATALOGUE)]);
    const chip = (label: string) =>
      [...document.querySelectorAll(".chip-bar .chip")].find((b) =>
        b.textContent?.startsWith(label),
      ) as HTMLButtonElement;
    type(search(), "tower");
    act(() => chip("Real Estate").click());
    expect(search().value).toBe("tower");
    expect(cardTitles()).toEqual(["Tower still"]);
    type(search(), "");
    expect(cardTitles().sort()).toEqual(["Arena deck", "Tower still"]);
    expect(chip("Real Estate").getAttribute("aria-pressed")).toBe("true");
    type(search(), "arena");
    act(() => chip("All").click());
    expect(search().value).toBe("arena");
    expect(chip("Real Estate").getAttribute("aria-pressed")).toBe("false");
  });

  it("adds everything shown in grid order, keeping what is queued in place", () => {
    const v = shell([signedIn(CATALOGUE), { type: "plan-set", itemIds: ["d1"] }]);
    const order = cardTitles();
    click("Add 3");
    const titles = Object.fromEntries(CATALOGUE.items.map((i) => [i.title, i.itemId]));
    expect(v.engine.getState().planned).toEqual([
      "d1",
      ...order.map((t) => titles[t]!).filter((id) => id !== "d1"),
    ]);
    const before = v.platform.writes.length;
    click("Add 3");
    expect(v.platform.writes.length).toBe(before);
  });

  it("Ctrl+K and Cmd+K move focus into the search from another field", () => {
    shell([signedIn(CATALOGUE)]);
    const other = document.createElement("input");
    document.body.appendChild(other);
    for (const init of [
      { ctrlKey: true, key: "k" },
      { metaKey: true, key: "K" },
    ]) {
      other.focus();
      expect(document.activeElement).toBe(other);
      const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
      act(() => {
        other.dispatchEvent(event);
      });
      expect(document.activeElement).toBe(search());
      expect(event.defaultPrevented).toBe(true);
    }
    other.remove();
  });

  it("shows an error and a notice at once, the error first, each dismissed on its own", () => {
    const v = shell([
      signedIn(CATALOGUE),
      { type: "error", error: "Sync failed" },
      { type: "notice", notice: "Added “Web3”." },
    ]);
    const snacks = [...document.querySelectorAll(".snack")].map((s) => s.textContent);
    expect(snacks[0]).toContain("Sync failed");
    expect(snacks[1]).toContain("Added “Web3”.");
    act(() => (document.querySelector(".snack--error .snack__close") as HTMLElement).click());
    expect(v.engine.getState().error).toBeNull();
    expect(v.engine.getState().notice).toBe("Added “Web3”.");
  });
});

describe("library cards", () => {
  const deck = (pageCount: number | null) =>
    item("d", {
      kind: "deck",
      artifacts: [artifact({ id: "d-p", role: "rendition", pageCount })],
      presentationArtifactId: "d-p",
    });

  it.each([
    [null, null],
    [0, null],
    [8, "8 pages"],
  ])("a deck with page count %s shows pill %s", (pages, pill) => {
    shell([signedIn(manifest([deck(pages)]))]);
    const note = document.querySelector(".media-card__pill")?.textContent ?? null;
    expect(note).toBe(pill);
    expect(document.body.textContent).not.toMatch(/null pages|0 pages/);
  });

  it("flags by the first rule that holds", () => {
    const a = item("a");
    const local = {
      ...emptyLocalState(),
      versions: { a: { versionId: "old", state: "ready" as const } },
    };
    const v = shell([
      signedIn(manifest([a, item("b"), item("c")]), "rep", {}, local),
      {
        type: "download-queued",
        entry: {
          key: "a:a-v2",
          itemId: "a",
          title: "A",
          phase: "queued",
          bytesDone: 0,
          totalBytes: 0,
        },
      },
      { type: "download-failed", key: "a:a-v2", error: "network error: refused" },
      {
        type: "download-queued",
        entry: {
          key: "b:b-v2",
          itemId: "b",
          title: "B",
          phase: "queued",
          bytesDone: 0,
          totalBytes: 0,
        },
      },
      {
        type: "download-progress",
        key: "b:b-v2",
        phase: "downloading",
        bytesDone: 1,
        totalBytes: 200,
      },
      {
        type: "download-queued",
        entry: {
          key: "c:c-v2",
          itemId: "c",
          title: "C",
          phase: "queued",
          bytesDone: 0,
          totalBytes: 0,
        },
      },
      { type: "download-progress", key: "c:c-v2", phase: "verifying", bytesDone: 9, totalBytes: 9 },
    ]);
    const flagOf = (title: string) => {
      const card = [...document.querySelectorAll(".media-card")].find(
        (c) => c.querySelector(".media-card__title")?.textContent === title,
      )!;
      return [
        card.querySelector(".media-card__flag")?.textContent ?? null,
        card.querySelector(".media-card__bar") !== null,
      ];
    };
    // Outdated beats failed; 1 of 200 bytes is 0.5 %, which rounds up.
    expect(flagOf("Title a")).toEqual(["Outdated", false]);
    expect(flagOf("Title b")).toEqual(["1%", true]);
    expect(flagOf("Title c")).toEqual([null, false]);
    expect(v.text()).not.toContain("Failed");
  });

  it("renders every server text as text, never as markup", () => {
    const hostile = "<img src=x onerror=alert(1)><b>bold</b>";
    const t = tags();
    t.signals.showWhen = hostile;
    t.signals.avoidWhen = hostile;
    t.facets.sectors = [hostile];
    const i = item("a", { title: hostile, summary: hostile, changelog: hostile, tags: t });
    const v = shell([signedIn(manifest([i, item("b", { tags: t })]))]);
    click("More");
    expect(v.text()).toContain(hostile);
    act(() => (document.querySelector(".media-card__open") as HTMLButtonElement).click());
    expect(v.text()).toContain(`Changed in v2: ${hostile}`);
    expect(v.container.querySelector("img[src=x], b")).toBeNull();
  });
});

describe("the item page", () => {
  const blob = (itemId: string): StoredBlob => ({
    itemId,
    versionId: `${itemId}-v2`,
    artifactId: `${itemId}-p`,
    handle: `/blobs/${itemId}.bin`,
    sizeBytes: 100,
    checksumSha256: "",
    mime: "video/mp4",
    filename: "f.mp4",
    verifiedAt: "0",
  });

  it("drops a preview address that arrives after another item was opened", async () => {
    view = mount(<LibraryShell />);
    const v = view;
    const answers = new Map<string, ReturnType<typeof deferred<string>>>();
    v.platform.resolveUrl = (b: StoredBlob) => {
      const answer = deferred<string>();
      answers.set(b.itemId, answer);
      return answer.promise;
    };
    const local = {
      ...emptyLocalState(),
      versions: {
        a: { versionId: "a-v2", state: "ready" as const },
        b: { versionId: "b-v2", state: "ready" as const },
      },
    };
    v.act(() => {
      v.engine.dispatch(
        signedIn(manifest([item("a"), item("b")]), "rep", { a: blob("a"), b: blob("b") }, local),
      );
      v.engine.selectItem("a");
    });
    v.act(() => v.engine.selectItem("b"));
    await act(async () => answers.get("a")!.resolve("asset://a"));
    expect(v.container.querySelector("video")).toBeNull();
    expect(v.text()).toContain("Nothing to preview");
    await act(async () => answers.get("b")!.resolve("asset://b"));
    expect(v.container.querySelector("video")?.getAttribute("src")).toBe("asset://b");
  });

  it("says what is missing: no judgement, no related items, still arriving", () => {
    const v = shell([signedIn(manifest([item("a", { kind: "deck", artifacts: [] })]))]);
    v.act(() => v.engine.selectItem("a"));
    const text = v.text();
    expect(text).toContain("Nobody has judged this one yet");
    expect(text).toContain("Nothing else in the catalogue resembles this one yet.");
    expect(text).toContain("Still arriving on this laptop. It will be here in a moment");
    expect(text).toContain("v2 · Deck · deck · updated");
    expect(button("Present").disabled).toBe(true);
    expect(button("Present").title).toBe("Still arriving on this laptop");
  });

  it("tells a failed download as failed, with its reason and a way to try again", async () => {
    const v = shell([
      signedIn(manifest([item("a", { title: "Harbour film" })])),
      {
        type: "download-queued",
        entry: {
          key: "a:a-v2",
          itemId: "a",
          title: "Harbour film",
          phase: "queued",
          bytesDone: 0,
          totalBytes: 100,
        },
      },
      { type: "download-failed", key: "a:a-v2", error: "network error: Could not connect" },
    ]);
    v.act(() => v.engine.selectItem("a"));
    const text = v.text();
    expect(text).not.toContain("Still arriving");
    expect(text).toContain(
      "This could not be downloaded to this laptop (network error: Could not connect), so it cannot be presented yet.",
    );
    await act(async () => {
      button("Try again").click();
      await settle();
    });
    expect(v.server.count("GET /api/sync/manifest")).toBe(1);
  });

  it("lights a thumb only when a showing took the rating, and says so when none waits", () => {
    const v = shell([signedIn(manifest([item("a"), item("b")]))]);
    v.act(() => v.engine.selectItem("a"));
    const up = () => button("This landed well. Feeds future suggestions.");
    const down = () => button("This did not land. Feeds future suggestions.");
    act(() => up().click());
    expect(up().getAttribute("aria-pressed")).toBe("false");
    // No advice to present first: stopping sends the showing, so nothing would wait then either.
    expect(v.engine.getState().notice).toBe(
      "This rating was not kept: a rating goes with a showing of this item that has not been sent yet, and none is waiting. Showings are sent when a presentation stops.",
    );

    v.engine.telemetry.record(
      "a",
      "a-v2",
      null,
      "2026-01-01T10:00:00.000Z",
      "2026-01-01T10:00:05.000Z",
    );
    act(() => down().click());
    expect(down().getAttribute("aria-pressed")).toBe("true");
    expect(up().getAttribute("aria-pressed")).toBe("false");
    expect(v.engine.telemetry.snapshot().pending.at(-1)?.repRating).toBe(-1);
    // Another item starts with no rating on screen.
    v.act(() => v.engine.selectItem("b"));
    expect(down().getAttribute("aria-pressed")).toBe("false");
  });
});
