import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type {
  ShortcutAction,
  ShortcutRefusal,
  StageCloseOutcome,
  StageLossCause,
  StagePlayback,
  StageState,
  StageWindowInfo,
} from "../platform/types";
import { blob, item, manifest } from "./catalogue.fixture";
import { FakePlatform } from "./engine.test-util";
import {
  NO_STAGE_TO_CLOSE,
  NOT_ON_DEVICE,
  NOTHING_SELECTED,
  NOTHING_TO_RATE,
  PRESENTATION_RECOVERED_NOTICE,
  PresentingController,
  STAGE_CLOSED_NOTICE,
  STAGE_CRASHED_NOTICE,
  STAGE_STOPPED_NOTICE,
  stageVideoRefusedError,
  stopOutcome,
  WINDOW_RECOVERED_NOTICE,
} from "./presenting";
import { readPresentingNote, type PresentingNote } from "./presentingNote";
import { initialState, reducer, type Action, type AppState } from "./state";

const WINDOW = (label: string, visible: boolean, url = `halvex://localhost/${label}`) =>
  ({ label, url, visible, title: "", mounted: true }) satisfies StageWindowInfo;

/** A platform that remembers what it was asked and lets each test decide the host's answers. */
class StagePlatform extends FakePlatform {
  sent: StageState[] = [];
  stageHandlers = new Set<(state: StageState) => void>();
  requestHandlers = new Set<() => void>();
  playbackHandlers = new Set<(playback: StagePlayback) => void>();
  opened = 0;
  /** While set, an opening is answered only when it settles. */
  openGate: Promise<void> | null = null;
  broadcastGate: Promise<void> | null = null;
  closeAnswer: () => Promise<StageCloseOutcome> = async () => ({ existed: true, labels: ["main"] });
  report: () => Promise<StageWindowInfo[]> = async () => [WINDOW("main", true)];
  refuse: ShortcutAction[] = [];
  shortcutHandler: ((action: ShortcutAction) => void) | null = null;
  registered = 0;
  lostHandlers = new Set<(cause: StageLossCause) => void>();
  recovered = false;
  onStageLost(handler: (cause: StageLossCause) => void) {
    this.lostHandlers.add(handler);
    return () => void this.lostHandlers.delete(handler);
  }
  lose(cause: StageLossCause) {
    for (const handler of [...this.lostHandlers]) handler(cause);
  }
  pageRecovered() {
    return this.recovered;
  }
  /** The Stage draws each new item it is sent at once and sends it back, as the real one does. */
  draws = true;
  private drawn: string | null = null;
  override async broadcastStage(state: StageState) {
    this.sent.push(state);
    if (this.broadcastGate) await this.broadcastGate;
    for (const handler of [...this.stageHandlers]) handler(state);
    const key = `${state.itemId} ${state.url}`;
    if (!this.draws || state.blank || state.url === null || key === this.drawn) return;
    this.drawn = key;
    for (const handler of [...this.stageHandlers]) handler({ ...state });
  }
  override onStageState(handler: (state: StageState) => void) {
    this.stageHandlers.add(handler);
    return () => void this.stageHandlers.delete(handler);
  }
  override onStageRequest(handler: () => void) {
    this.requestHandlers.add(handler);
    return () => void this.requestHandlers.delete(handler);
  }
  override onStagePlayback(handler: (playback: StagePlayback) => void) {
    this.playbackHandlers.add(handler);
    return () => void this.playbackHandlers.delete(handler);
  }
  override async openStageWindow() {
    this.opened += 1;
    if (this.openGate) await this.openGate;
  }
  override closeStageWindow() {
    return this.closeAnswer();
  }
  override windowReport() {
    return this.report();
  }
  override async registerShortcuts(
    bindings: readonly { action: ShortcutAction; accelerator: string }[],
    handler: (action: ShortcutAction) => void,
  ): Promise<ShortcutRefusal[]> {
    this.registered += 1;
    this.shortcutHandler = handler;
    return bindings
      .filter((b) => this.refuse.includes(b.action))
      .map((b) => ({ ...b, reason: "held" }));
  }
  override shortcutLabel(action: ShortcutAction) {
    return { blankScreen: "Ctrl B", nextItem: "Ctrl →", previousItem: "Ctrl ←" }[action];
  }
}

function deck(id: string, pageCount: number | null) {
  const entry = item({ id, kind: "deck" });
  entry.artifacts[0] = { ...entry.artifacts[0]!, mime: "application/pdf", pageCount };
  return entry;
}

/** A note kept in memory, as the page's session storage keeps it across a crash. */
function memoryNote(text: string | null = null): PresentingNote & { text: string | null } {
  const note = {
    text,
    read: () => note.text,
    write: (next: string | null) => void (note.text = next),
  };
  return note;
}

function harness(options: { stage?: boolean; recovered?: boolean; note?: PresentingNote } = {}) {
  const platform = new StagePlatform();
  platform.stage = options.stage ?? false;
  platform.recovered = options.recovered ?? false;
  const note = options.note ?? memoryNote();
  const items = [
    item({ id: "a" }),
    item({ id: "b" }),
    deck("d", 3),
    deck("n", null),
    item({ id: "x" }),
  ];
  let state: AppState = reducer(initialState(), {
    type: "signed-in",
    user: { id: "u", name: "U", email: "u@x", role: "rep", mustChangePassword: false },
    device: { id: "dev", name: "D", platform: "windows" },
    manifest: manifest(items),
    local: initialState().local,
    blobs: {
      a: blob("a", "a-v1"),
      b: blob("b", "b-v1"),
      d: blob("d", "d-v1"),
      n: blob("n", "n-v1"),
    },
  });
  const listeners = new Set<() => void>();
  const dispatch = (action: Action) => {
    state = reducer(state, action);
    for (const l of [...listeners]) l();
  };
  const pending: Array<{ itemId: string }> = [];
  const telemetry = {
    snapshot: () => ({ pending: pending as never[], droppedCount: 0 }),
    record: vi.fn(),
    rate: vi.fn(),
    flush: vi.fn(async () => ({ sent: 0, ok: true })),
  };
  const refreshCatalogue = vi.fn(async () => undefined);
  const controller = new PresentingController({
    platform,
    telemetry,
    getState: () => state,
    dispatch,
    subscribe: (l) => {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
    refreshCatalogue,
    now: () => new Date(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    note,
  });
  controller.start();
  return {
    platform,
    controller,
    telemetry,
    refreshCatalogue,
    state: () => state,
    dispatch,
    pending,
  };
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2026-03-01T10:00:00.000Z") });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("presenting a slot", () => {
  it("starts a presentation, sends the item and opens the Stage window, even while a send never ends", async () => {
    const h = harness();
    h.platform.broadcastGate = new Promise(() => undefined);
    await h.controller.present(["a", "b"], 0);
    const s = h.state();
    expect(s.presenting).toMatchObject({ active: true, index: 0, queue: ["a", "b"], deckPage: 1 });
    expect(s.stageUrl).toBe("asset:///data/blobs/a-a-v1-a-main.bin");
    expect(h.platform.sent[0]).toMatchObject({
      blank: false,
      itemId: "a",
      kind: "video",
      deckPage: 1,
    });
    expect(h.platform.opened).toBe(1);
    const stopped = h.controller.stopPresenting();
    await vi.advanceTimersByTimeAsync(250);
    await stopped;
    expect(h.state().presenting.active).toBe(false);
  });

  it("refuses a move to nothing or to an item not on this device, and changes nothing", async () => {
    const h = harness();
    await h.controller.present(["a", "x", "b"], 0);
    vi.advanceTimersByTime(3_000);
    const before = h.state().presenting;
    const sent = h.platform.sent.length;
    await h.controller.next();
    expect(h.state().notice).toBe(NOT_ON_DEVICE);
    expect(h.state().presenting).toBe(before);
    expect(h.platform.sent.length).toBe(sent);
    expect(h.platform.opened).toBe(1);
    expect(h.telemetry.record).not.toHaveBeenCalled();
    await h.controller.goto(7);
    expect(h.state().notice).toBe(NOTHING_SELECTED);
    // The slot stayed open: the next real move records it whole.
    await h.controller.goto(2);
    expect(h.telemetry.record).toHaveBeenCalledWith(
      "a",
      "a-v1",
      null,
      "2026-03-01T10:00:00.000Z",
      "2026-03-01T10:00:03.000Z",
    );
  });

  it("opens a new deck on page 1 and keeps a move made while blanked black", async () => {
    const h = harness();
    await h.controller.present(["d", "n", "a"], 0);
    await h.controller.setDeckPage(3);
    await h.controller.setBlank(true);
    expect(h.platform.sent.at(-1)).toMatchObject({ blank: true, itemId: null, url: null });
    await h.controller.next();
    expect(h.state().presenting).toMatchObject({ index: 1, deckPage: 1, blank: true });
    expect(h.platform.sent.at(-1)).toMatchObject({ blank: true, url: null, deckPage: 1 });
    await h.controller.setBlank(false);
    expect(h.platform.sent.at(-1)).toMatchObject({ blank: false, itemId: "n", deckPage: 1 });
  });

  it("un-blanks on the cockpit's page, and clamps pages to the deck", async () => {
    const h = harness();
    await h.controller.present(["d"], 0);
    await h.controller.setDeckPage(2);
    await h.controller.setBlank(true);
    await h.controller.setBlank(false);
    expect(h.platform.sent.at(-1)).toMatchObject({ itemId: "d", deckPage: 2, blank: false });
    await h.controller.setDeckPage(9);
    expect(h.state().presenting.deckPage).toBe(3);
    await h.controller.setDeckPage(0);
    expect(h.platform.sent.at(-1)?.deckPage).toBe(1);
  });

  it("keeps the item on stage, by the title it had, after it leaves the catalogue", async () => {
    const h = harness();
    await h.controller.present(["d", "a"], 0);
    await h.controller.setDeckPage(2);
    const shown = h.platform.sent.at(-1)!;
    h.dispatch({ type: "manifest", manifest: manifest([item({ id: "a" })]) });
    expect(h.controller.getExtras().heldTitles).toEqual({ d: "d", a: "a" });
    await h.controller.setBlank(true);
    await h.controller.setBlank(false);
    expect(h.platform.sent.at(-1)).toEqual({ ...shown, deckPage: 2 });
    for (const request of h.platform.requestHandlers) request();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.platform.sent.at(-1)).toEqual({ ...shown, deckPage: 2 });
    await h.controller.next();
    expect(h.platform.sent.at(-1)).toMatchObject({ itemId: "a", blank: false });
    const stopped = h.controller.stopPresenting();
    await vi.advanceTimersByTimeAsync(250);
    await stopped;
    expect(h.controller.getExtras()).toMatchObject({ heldTitles: {}, held: null });
  });

  it("presents the selection within a suggestion, from its first slot when the suggestion lacks it", async () => {
    const slots = (ids: string[]) => ids.map((itemId) => ({ itemId, arc: "hook", reason: "" }));
    for (const [selected, ids, queue, index] of [
      ["b", ["a", "b"], ["a", "b"], 1],
      ["d", ["a", "b"], ["a", "b"], 0],
      ["b", [], ["b"], 0],
    ] as const) {
      const h = harness();
      h.dispatch({ type: "select-item", itemId: selected });
      h.dispatch({
        type: "suggestion",
        suggestion: { slots: slots([...ids]), notes: [], totalSeconds: 0, targetSeconds: 0 },
      });
      await h.controller.presentSelection();
      expect(h.state().presenting).toMatchObject({ queue, index });
    }
  });

  it("ticks the clock each second while presenting, and stops with the presentation", async () => {
    const h = harness();
    await h.controller.present(["a", "b"], 0);
    vi.advanceTimersByTime(3_000);
    expect(h.state().presenting.elapsedMs).toBe(3_000);
    void h.controller.stopPresenting();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(h.state().presenting.elapsedMs).toBe(3_000);
  });
});

describe("Stop", () => {
  const main = WINDOW("main", true);
  const stage = WINDOW("stage", true);
  const hiddenStage = WINDOW("stage", false);
  const other = WINDOW("tool", true, "");
  it.each([
    [
      "stage still visible, it existed",
      true,
      [main, stage],
      "error",
      `The Stage window did not close: stage — halvex://localhost/stage, visible`,
    ],
    [
      "stage visible, none existed",
      false,
      [main, stage],
      "error",
      `A window called stage is open that the close command could not find: stage — halvex://localhost/stage, visible`,
    ],
    [
      "no stage, another window left",
      false,
      [main, hiddenStage, other],
      "error",
      "The Stage window closed, and these windows did not: tool — no address, visible",
    ],
    ["nothing to close", false, [main], "notice", NO_STAGE_TO_CLOSE],
    ["closed as asked", true, [main, hiddenStage], null, null],
  ] as const)("%s", async (_name, existed, report, kind, text) => {
    expect(stopOutcome({ existed }, report)).toEqual(kind === null ? null : { kind, text });
  });

  it.each([
    ["nothing left to close", [main], null],
    ["another window left", [main, other], "error"],
    ["a stage still visible", [main, stage], "error"],
  ] as const)("after the window manager closed the Stage window: %s", (_name, report, kind) => {
    expect(stopOutcome({ existed: false }, report, undefined, true)?.kind ?? null).toBe(kind);
  });

  it("after the window manager closed the Stage window says so until it opens again or Stop, and Stop ends quietly", async () => {
    const h = harness();
    await h.controller.present(["a", "b"], 0);
    h.platform.lose("closed");
    expect(h.state().notice).toBe(STAGE_CLOSED_NOTICE);
    h.platform.closeAnswer = async () => ({ existed: false, labels: ["main"] });
    const stopped = h.controller.stopPresenting();
    await vi.advanceTimersByTimeAsync(250);
    await stopped;
    expect([h.state().notice, h.state().error]).toEqual([null, null]);
    // A Stage window opened again and then missing at Stop is the unexplained case again.
    await h.controller.present(["a", "b"], 0);
    h.platform.lose("closed");
    await h.controller.next();
    expect(h.state().notice).toBeNull();
    const again = h.controller.stopPresenting();
    await vi.advanceTimersByTimeAsync(250);
    await again;
    expect(h.state().notice).toBe(NO_STAGE_TO_CLOSE);
  });

  it("says nothing of a Stage window that a presentation started while Stop settled has opened", async () => {
    const h = harness();
    await h.controller.present(["a"], 0);
    h.platform.report = async () => [WINDOW("main", true), WINDOW("stage", true)];
    const stopped = h.controller.stopPresenting();
    await vi.advanceTimersByTimeAsync(0);
    await h.controller.present(["b"], 0);
    await vi.advanceTimersByTimeAsync(250);
    await stopped;
    expect(h.state().presenting).toMatchObject({ active: true, queue: ["b"] });
    expect(h.state().error).toBeNull();
  });

  it.each([
    [
      "a host text",
      "could not close the stage window: busy",
      "The Stage window would not close: could not close the stage window: busy",
    ],
    ["an error object", new Error("gone"), "The Stage window would not close: gone"],
  ])(
    "reports a failed close (%s), and still flushes and re-reads",
    async (_name, failure, text) => {
      const h = harness();
      await h.controller.present(["a"], 0);
      h.platform.closeAnswer = () => Promise.reject(failure);
      await h.controller.stopPresenting();
      expect(h.state().error).toBe(text);
      expect(h.telemetry.flush).toHaveBeenCalled();
      expect(h.refreshCatalogue).toHaveBeenCalled();
    },
  );

  it("closes the Stage window while the blank send never completes, and records the slot", async () => {
    const h = harness();
    await h.controller.present(["a"], 0);
    h.platform.broadcastGate = new Promise(() => undefined);
    vi.advanceTimersByTime(2_000);
    const close = vi.fn(async () => ({ existed: true, labels: ["main"] }));
    h.platform.closeAnswer = close;
    const stopped = h.controller.stopPresenting();
    await vi.advanceTimersByTimeAsync(250);
    await stopped;
    expect(close).toHaveBeenCalledTimes(1);
    expect(h.platform.sent.at(-1)).toMatchObject({ blank: true, deckPage: 1, itemId: null });
    expect(h.state().presenting.active).toBe(false);
    expect(h.state().stageUrl).toBeNull();
    expect(h.telemetry.record).toHaveBeenCalledTimes(1);
    expect(h.state().error).toBeNull();
  });
});

describe("the exchange with the Stage window", () => {
  it("takes back a page turned on stage for the item on stage only, and ignores its own echoes", async () => {
    const h = harness();
    h.platform.broadcastGate = null;
    await h.controller.present(["n", "a"], 0);
    const arrive = (state: Partial<StageState>) => {
      for (const handler of h.platform.stageHandlers) handler({ ...h.platform.sent[0]!, ...state });
    };
    arrive({ itemId: "n", deckPage: 4 });
    expect(h.state().presenting.deckPage).toBe(4);
    arrive({ itemId: "a", deckPage: 9 });
    expect(h.state().presenting.deckPage).toBe(4);
    // The Stage's deck viewer reports the count the catalogue lacks: the cockpit stops there.
    arrive({ itemId: "n", deckPage: 4, pageCount: 5 });
    expect(h.controller.getExtras().stagePageCount).toEqual({ itemId: "n", count: 5 });
    await h.controller.setDeckPage(8);
    expect(h.state().presenting.deckPage).toBe(5);
  });

  it("raises an existing Stage window only once it drew the new item, for the newest move, within a bound", async () => {
    const h = harness();
    h.platform.draws = false;
    await h.controller.present(["a", "b", "d", "n"], 0);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.platform.opened).toBe(1);
    const drew = (itemId: string, change: Partial<StageState> = {}) => {
      const sent = h.platform.sent.findLast((state) => state.itemId === itemId)!;
      for (const handler of [...h.platform.stageHandlers]) handler({ ...sent, ...change });
    };
    const settled = async (move: Promise<void>, opened: number) => {
      await vi.advanceTimersByTimeAsync(0);
      await move;
      expect(h.platform.opened).toBe(opened);
    };

    // Raised before the Stage drew it, the covered window would show the client the item before.
    let move = h.controller.next();
    await vi.advanceTimersByTimeAsync(100);
    drew("a");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.platform.opened).toBe(1);
    drew("b");
    await settled(move, 2);

    // The report is the state the Stage was sent: it turns no page the cockpit turned since.
    move = h.controller.next();
    await vi.advanceTimersByTimeAsync(0);
    await h.controller.setDeckPage(2);
    drew("d", { deckPage: 1 });
    await settled(move, 3);
    expect(h.state().presenting.deckPage).toBe(2);

    // A newer move during the wait wins: the older one never raises, even once its item is drawn.
    const older = h.controller.next();
    await vi.advanceTimersByTimeAsync(0);
    const newer = h.controller.goto(0);
    await vi.advanceTimersByTimeAsync(0);
    drew("n");
    await settled(older, 3);
    drew("a");
    await settled(newer, 4);

    // A Stage that never tells is raised after the bound.
    move = h.controller.goto(1);
    await vi.advanceTimersByTimeAsync(1_499);
    expect(h.platform.opened).toBe(4);
    await vi.advanceTimersByTimeAsync(1);
    await settled(move, 5);

    // A lost Stage page draws nothing: the move raises (or rebuilds) the window at once.
    move = h.controller.goto(3);
    await vi.advanceTimersByTimeAsync(0);
    h.platform.lose("crashed");
    await settled(move, 6);
    // A blanked move has nothing to draw.
    await h.controller.setBlank(true);
    await settled(h.controller.goto(0), 7);

    // Stop during a wait: the Stage is closed, never raised again.
    await h.controller.setBlank(false);
    move = h.controller.goto(3);
    await vi.advanceTimersByTimeAsync(0);
    const stopped = h.controller.stopPresenting();
    await vi.advanceTimersByTimeAsync(1_500);
    await stopped;
    await settled(move, 7);
  });

  it("answers a Stage window's request with the current page and blank flag, and the library never", async () => {
    const h = harness();
    h.dispatch({ type: "select-item", itemId: "a" });
    for (const request of h.platform.requestHandlers) request();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.platform.sent.at(-1)).toMatchObject({ blank: true, itemId: null });
    await h.controller.present(["d"], 0);
    await h.controller.setDeckPage(2);
    for (const request of h.platform.requestHandlers) request();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.platform.sent.at(-1)).toMatchObject({ itemId: "d", deckPage: 2, blank: false });
  });

  it("tells a refused start on the Stage for the item on stage, until the video plays or the slot ends", async () => {
    const h = harness();
    const report = (playback: StagePlayback) => {
      for (const handler of h.platform.playbackHandlers) handler(playback);
    };
    const refusal = "This video did not start. Click the screen to try again.";
    report({ itemId: "a", refusal });
    expect(h.state().error).toBeNull();
    await h.controller.present(["a", "b"], 0);
    report({ itemId: "b", refusal });
    expect(h.state().error).toBeNull();
    report({ itemId: "a", refusal });
    expect(h.state().error).toBe(stageVideoRefusedError(refusal));
    report({ itemId: "a", refusal: null });
    expect(h.state().error).toBeNull();
    report({ itemId: "a", refusal });
    await h.controller.next();
    expect(h.state().error).toBeNull();
    // Another failure in the slot meanwhile is left alone.
    report({ itemId: "b", refusal });
    h.dispatch({ type: "error", error: "Sync failed" });
    report({ itemId: "b", refusal: null });
    expect(h.state().error).toBe("Sync failed");
  });

  it("in the Stage window's store: answers nothing, registers no shortcut, opens nothing", async () => {
    const h = harness({ stage: true });
    expect(h.platform.requestHandlers.size).toBe(0);
    expect(h.platform.playbackHandlers.size).toBe(0);
    expect(h.platform.registered).toBe(0);
    h.controller.stop();
  });

  it("checks 5 s after opening that a page loaded in the Stage window, until one mounts or Stop", async () => {
    const h = harness();
    h.platform.report = async () => [
      WINDOW("main", true),
      { ...WINDOW("stage", true), mounted: false },
    ];
    await h.controller.present(["a"], 0);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(h.state().error).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(h.state().error).toMatch(
      /^The Stage window opened but no page loaded in it, so the client's screen is black: stage — halvex:\/\/localhost\/stage, visible\. Press Present again/,
    );
    // A page that mounts late asks for the stage: the error is no longer true.
    for (const request of h.platform.requestHandlers) request();
    expect(h.state().error).toBeNull();
    await h.controller.goto(0);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(h.state().error).not.toBeNull();
    h.platform.report = async () => [WINDOW("main", true)];
    const stopped = h.controller.stopPresenting();
    await vi.advanceTimersByTimeAsync(250);
    await stopped;
    expect(h.state().error).toBeNull();
  });
});

describe("a lost Stage window", () => {
  it("after a crash of its page says so, and checks that the new page loaded", async () => {
    const h = harness();
    let mounted = true;
    h.platform.report = async () => [WINDOW("main", true), { ...WINDOW("stage", true), mounted }];
    await h.controller.present(["a"], 0);
    await vi.advanceTimersByTimeAsync(5_000);
    mounted = false;
    h.platform.lose("crashed");
    expect(h.state().notice).toBe(STAGE_CRASHED_NOTICE);
    expect(h.state().error).toBeNull();
    await vi.advanceTimersByTimeAsync(5_000);
    // The window is this copy's own, loaded again by the host: no other copy to blame.
    expect(h.state().error).toMatch(
      /^The Stage window's page stopped working and the page loaded in its place has not started, so the client's screen is black: stage — .*\. Press Stop, then Present, to open a new Stage window\.$/,
    );
    const stopped = h.controller.stopPresenting();
    await vi.advanceTimersByTimeAsync(250);
    await stopped;
    expect(h.state().notice).toBeNull();
  });

  it("whose page crashed too often says the screen is black and what brings it back; no load check speaks, and the next move clears it", async () => {
    const h = harness();
    let mounted = true;
    h.platform.report = async () => [WINDOW("main", true), { ...WINDOW("stage", true), mounted }];
    await h.controller.present(["a", "b"], 0);
    await vi.advanceTimersByTimeAsync(5_000);
    // An earlier check that found no page: its advice is withdrawn when the host gives up.
    mounted = false;
    await h.controller.goto(0);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(h.state().error).toMatch(/^The Stage window opened but no page loaded in it/);
    h.platform.lose("crashed");
    await vi.advanceTimersByTimeAsync(2_000);
    h.platform.lose("stopped");
    expect(h.state().notice).toBe(STAGE_STOPPED_NOTICE);
    expect(h.state().error).toBeNull();
    // The check begun at the crash finds no page, and stays silent: the notice told why.
    await vi.advanceTimersByTimeAsync(10_000);
    expect([h.state().notice, h.state().error]).toEqual([STAGE_STOPPED_NOTICE, null]);
    // The next move asks the host for the window again, which loads the page again.
    mounted = true;
    await h.controller.next();
    expect(h.platform.opened).toBe(3);
    expect(h.state().notice).toBeNull();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(h.state().error).toBeNull();
  });

  it.each([
    ["the host built a new one", [WINDOW("main", true), WINDOW("stage", true)], null],
    ["none is left", [WINDOW("main", true)], STAGE_CLOSED_NOTICE],
  ] as const)(
    "closed by the window manager while an opening is in flight: the notice stays unless %s",
    async (_name, report, notice) => {
      const h = harness();
      await h.controller.present(["a", "b"], 0);
      let answer: () => void = () => undefined;
      h.platform.openGate = new Promise<void>((resolve) => (answer = resolve));
      const moved = h.controller.next();
      await vi.advanceTimersByTimeAsync(0);
      h.platform.lose("closed");
      h.platform.report = async () => [...report];
      answer();
      await moved;
      await vi.advanceTimersByTimeAsync(0);
      expect(h.state().notice).toBe(notice);
      // Stop then says nothing more of a window the cockpit already called closed.
      h.platform.closeAnswer = async () => ({ existed: notice === null, labels: ["main"] });
      h.platform.report = async () => [WINDOW("main", true)];
      const stopped = h.controller.stopPresenting();
      await vi.advanceTimersByTimeAsync(250);
      await stopped;
      expect([h.state().notice, h.state().error]).toEqual([null, null]);
    },
  );

  it("is not the cockpit's business while nothing is presented, nor the Stage window's", async () => {
    const idle = harness();
    idle.platform.lose("closed");
    idle.platform.lose("crashed");
    idle.platform.lose("stopped");
    expect(idle.state().notice).toBeNull();
    expect(harness({ stage: true }).platform.lostHandlers.size).toBe(0);
  });
});

describe("a main window loaded again after its page crashed", () => {
  it("takes the presentation up on its item, page and blank flag, and says so", async () => {
    const note = memoryNote();
    const before = harness({ note });
    const startedAtMs = Date.now();
    await before.controller.present(["a", "d"], 1);
    await before.controller.setDeckPage(3);
    await before.controller.setBlank(true);
    expect(readPresentingNote(note.text)).toEqual({
      queue: ["a", "d"],
      index: 1,
      deckPage: 3,
      blank: true,
      startedAtMs,
    });
    vi.advanceTimersByTime(42_000);
    before.controller.stop();

    const after = harness({ note, recovered: true });
    expect(note.text).not.toBeNull();
    expect(await after.controller.resume()).toBe(true);
    expect(after.state().presenting).toMatchObject({
      active: true,
      queue: ["a", "d"],
      index: 1,
      deckPage: 3,
      blank: true,
      startedAtMs,
      elapsedMs: 42_000,
    });
    vi.advanceTimersByTime(1_000);
    expect(after.state().presenting.elapsedMs).toBe(43_000);
    expect(after.platform.opened).toBe(1);
    expect(after.platform.sent.at(-1)).toMatchObject({ blank: true, itemId: null });
    expect(after.state().notice).toBe(PRESENTATION_RECOVERED_NOTICE);
    const stopped = after.controller.stopPresenting();
    await vi.advanceTimersByTimeAsync(250);
    await stopped;
    expect(after.state().notice).toBeNull();
  });

  it("comes back to the library when nothing was presented, and a plain start forgets the note", async () => {
    const stopped = memoryNote(
      JSON.stringify({ queue: ["a"], index: 0, deckPage: 1, blank: false }),
    );
    harness({ note: stopped });
    expect(stopped.text).toBeNull();

    const h = harness({ recovered: true });
    expect(await h.controller.resume()).toBe(false);
    expect(h.state().presenting.active).toBe(false);
    expect(h.state().notice).toBe(WINDOW_RECOVERED_NOTICE);
  });

  it.each([
    ["not JSON", "{"],
    [
      "an index outside the queue",
      JSON.stringify({ queue: ["a"], index: 1, deckPage: 1, blank: false }),
    ],
    ["page 0", JSON.stringify({ queue: ["a"], index: 0, deckPage: 0, blank: false })],
    ["a queue of numbers", JSON.stringify({ queue: [1], index: 0, deckPage: 1, blank: false })],
  ])("reads no presentation from a note with %s", (_name, text) => {
    expect(readPresentingNote(text)).toBeNull();
  });
});

describe("global shortcuts", () => {
  it("do nothing while nothing is presented, then move one slot each and toggle blanking", async () => {
    const h = harness();
    await vi.advanceTimersByTimeAsync(0);
    const press = async (action: ShortcutAction) => {
      h.platform.shortcutHandler?.(action);
      await vi.advanceTimersByTimeAsync(0);
    };
    await press("nextItem");
    await press("blankScreen");
    expect(h.state().presenting.active).toBe(false);
    expect(h.state().presenting.blank).toBe(false);
    await h.controller.present(["a", "b"], 0);
    await press("nextItem");
    await press("nextItem");
    expect(h.state().presenting.index).toBe(1);
    await press("blankScreen");
    expect(h.state().presenting.blank).toBe(true);
    await press("previousItem");
    expect(h.state().presenting.index).toBe(0);
  });

  it("name a refused binding in a notice when presenting starts, and keep the others", async () => {
    const h = harness();
    h.platform.refuse = ["blankScreen"];
    h.controller.stop();
    h.controller.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.controller.getExtras().refusedShortcuts).toEqual(["blankScreen"]);
    await h.controller.present(["a", "b"], 0);
    expect(h.state().notice).toBe(
      "The shortcut Ctrl B (Blank) is held by another program, so it is not in force here; use the cockpit's controls instead.",
    );
  });
});

describe("rating", () => {
  it("attaches the rating to a waiting showing and starts a flush; with none, says so", () => {
    const h = harness();
    expect(h.controller.rate("a", 1)).toBe(false);
    expect(h.state().notice).toBe(NOTHING_TO_RATE);
    expect(h.telemetry.rate).not.toHaveBeenCalled();
    h.pending.push({ itemId: "a" });
    expect(h.controller.rate("a", -1)).toBe(true);
    expect(h.telemetry.rate).toHaveBeenCalledWith("a", -1);
    expect(h.telemetry.flush).toHaveBeenCalled();
  });
});
