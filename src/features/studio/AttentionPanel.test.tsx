// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { boardFixture, emptyBoardFixture } from "../../../tests/fixtures/board";
import { ApiError } from "../../api/client";
import { studioApi, type StudioBoard } from "../../api/studio";
import { deferred, FakePlatform, FakeServer, makeEngine } from "../../state/engine.test-util";
import { mount } from "../render.test-util";
import { AttentionPanel, ListCard } from "./AttentionPanel";
import { StudioScreen } from "./StudioScreen";
import { button, buttons, detail, flush, signedIn } from "./studio.test-util";

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  vi.restoreAllMocks();
});

async function showBoard(board: StudioBoard) {
  vi.spyOn(studioApi, "board").mockResolvedValue(board);
  view = mount(<AttentionPanel />);
  signedIn(view);
  await flush();
  return view;
}

function card(title: string): HTMLElement {
  const found = document.querySelector<HTMLElement>(`[aria-label="${title}"]`);
  if (!found) throw new Error(`no card ${title}`);
  return found;
}

/** Each row of a list card as "label | meta", with " [action]" when it is offered as a control. */
function rowsOf(title: string): string[] {
  return [...card(title).querySelectorAll(".board-row")].map((row) => {
    const label = row.querySelector(".board-row__label")!;
    const meta = row.querySelector(".board-row__meta")!.textContent;
    const action =
      label.tagName === "BUTTON" ? ` [${row.querySelector(".badge")?.textContent}]` : "";
    return `${label.textContent} | ${meta}${action}`;
  });
}

function stats(): string[][] {
  return [...document.querySelectorAll(".board-stat")].map((stat) => {
    const value = stat.querySelector(".board-stat__value")!;
    const warn = value.classList.contains("board-stat__value--warn") ? "warn" : "";
    return [...[...stat.querySelectorAll("p")].map((p) => p.textContent ?? ""), warn];
  });
}

describe("the board", () => {
  it("shows every section of one board", async () => {
    const v = await showBoard(boardFixture());
    expect(v.container.querySelector("h1")?.textContent).toBe("Needs attention");
    expect(v.container.querySelector(".banner--error")?.textContent).toBe(
      "2 uploads failed. Those bytes may not exist anywhere else — check the list below before anything else.",
    );
    expect(stats()).toEqual([
      ["Live for reps", "5", "3 draft", ""],
      ["Waiting on judgement", "2", "3 of 5 judged", "warn"],
      ["Live but unplayable", "3", "no file a rep could open", "warn"],
      ["Still converting", "2", "waiting for a derivative", "warn"],
    ]);
    const lists: [string, string[]][] = [
      [
        "Waiting on judgement",
        ["Harbour crane night lift | video [Judge]", "Quarry reopening plan | deck [Judge]"],
      ],
      [
        "Live but unplayable",
        [
          "Atrium daylight study | image · no playable file uploaded yet [Open]",
          "Bridge deck pour | video · upload never finished: bridge-pour-4k.mov [Open]",
          "Tunnel boring timelapse | video · upload never finished: unknown file [Open]",
        ],
      ],
      [
        "Still converting",
        [
          "Harbour crane night lift | harbour-master.mp4 → the 1080p proxy and the thumbnail [Open]",
          "Quarry reopening plan | → the PDF rendition [Open]",
        ],
      ],
      [
        "Uploads that never finished",
        ["Bridge deck pour | bridge-pour-4k.mov · 1.5 MB · started 3h ago [Open]"],
      ],
      [
        "Conversion problems",
        [
          "Dam spillway flyover | dam-flyover.mov — The file ended early [Open]",
          "Dam spillway flyover | dam-flyover-recut.mov [Open]",
        ],
      ],
    ];
    for (const [title, rows] of lists) {
      expect(rowsOf(title), title).toEqual(rows);
      // The badge counts the whole list.
      expect(card(title).querySelector("h2 .badge")?.textContent, title).toBe(String(rows.length));
    }
    const watched = [...v.container.querySelectorAll(".board-table tr")].map((tr) =>
      [...tr.querySelectorAll("td")].map((td) => td.textContent),
    );
    expect(watched).toEqual([
      ["Harbour crane night lift", "14×", "1:35"],
      ["Atrium daylight study", "3×", "1:02:05"],
    ]);
    expect(v.container.querySelector(".board-foot")?.textContent).toBe(
      "Catalogue revision 42 · last published 2d ago · signed in as rita@example.com",
    );
  });

  it("says what the good state looks like when nothing needs attention", async () => {
    const v = await showBoard(emptyBoardFixture());
    expect(v.container.querySelector(".banner")).toBeNull();
    expect(stats()).toEqual([
      ["Live for reps", "0", "0 draft", ""],
      ["Waiting on judgement", "0", "nothing published yet", ""],
      ["Live but unplayable", "0", "every live item has media", ""],
      ["Still converting", "0", "nothing failed", ""],
    ]);
    for (const [title, empty] of [
      ["Waiting on judgement", "Every published item has been judged. This is the good state."],
      ["Live but unplayable", "Every published item has something playable attached."],
      [
        "Still converting",
        "Nothing is waiting on the worker. Every master has the file reps play.",
      ],
      ["Conversion problems", "Nothing failed. Every upload was converted."],
    ]) {
      expect(card(title!).querySelector(".board-rows")).toBeNull();
      expect(card(title!).textContent).toContain(empty);
      expect(card(title!).querySelector("h2 .badge")).toBeNull();
    }
    expect(document.querySelector('[aria-label="Uploads that never finished"]')).toBeNull();
    expect(v.text()).toContain(
      "No presentations recorded yet. This fills in as reps present from this app.",
    );
    expect(v.container.querySelector(".board-foot")?.textContent).toContain(
      "Catalogue revision 0 · last published never ·",
    );
  });

  it.each([
    // failed, derivation failures, converting → the banner and the fourth card's note
    [1, 0, 0, "1 upload failed. Those bytes", "1 problem", "warn"],
    [0, 2, 0, null, "2 problems", "warn"],
    [3, 0, 1, "3 uploads failed. Those bytes", "waiting for a derivative", "warn"],
  ])(
    "%i failed uploads and %i failed derivations with %i converting",
    async (failed, derivationFailed, converting, banner, note, tone) => {
      const board = emptyBoardFixture();
      board.processing = { ...board.processing, failed, derivationFailed };
      board.derivationsInFlight = boardFixture().derivationsInFlight.slice(0, converting);
      const v = await showBoard(board);
      const shown = v.container.querySelector(".banner--error")?.textContent ?? null;
      expect(shown === null ? null : shown.slice(0, banner?.length ?? 0)).toBe(banner);
      // A card with a value of 0 is never drawn in the warning colour, whatever its tone.
      expect(stats()[3]).toEqual([
        "Still converting",
        String(converting),
        note,
        converting > 0 ? tone : "",
      ]);
    },
  );

  it("reveals a long list five rows at a time and never offers more than remain", async () => {
    const board = emptyBoardFixture();
    board.counts.published = 12;
    board.missingSignals = Array.from({ length: 12 }, (_, i) => ({
      id: `itm-${i}`,
      title: `Item ${i}`,
      kind: "image",
    }));
    await showBoard(board);
    const list = card("Waiting on judgement");
    expect(list.querySelectorAll(".board-row")).toHaveLength(10);
    expect(list.querySelector(".board-more")?.textContent).toBe("See 2 more 2 still hidden");
    act(() => button("See 2 more", list).click());
    expect(list.querySelectorAll(".board-row")).toHaveLength(12);
    expect(list.querySelector(".board-more")).toBeNull();
  });
});

describe("a board that cannot be read", () => {
  it("shows only the server's sentence, and reads again when the section is opened again", async () => {
    const read = vi
      .spyOn(studioApi, "board")
      .mockRejectedValueOnce(new ApiError(503, "The catalogue database is not answering"))
      .mockRejectedValueOnce("no error object")
      .mockResolvedValue(boardFixture());
    view = mount(<StudioScreen section="studio:board" />);
    signedIn(view);
    await flush();
    expect(view.container.querySelector(".banner--error")?.textContent).toBe(
      "The catalogue database is not answering",
    );
    expect(view.container.querySelector("h1")).toBeNull();
    // Leaving the section and coming back is the way to try again.
    vi.spyOn(studioApi, "items").mockResolvedValue({ total: 0, items: [] });
    view.rerender(<StudioScreen section="studio:library" />);
    view.rerender(<StudioScreen section="studio:board" />);
    await flush();
    expect(view.text()).toBe("Could not load the board");
    view.rerender(<StudioScreen section="studio:library" />);
    view.rerender(<StudioScreen section="studio:board" />);
    await flush();
    expect(read).toHaveBeenCalledTimes(3);
    expect(view.container.querySelector("h1")?.textContent).toBe("Needs attention");
  });

  it("shows the board's sentence and the reason, and nothing of an answer that is not a board", async () => {
    const server = new FakeServer();
    const answer = server.fetch;
    server.fetch = async (input, init) =>
      new URL(input).pathname === "/api/publish-board"
        ? new Response(JSON.stringify({ ...boardFixture(), counts: "many" }), { status: 200 })
        : answer(input, init);
    view = mount(<AttentionPanel />, { harness: makeEngine(new FakePlatform(), server) });
    signedIn(view);
    await flush();
    expect(view.text()).toBe(
      "Could not load the studio board: the library server's answer could not be read (counts: Must be an object).",
    );
    expect(view.container.querySelector("h1")).toBeNull();
  });

  it("replaces a board already shown when a later read fails", async () => {
    const v = await showBoard(boardFixture());
    vi.mocked(studioApi.board).mockRejectedValue(new ApiError(500, "Board unavailable"));
    await act(async () => button("Refresh").click());
    await flush();
    expect(v.text()).toBe("Board unavailable");
  });
});

describe("pressing a row", () => {
  it.each([
    ["Live but unplayable", "Bridge deck pour", "itm-bridge"],
    ["Still converting", "Quarry reopening plan", "itm-quarry"],
    ["Uploads that never finished", "Bridge deck pour", "itm-bridge"],
    // The row is a failed file; what it opens is the item that file belongs to.
    ["Conversion problems", "Dam spillway flyover", "itm-dam"],
  ])("in %s opens the editor on the row's item", async (title, label, itemId) => {
    const v = await showBoard(boardFixture());
    const read = vi.spyOn(studioApi, "item").mockResolvedValue(detail({ id: itemId }));
    act(() => button(label, card(title)).click());
    await flush();
    expect(read).toHaveBeenCalledWith(expect.anything(), itemId);
    // Closing the editor reads the board again.
    act(() => button("Back to needs attention").click());
    await flush();
    expect(studioApi.board).toHaveBeenCalledTimes(2);
    expect(v.container.querySelector("h1")?.textContent).toBe("Needs attention");
  });

  it.each([".board-row__label", ".board-row__meta", ".badge"])(
    "acts once when %s of a row is pressed, and the keyboard still reaches the row",
    (part) => {
      const onRow = vi.fn();
      const rows = ["Harbour", "Quarry"].map((label) => ({
        key: label,
        itemId: `itm-${label}`,
        label,
        meta: "video",
      }));
      view = mount(
        <ListCard title="Rows" hint="" empty="" rows={rows} action="Judge" onRow={onRow} />,
      );
      const row = card("Rows").querySelectorAll<HTMLElement>(".board-row")[1]!;
      act(() => row.querySelector<HTMLElement>(part)!.click());
      expect(onRow).toHaveBeenCalledTimes(1);
      expect(onRow).toHaveBeenCalledWith(rows[1]);
      expect(button("Quarry", row).tabIndex).toBe(0);
    },
  );

  it("never offers a failed file that names no item as something to open", async () => {
    const board = boardFixture();
    delete board.failedArtifacts[0]!.itemId;
    await showBoard(board);
    expect(rowsOf("Conversion problems")).toEqual([
      "Dam spillway flyover | dam-flyover.mov — The file ended early",
      "Dam spillway flyover | dam-flyover-recut.mov [Open]",
    ]);
  });

  it("keeps each row to its own entry when two rows belong to the same item", async () => {
    const duplicate = vi.spyOn(console, "error");
    const v = await showBoard(boardFixture());
    expect(buttons("Dam spillway flyover", card("Conversion problems"))).toHaveLength(2);
    // The next board has a new failure in front and the first of the two fixed.
    const next = boardFixture();
    next.failedArtifacts = [
      {
        id: "upl-atrium",
        itemId: "itm-atrium",
        filename: "atrium.tif",
        itemTitle: "Atrium daylight study",
        error: null,
      },
      next.failedArtifacts[1]!,
    ];
    vi.mocked(studioApi.board).mockResolvedValue(next);
    await act(async () => button("Refresh").click());
    await flush();
    expect(rowsOf("Conversion problems")).toEqual([
      "Atrium daylight study | atrium.tif [Open]",
      "Dam spillway flyover | dam-flyover-recut.mov [Open]",
    ]);
    expect(v.text()).not.toContain("dam-flyover.mov");
    expect(duplicate).not.toHaveBeenCalled();
  });

  it("keeps a row, and the focus on it, when a row before it leaves the list", async () => {
    await showBoard(boardFixture());
    const quarry = button("Quarry reopening plan", card("Waiting on judgement"));
    quarry.focus();
    const next = boardFixture();
    next.missingSignals = next.missingSignals.slice(1);
    vi.mocked(studioApi.board).mockResolvedValue(next);
    await act(async () => button("Refresh").click());
    await flush();
    expect(button("Quarry reopening plan", card("Waiting on judgement"))).toBe(quarry);
    expect(document.activeElement).toBe(quarry);
  });
});

describe("judging from the board", () => {
  it("judges an item from its row and reads the board again", async () => {
    const v = await showBoard(boardFixture());
    const item = detail({ id: "itm-quarry", title: "Quarry reopening plan", kind: "deck" });
    item.tags.signals.crowdPleaser = 4;
    item.tags.signals.wowFactor = 2;
    const read = deferred<typeof item>();
    vi.spyOn(studioApi, "item").mockReturnValue(read.promise);
    const save = vi.spyOn(studioApi, "saveItem").mockResolvedValue({
      id: "itm-quarry",
      status: "published",
    });
    act(() => button("Quarry reopening plan", card("Waiting on judgement")).click());
    const dialog = () => v.container.querySelector<HTMLElement>('[role="dialog"]')!;
    // The board's title and kind stand in until the item is read.
    expect(dialog().getAttribute("aria-label")).toBe("Judge this item");
    expect(dialog().querySelector("h2")?.textContent).toBe("Quarry reopening plan");
    expect(dialog().textContent).toContain("Loading…");
    expect(button("3", dialog()).disabled).toBe(true);
    expect(button("Save judgement", dialog()).disabled).toBe(true);
    await act(async () => read.resolve(item));
    const group = (label: string) =>
      dialog().querySelector<HTMLElement>(`[aria-label="${label}"]`)!;
    expect(button("4", group("Crowd pleaser")).getAttribute("aria-pressed")).toBe("true");
    expect(group("Crowd pleaser").textContent).toContain("4 / 5");
    // Nothing is judged yet, so nothing reads as saved.
    expect(button("Save judgement", dialog()).disabled).toBe(true);
    expect(dialog().textContent).not.toContain("Saved");
    act(() => button("4", group("Crowd pleaser")).click());
    expect(group("Crowd pleaser").textContent).toContain("not judged");
    act(() => button("2", group("Deal closer")).click());
    await act(async () => button("Save judgement", dialog()).click());
    await flush();
    expect(save).toHaveBeenCalledWith(expect.anything(), "itm-quarry", {
      tags: {
        ...item.tags,
        signals: { ...item.tags.signals, crowdPleaser: null, dealCloser: 2 },
      },
    });
    expect(v.container.querySelector('[role="dialog"]')).toBeNull();
    expect(studioApi.board).toHaveBeenCalledTimes(2);
  });

  it("keeps the newer board when an earlier read answers last", async () => {
    const v = await showBoard(boardFixture());
    const answers = [deferred<StudioBoard>(), deferred<StudioBoard>()];
    let asked = 0;
    vi.mocked(studioApi.board).mockImplementation(() => answers[asked++]!.promise);
    vi.spyOn(studioApi, "item").mockResolvedValue(detail({ id: "itm-harbour" }));
    vi.spyOn(studioApi, "saveItem").mockResolvedValue({ id: "itm-harbour", status: "published" });
    // A refresh is out when a judgement asks for the board again.
    act(() => button("Refresh").click());
    act(() => button("Harbour crane night lift", card("Waiting on judgement")).click());
    await flush();
    act(() => button("5", v.container.querySelector('[aria-label="Crowd pleaser"]')!).click());
    await act(async () => button("Save judgement").click());
    expect(asked).toBe(2);
    const judged = boardFixture();
    judged.revision = 43;
    judged.missingSignals = judged.missingSignals.slice(1);
    await act(async () => answers[1]!.resolve(judged));
    await act(async () => answers[0]!.resolve(boardFixture()));
    await flush();
    expect(v.container.querySelector(".board-foot")?.textContent).toContain(
      "Catalogue revision 43",
    );
    expect(rowsOf("Waiting on judgement")).toEqual(["Quarry reopening plan | deck [Judge]"]);
    expect(button("Refresh").disabled).toBe(false);
  });
});
