// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { artifact } from "@halvex/shared/fixtures.test-util";
import type { ApiClient } from "../../api/client";
import { studioApi, type StudioItem } from "../../api/studio";
import { deferred } from "../../state/engine.test-util";
import { mount } from "../render.test-util";
import { CataloguePanel } from "./CataloguePanel";
import { ItemEditor, NO_VERSION_TO_UPLOAD_INTO } from "./ItemEditor";
import { NewItemDialog } from "./NewItemDialog";
import { StudioScreen } from "./StudioScreen";
import { button, detail, flush, signedIn as signedInAs, typeInto } from "./studio.test-util";

// The real upload, with this machine's reading and the PUT to storage standing in: the server's
// side is what each test sets.
vi.mock("../../studio/upload", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../studio/upload")>();
  return {
    ...real,
    uploadArtifact: (client: ApiClient, input: Parameters<typeof real.uploadArtifact>[1]) =>
      real.uploadArtifact(client, input, {
        measure: async () => ({ durationMs: null, width: null, height: null, pageCount: 12 }),
        hash: async () => "ab".repeat(32),
        put: async () => undefined,
      }),
  };
});

let view: ReturnType<typeof mount> | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  vi.restoreAllMocks();
});

function row(id: string, over: Partial<StudioItem> = {}): StudioItem {
  return {
    id,
    title: `Title ${id}`,
    kind: "video",
    status: "published",
    clientName: null,
    summary: null,
    versionNo: 1,
    hasMedia: true,
    coverUrl: null,
    versionId: `v-${id}`,
    presentationArtifactId: `a-${id}`,
    updatedAt: "2026-12-13T08:00:00.000Z",
    ...over,
  };
}

function signedIn(role: "admin" | "rep" = "admin") {
  signedInAs(view!, role);
}

describe("catalogue panel", () => {
  it("drops an earlier chip's answer that arrives after a later chip's", async () => {
    const answers = [
      deferred<{ total: number; items: StudioItem[] }>(),
      deferred<{ total: number; items: StudioItem[] }>(),
    ];
    const asked: unknown[] = [];
    vi.spyOn(studioApi, "items").mockImplementation((_c, query) => {
      asked.push(query);
      return answers[asked.length - 1]!.promise;
    });
    view = mount(<CataloguePanel />);
    signedIn();
    expect(view.text()).toContain("Loading the catalogue…");
    act(() => button("Removed").click());
    expect(asked).toEqual([undefined, { status: "archived" }]);
    // The removed view answers first; the earlier "everything" list must not replace it.
    await act(async () =>
      answers[1]!.resolve({ total: 1, items: [row("gone", { status: "archived" })] }),
    );
    await act(async () => answers[0]!.resolve({ total: 2, items: [row("a"), row("b")] }));
    await flush();
    expect(view.text()).toContain("Title gone");
    expect(view.text()).not.toContain("Title a");
    expect(view.text()).toContain("1 item. These are out of the catalogue");
  });

  it("narrows by chip and search on this machine and says when nothing matches", async () => {
    vi.spyOn(studioApi, "items").mockResolvedValue({
      total: 3,
      items: [
        row("a", { title: "Harbour crane", status: "draft" }),
        row("b", { summary: "A Harbour at dusk" }),
        row("c", { hasMedia: false, status: "draft" }),
      ],
    });
    view = mount(<CataloguePanel />);
    signedIn();
    await flush();
    const search = document.querySelector<HTMLInputElement>("input[type=search]")!;
    typeInto(search, "  HARBOUR ");
    expect(view.text()).toContain("3 items · showing 2.");
    act(() => button("Drafts").click());
    await flush();
    expect(view.text()).toContain("Harbour crane");
    expect(view.text()).not.toContain("Title b");
    typeInto(search, "zzz");
    expect(view.text()).toContain(
      "No item matches this view. Try another chip, or clear the search.",
    );
  });
});

describe("new item dialog", () => {
  it("focuses its name, is named by its heading and closes on Escape or a press on the backdrop", () => {
    let closed = 0;
    view = mount(<NewItemDialog onClose={() => (closed += 1)} onCreated={() => undefined} />);
    const dialog = document.querySelector<HTMLElement>('[role="dialog"]')!;
    expect(document.activeElement).toBe(dialog.querySelector("input"));
    const name = document.getElementById(dialog.getAttribute("aria-labelledby")!);
    expect(name?.textContent).toBe("What is it called?");
    const backdrop = view.container.querySelector(".dialog-backdrop")!;
    const press = (down: Element, up: Element) =>
      act(() => {
        down.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
        up.dispatchEvent(new MouseEvent("click", { bubbles: true }));
      });
    press(dialog, dialog);
    press(dialog, backdrop);
    expect(closed).toBe(0);
    press(backdrop, backdrop);
    expect(closed).toBe(1);
    act(() => {
      document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(closed).toBe(2);
  });

  it("still opens the editor when closed with Escape while the creation runs", async () => {
    vi.spyOn(studioApi, "items").mockResolvedValue({ total: 0, items: [] });
    const created = deferred<{ id: string; title: string }>();
    vi.spyOn(studioApi, "createItem").mockReturnValue(created.promise);
    const read = vi.spyOn(studioApi, "item").mockResolvedValue(detail({ id: "itm-new" }));
    view = mount(<CataloguePanel />);
    signedIn();
    await flush();
    act(() => button("Add an item").click());
    typeInto(document.querySelector<HTMLInputElement>('[role="dialog"] input')!, "Quay walk");
    act(() => button("Create and open").click());
    act(() => {
      document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    await act(async () => created.resolve({ id: "itm-new", title: "Quay walk" }));
    await flush();
    expect(read).toHaveBeenCalledWith(expect.anything(), "itm-new");
  });
});

describe("item editor", () => {
  it("confirms a permanent deletion against the title the server holds, not an unsaved edit", async () => {
    vi.spyOn(studioApi, "item").mockResolvedValue(detail());
    const purge = vi.spyOn(studioApi, "purgeItem").mockResolvedValue({
      id: "itm 1",
      title: "Harbour Reel",
      versions: 2,
      files: 1,
      filesLeft: 0,
      viewings: 0,
      devices: 1,
    });
    view = mount(<ItemEditor itemId="itm 1" onClose={() => undefined} />);
    signedIn();
    await flush();
    const titleField = [...document.querySelectorAll("input")].find(
      (i) => i.value === "Harbour Reel",
    )!;
    typeInto(titleField, "Harbour Reel (new cut)");
    act(() => button("Delete for ever").click());
    const confirm = document.querySelector<HTMLInputElement>(
      'input[aria-label="Type the item\'s name to confirm deleting it for ever"]',
    )!;
    expect(confirm.placeholder).toBe("Harbour Reel");
    const deleteButton = () =>
      [...document.querySelectorAll<HTMLButtonElement>(".banner button")].find(
        (b) => b.textContent === "Delete for ever",
      )!;
    typeInto(confirm, "Harbour Reel (new cut)");
    expect(deleteButton().disabled).toBe(true);
    typeInto(confirm, "harbour reel");
    expect(deleteButton().disabled).toBe(true);
    typeInto(confirm, "  Harbour Reel ");
    expect(deleteButton().disabled).toBe(false);
    act(() => deleteButton().click());
    await flush();
    expect(purge).toHaveBeenCalledTimes(1);
    expect(view.text()).toContain(
      "Harbour Reel is gone: 2 versions and 1 file removed from storage. It had never been shown in a meeting, so no history was lost. The one active laptop deletes their own copies on their next sync.",
    );
  });

  it.each([
    [
      "kept it",
      { playableArtifacts: 1, artifacts: ["art-9"] },
      "Uploaded as a deck (12 pages). Nothing needs converting: this file is already what a rep reads, so it is in the library now.",
    ],
    [
      "did not keep it",
      { playableArtifacts: 0, artifacts: [] },
      "The file reached storage, but the answer to confirming it was lost (Load failed). The server does not hold it, so upload the file again.",
    ],
  ])(
    "reads the item again when a commit's answer is lost, and says the server %s",
    async (_name, held, notice) => {
      const read = vi.spyOn(studioApi, "item").mockResolvedValue(detail());
      vi.spyOn(studioApi, "presignUpload").mockResolvedValue({
        artifactId: "art-9",
        storageKey: "k",
        uploadUrl: "http://server.test/storage/art-9",
      });
      // The server commits the file; its answer never arrives.
      vi.spyOn(studioApi, "commitArtifact").mockRejectedValue(new TypeError("Load failed"));
      view = mount(<ItemEditor itemId="itm 1" onClose={() => undefined} />);
      signedIn();
      await flush();
      const after = detail({ kind: "deck", playableArtifacts: held.playableArtifacts });
      after.currentVersion!.artifacts = held.artifacts.map((id) =>
        artifact({ id, role: "source" }),
      );
      read.mockResolvedValue(after);
      const input = document.querySelector<HTMLInputElement>("input[type=file]")!;
      const file = new File(["%PDF"], "deck.pdf", { type: "application/pdf" });
      Object.defineProperty(input, "files", { value: [file], configurable: true });
      await act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
      await flush();
      expect(read).toHaveBeenCalledTimes(2);
      expect(view.text()).toContain(notice);
      expect(view.text()).not.toContain("Load failed.");
    },
  );

  it.each([
    {
      name: "a live item with no version",
      over: { status: "published" as const, currentVersion: null },
      box: "Nothing uploaded yet: it is live for reps, but they get nothing from it.",
      reason: NO_VERSION_TO_UPLOAD_INTO,
    },
    {
      name: "a live item with only its cover",
      over: {
        status: "published" as const,
        currentVersion: {
          ...detail().currentVersion!,
          artifacts: [artifact({ id: "thumb", role: "thumbnail" })],
        },
      },
      box: "v1: no playable file uploaded yet. It holds only a cover, and a cover is not a file a rep can play. Upload the master.",
      reason: null,
    },
  ])("tells the truth of $name, and says on screen why no file can be chosen", async (c) => {
    vi.spyOn(studioApi, "item").mockResolvedValue(detail(c.over));
    view = mount(<ItemEditor itemId="itm 1" onClose={() => undefined} />);
    signedIn();
    await flush();
    const box = document.querySelector(".warn-text");
    expect(box?.textContent).toBe(c.box);
    const input = document.querySelector<HTMLInputElement>("input[type=file]")!;
    expect(input.disabled).toBe(c.reason !== null);
    const described = input.getAttribute("aria-describedby");
    const reason = described === null ? null : document.getElementById(described);
    expect(reason?.textContent ?? null).toBe(c.reason);
    expect(view.text().includes(NO_VERSION_TO_UPLOAD_INTO)).toBe(c.reason !== null);
  });

  it("shows a failed upload as an error, announced at once, and a save as a polite status", async () => {
    vi.spyOn(studioApi, "item").mockResolvedValue(detail());
    vi.spyOn(studioApi, "presignUpload").mockRejectedValue(
      new Error("This file is larger than the library takes: files up to 1000 B can be uploaded."),
    );
    vi.spyOn(studioApi, "saveItem").mockResolvedValue({ id: "itm 1", status: "published" });
    view = mount(<ItemEditor itemId="itm 1" onClose={() => undefined} />);
    signedIn();
    await flush();
    const input = document.querySelector<HTMLInputElement>("input[type=file]")!;
    const file = new File(["x".repeat(2000)], "reel.mp4", { type: "video/mp4" });
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    await act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
    await flush();
    const said = () =>
      [...document.querySelectorAll(".notice-line, .banner")].map((e) => [
        e.className,
        e.getAttribute("role"),
        e.textContent,
      ]);
    expect(said()).toEqual([
      [
        "banner banner--error",
        "alert",
        "This file is larger than the library takes: files up to 1000 B can be uploaded.",
      ],
    ]);
    act(() => button("Publish to reps").click());
    await flush();
    expect(said()).toEqual([
      ["notice-line", "status", "Saved. Reps pick this up on their next sync."],
    ]);
  });

  it("offers the way back from its error screen", async () => {
    vi.spyOn(studioApi, "item").mockRejectedValue(new Error("That item does not exist."));
    const onClose = vi.fn();
    view = mount(
      <ItemEditor itemId="nope" onClose={onClose} backLabel="Back to needs attention" />,
    );
    signedIn();
    await flush();
    expect(view.text()).toContain("That item does not exist.");
    act(() => button("Back to needs attention").click());
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("saves unsaved edits together with a status change, and refuses an upload without a version", async () => {
    const read = vi.spyOn(studioApi, "item").mockResolvedValue(detail({ currentVersion: null }));
    const save = vi
      .spyOn(studioApi, "saveItem")
      .mockResolvedValue({ id: "itm 1", status: "published" });
    view = mount(<ItemEditor itemId="itm 1" onClose={() => undefined} />);
    signedIn();
    await flush();
    expect(view.text()).toContain("Nothing uploaded yet, so this cannot be published.");
    expect(button("Publish to reps").disabled).toBe(true);
    expect(document.querySelector<HTMLInputElement>("input[type=file]")!.disabled).toBe(true);
    read.mockResolvedValue(detail());
    view.unmount();
    view = mount(<ItemEditor itemId="itm 1" onClose={() => undefined} />);
    signedIn();
    await flush();
    const summary = document.querySelector("textarea")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(
        summary,
        "x",
      );
      summary.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => button("Publish to reps").click());
    await flush();
    expect(save).toHaveBeenCalledWith(
      expect.anything(),
      "itm 1",
      expect.objectContaining({ status: "published", tags: expect.anything() }),
    );
    expect(view.text()).toContain("Saved. Reps pick this up on their next sync.");
  });
});

describe("studio screen", () => {
  it("is a second lock: an account below the studio's rank sees the sentence, never a panel", () => {
    const items = vi.spyOn(studioApi, "items");
    view = mount(<StudioScreen section="studio:library" />);
    signedIn("rep");
    expect(view.text()).toContain("The studio is not part of your account");
    expect(items).not.toHaveBeenCalled();
  });
});
