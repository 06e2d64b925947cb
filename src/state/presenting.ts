// The presenting controller: it runs a presentation from the main window's store. It opens and closes
// telemetry slots, builds what the Stage shows and sends it to the other window, answers the Stage
// window's request, takes back pages turned there, opens and checks the Stage window, moves through
// the run of show, blanks, stops, rates, registers the global shortcuts and runs the clock.
// The Stage window's own store builds one too, but only takes pages back there: it never answers a
// request and registers no shortcut, since its presenting state is always empty.
import type { ManifestItem } from "@halvex/shared/domain";
import { messageOf, sameList } from "@halvex/shared/values";
import { SHORTCUTS, shortcutCaption, type ShortcutAction } from "../platform/shortcuts";
import { StageEchoes } from "../lib/stageEchoes";
import type { TelemetryQueue } from "../lib/telemetry";
import {
  emptyStageState,
  type Platform,
  type ShortcutRefusal,
  type StageLossCause,
  type StagePlayback,
  type StageState,
  type StageWindowInfo,
} from "../platform/types";
import { describeWindow } from "./writers";
import { readPresentingNote, sessionPresentingNote, type PresentingNote } from "./presentingNote";
import { drawingToAwait, isDrawnReport, RAISE_WAIT_MS, type AwaitedDrawing } from "./stageRaise";
import type { Action, AppState } from "./state";

export const STAGE_LOAD_CHECK_MS = 5_000;
export const STAGE_CLOSE_SETTLE_MS = 250;
export const CLOCK_STEP_MS = 1_000;

export const NOTHING_SELECTED = "Nothing selected to present.";
export const NOT_ON_DEVICE =
  "That item is not on this device yet. Download it first, or pick something already synced.";
// A rating rides on a showing not yet sent, and stopping sends them all: with none waiting there is
// nothing to attach it to, so no advice to present first would help.
export const NOTHING_TO_RATE =
  "This rating was not kept: a rating goes with a showing of this item that has not been sent yet, and none is waiting. Showings are sent when a presentation stops.";
export const NO_STAGE_TO_CLOSE =
  "There was no Stage window in this copy of the app to close. If one is still on screen, it belongs to another copy: quit every Halvex Presenter process and start again.";

export const STAGE_CRASHED_NOTICE =
  "The Stage window's page stopped working, so it was loaded again and shows the current item once more.";
export const STAGE_STOPPED_NOTICE =
  "The Stage window's page stopped working several times in a row and was not loaded again, so the client sees a black screen. Click the current item in the queue, or move to another item, to load it again.";
export const STAGE_CLOSED_NOTICE =
  "The Stage window was closed, so the client sees nothing. Click the current item in the queue to open it again.";
export const WINDOW_RECOVERED_NOTICE =
  "This window stopped working and was loaded again; nothing was lost.";
export const PRESENTATION_RECOVERED_NOTICE =
  "This window stopped working and was loaded again; the presentation goes on where it was.";

/** What the cockpit says when the host reports the Stage window lost. */
export function stageLostNotice(cause: StageLossCause): string {
  if (cause === "crashed") return STAGE_CRASHED_NOTICE;
  return cause === "stopped" ? STAGE_STOPPED_NOTICE : STAGE_CLOSED_NOTICE;
}

export function stageNotLoadedError(window: StageWindowInfo): string {
  return `The Stage window opened but no page loaded in it, so the client's screen is black: ${describeWindow(window)}. Press Present again — the same window is reused and a second attempt usually loads it — and quit every other copy of Halvex Presenter, because a window left behind by an older install looks exactly like this one.`;
}

/** The load check after the host loaded a crashed Stage page again: that window is this copy's. */
export function stageNotReloadedError(window: StageWindowInfo): string {
  return `The Stage window's page stopped working and the page loaded in its place has not started, so the client's screen is black: ${describeWindow(window)}. Press Stop, then Present, to open a new Stage window.`;
}

/** Told in the cockpit when the Stage window shows the client that its video would not start. */
export function stageVideoRefusedError(refusal: string): string {
  return `The video on the Stage window did not start. The client sees: “${refusal}”`;
}

export function stageOpenFailedNotice(reason: string): string {
  return `The Stage window could not be opened (${reason}). Press Present again to retry.`;
}

/**
 * The outcome of Stop, decided from what the host said; null when all went as it should.
 * `closedOutside`: the window manager closed the Stage window since it was last opened, and the
 * cockpit said so then.
 */
export function stopOutcome(
  outcome: { existed: boolean } | null,
  report: readonly StageWindowInfo[] | null,
  failure: unknown = undefined,
  closedOutside = false,
): { kind: "error" | "notice"; text: string } | null {
  if (outcome === null || report === null) {
    const reason = messageOf(failure);
    return { kind: "error", text: `The Stage window would not close: ${reason}` };
  }
  const stillOpen = report.find((w) => w.label === "stage" && w.visible);
  if (stillOpen !== undefined) {
    return outcome.existed
      ? { kind: "error", text: `The Stage window did not close: ${describeWindow(stillOpen)}` }
      : {
          kind: "error",
          text: `A window called stage is open that the close command could not find: ${describeWindow(stillOpen)}`,
        };
  }
  if (outcome.existed) return null;
  const others = report.filter((w) => w.visible && w.label !== "main");
  if (others.length > 0) {
    return {
      kind: "error",
      text: `The Stage window closed, and these windows did not: ${others.map(describeWindow).join("; ")}`,
    };
  }
  if (closedOutside) return null;
  return { kind: "notice", text: NO_STAGE_TO_CLOSE };
}

export function shortcutsRefusedNotice(labels: readonly string[]): string {
  if (labels.length === 1) {
    return `The shortcut ${labels[0]} is held by another program, so it is not in force here; use the cockpit's controls instead.`;
  }
  const named = `${labels.slice(0, -1).join(", ")} and ${labels[labels.length - 1]}`;
  return `The shortcuts ${named} are held by other programs, so they are not in force here; use the cockpit's controls instead.`;
}

function catalogueItem(state: AppState, itemId: string): ManifestItem | null {
  return state.manifest?.items.find((item) => item.itemId === itemId) ?? null;
}

/** The item on stage while presenting (even one gone from the catalogue), else the selected one. */
export function currentItemId(state: AppState): string | null {
  const { active, queue, index } = state.presenting;
  if (active) return queue[index] ?? null;
  return state.selectedItemId;
}

export function presentationPageCount(item: ManifestItem | null): number | null {
  if (item === null) return null;
  const artifact = item.artifacts.find((a) => a.id === item.presentationArtifactId);
  return artifact?.pageCount ?? null;
}

/** What the presenter screen draws inline: derived from the state alone. */
export function inlineStageState(state: AppState, current: ManifestItem | null): StageState {
  const artifact = current?.artifacts.find((a) => a.id === current.presentationArtifactId);
  const copy = current === null ? undefined : state.blobs[current.itemId];
  return {
    blank: state.presenting.blank || current === null,
    kind: current?.kind ?? null,
    itemId: current?.itemId ?? null,
    title: current?.title ?? null,
    url: state.stageUrl,
    mime: artifact?.mime ?? null,
    pageCount: artifact?.pageCount ?? null,
    deckPage: state.presenting.deckPage,
    cueInMs: null,
    cueOutMs: null,
    stale: current !== null && copy?.versionId !== current.currentVersionId,
  };
}

interface OpenSlot {
  itemId: string;
  versionId: string | null;
  startedAt: number;
}

/** What the controller knows beside the state record; screens follow it through `subscribe`. */
export interface PresentingExtras {
  /** Shortcuts the desktop refused: not in force, and marked so in the cockpit's legend. */
  refusedShortcuts: readonly ShortcutAction[];
  /** The page count the Stage window's deck viewer reported for the item on stage. */
  stagePageCount: { itemId: string; count: number } | null;
  /** The last title the catalogue gave each item of the running presentation's queue. */
  heldTitles: Readonly<Record<string, string>>;
  /** What the slot put on stage: still shown there after its item leaves the catalogue. */
  held: StageState | null;
  /** Why the Stage window shows the client nothing, from its loss until it is opened again. */
  stageLost: Exclude<StageLossCause, "crashed"> | null;
}

export interface PresentingDeps {
  platform: Platform;
  telemetry: Pick<TelemetryQueue, "record" | "rate" | "flush" | "snapshot">;
  getState: () => AppState;
  dispatch: (action: Action) => void;
  subscribe: (listener: () => void) => () => void;
  refreshCatalogue: () => Promise<void>;
  now: () => Date;
  sleep: (ms: number) => Promise<void>;
  note?: PresentingNote;
}

export class PresentingController {
  private slot: OpenSlot | null = null;
  private unsubscribers: Array<() => void> = [];
  private clock: ReturnType<typeof setInterval> | null = null;
  private extras: PresentingExtras = {
    refusedShortcuts: [],
    stagePageCount: null,
    heldTitles: {},
    held: null,
    stageLost: null,
  };
  private readonly extrasListeners = new Set<() => void>();
  private shortcutsHeld = false;
  private wasActive = false;
  private readonly echoes = new StageEchoes();
  /** The window manager closed the Stage window since it was last opened. */
  private stageClosedOutside = false;
  /** Counts the window manager's closes of the Stage window. */
  private stageClosures = 0;
  /** Counts load checks begun and Stage losses: only a check that nothing came after may speak. */
  private stageEvents = 0;
  private readonly note: PresentingNote;
  private lastNote: string | null | undefined = undefined;
  /** A page loaded after a crash keeps the note it found until `resume` has read it. */
  private noteHeld = false;
  /** Counts the Stage window's openings, so Stop can tell its own window from a newer one. */
  private stageOpenings = 0;
  /** The refusal this controller put in the error slot, until the video plays or the slot ends. */
  private refusalPosted: string | null = null;
  /** The load check's error, until a Stage page mounts after all or the presentation stops. */
  private notLoadedPosted: string | null = null;
  /** Counts moves and Stops: a raise belongs to the newest move only. */
  private moves = 0;
  /** A Stage window opened for this presentation and not lost since: a move raises it. */
  private stageUp = false;
  /** The item the Stage has yet to tell it drew; its report is no page turn. */
  private awaited: AwaitedDrawing | null = null;
  /** Ends the wait of the move in flight for the Stage's drawing. */
  private endWait: (() => void) | null = null;

  constructor(private readonly deps: PresentingDeps) {
    this.note = deps.note ?? sessionPresentingNote();
  }

  private get platform(): Platform {
    return this.deps.platform;
  }

  private get state(): AppState {
    return this.deps.getState();
  }

  private isMain(): boolean {
    return !this.platform.isStageWindow();
  }

  // ----- extras for the screens

  subscribe = (listener: () => void): (() => void) => {
    this.extrasListeners.add(listener);
    return () => {
      this.extrasListeners.delete(listener);
    };
  };

  getExtras = (): PresentingExtras => this.extras;

  private setExtras(patch: Partial<PresentingExtras>): void {
    this.extras = { ...this.extras, ...patch };
    for (const listener of [...this.extrasListeners]) listener();
  }

  // ----- life

  start(): void {
    this.stop();
    const platform = this.platform;
    this.unsubscribers.push(platform.onStageState(this.takeBack));
    this.unsubscribers.push(this.deps.subscribe(this.followState));
    if (this.isMain()) {
      this.unsubscribers.push(platform.onStageRequest(this.answerRequest));
      const removeLost = platform.onStageLost?.(this.onStageLost);
      if (removeLost) this.unsubscribers.push(removeLost);
      this.noteHeld = platform.pageRecovered?.() === true;
      this.unsubscribers.push(platform.onStagePlayback(this.takePlayback));
      this.shortcutsHeld = true;
      void this.registerShortcuts();
    }
    this.followState();
  }

  stop(): void {
    for (const remove of this.unsubscribers.splice(0)) remove();
    this.stopClock();
    this.wasActive = false;
    if (this.shortcutsHeld) {
      this.shortcutsHeld = false;
      this.platform.unregisterShortcuts().catch(() => undefined);
    }
  }

  private async registerShortcuts(): Promise<void> {
    let refused: ShortcutRefusal[];
    try {
      const answer = await this.platform.registerShortcuts(SHORTCUTS, this.onShortcut);
      refused = Array.isArray(answer) ? answer : [];
    } catch {
      return;
    }
    if (!this.shortcutsHeld) return;
    const actions = refused.map((r) => r.action);
    // Nothing refused, as at every launch, redraws nothing while the first screen is drawn.
    if (!sameList(actions, this.extras.refusedShortcuts)) {
      this.setExtras({ refusedShortcuts: actions });
    }
    if (refused.length > 0 && this.state.presenting.active) this.noticeRefusedShortcuts();
  }

  private noticeRefusedShortcuts(): void {
    const refused = this.extras.refusedShortcuts;
    if (refused.length === 0) return;
    const labels = SHORTCUTS.filter((s) => refused.includes(s.action)).map(
      (s) => `${this.platform.shortcutLabel(s.action)} (${shortcutCaption(s)})`,
    );
    this.deps.dispatch({ type: "notice", notice: shortcutsRefusedNotice(labels) });
  }

  // A shortcut pressed while nothing is presented would restart the stopped run of show.
  private onShortcut = (action: ShortcutAction): void => {
    const presenting = this.state.presenting;
    if (!presenting.active) return;
    if (action === "blankScreen") void this.setBlank(!presenting.blank);
    else if (action === "nextItem") void this.next();
    else void this.previous();
  };

  private followState = (): void => {
    this.keepNote();
    this.holdTitles();
    const active = this.state.presenting.active;
    if (active === this.wasActive) return;
    this.wasActive = active;
    if (active) {
      this.startClock();
      this.noticeRefusedShortcuts();
    } else {
      this.stopClock();
    }
  };

  private keepNote(): void {
    if (!this.isMain() || this.noteHeld) return;
    const { active, queue, index, deckPage, blank, startedAtMs } = this.state.presenting;
    const text = active ? JSON.stringify({ queue, index, deckPage, blank, startedAtMs }) : null;
    if (text === this.lastNote) return;
    this.lastNote = text;
    this.note.write(text);
  }

  /**
   * In a page loaded after the last one crashed: takes the presentation up where the note left it.
   * True when one was running; the notice says which.
   */
  resume = async (): Promise<boolean> => {
    const noted = this.noteHeld ? readPresentingNote(this.note.read()) : null;
    this.noteHeld = false;
    let resumed = false;
    if (noted !== null && !this.state.presenting.active) {
      await this.presentAt(noted.queue, noted.index, noted.startedAtMs);
      resumed = this.state.presenting.active;
      if (resumed && noted.deckPage > 1) await this.setDeckPage(noted.deckPage);
      if (resumed && noted.blank) await this.setBlank(true);
    }
    this.keepNote();
    this.deps.dispatch(
      resumed
        ? { type: "notice", notice: PRESENTATION_RECOVERED_NOTICE, lasts: "presenting" }
        : { type: "notice", notice: WINDOW_RECOVERED_NOTICE },
    );
    return resumed;
  };

  private onStageLost = (cause: StageLossCause): void => {
    if (!this.state.presenting.active) return;
    this.stageEvents += 1;
    // A lost page draws nothing: the move waiting on it raises (or builds) the window now.
    this.stageUp = false;
    this.endWait?.();
    if (cause === "closed") {
      this.stageClosedOutside = true;
      this.stageClosures += 1;
    }
    // The host gave up on the page: its notice says why the screen is black and what brings it
    // back, and an earlier load check's advice no longer fits.
    if (cause === "stopped") this.clearNotLoaded();
    this.setExtras({ stageLost: cause === "crashed" ? null : cause });
    this.deps.dispatch({
      type: "notice",
      notice: stageLostNotice(cause),
      lasts: cause === "crashed" ? "presenting" : "stage-closed",
    });
    if (cause === "crashed") void this.confirmStageLoaded("crash");
  };

  // An item removed from the catalogue during a presentation stays on stage (its files wait for
  // Stop), so the cockpit keeps naming it by the title it had.
  private holdTitles(): void {
    const state = this.state;
    const held = this.extras.heldTitles;
    if (!state.presenting.active) {
      if (Object.keys(held).length > 0) this.setExtras({ heldTitles: {} });
      return;
    }
    let next: Record<string, string> | null = null;
    for (const itemId of state.presenting.queue) {
      const title = catalogueItem(state, itemId)?.title;
      if (title !== undefined && held[itemId] !== title) (next ??= { ...held })[itemId] = title;
    }
    if (next !== null) this.setExtras({ heldTitles: next });
  }

  private startClock(): void {
    this.stopClock();
    this.clock = setInterval(() => {
      this.deps.dispatch({ type: "tick", nowMs: this.deps.now().getTime() });
    }, CLOCK_STEP_MS);
  }

  private stopClock(): void {
    if (this.clock !== null) clearInterval(this.clock);
    this.clock = null;
  }

  // ----- the stage state

  buildStageState = async (
    itemId: string | null,
    options: { blank?: boolean; deckPage?: number } = {},
  ): Promise<StageState> => {
    const state = this.state;
    const deckPage = options.deckPage ?? state.presenting.deckPage;
    const blankForm: StageState = { ...emptyStageState(), deckPage };
    if (itemId === null || options.blank === true) return blankForm;
    const entry = catalogueItem(state, itemId);
    const copy = state.blobs[itemId];
    const held = this.extras.held;
    if (entry === null && held !== null && held.itemId === itemId) {
      return { ...held, deckPage };
    }
    if (entry === null || copy === undefined) {
      return { ...blankForm, itemId, title: entry?.title ?? null };
    }
    const artifact = entry.artifacts.find((a) => a.id === entry.presentationArtifactId);
    const url = await this.platform.resolveUrl(copy);
    return {
      blank: false,
      kind: entry.kind,
      itemId,
      title: entry.title,
      url,
      mime: copy.mime || artifact?.mime || "",
      pageCount: artifact?.pageCount ?? null,
      deckPage,
      cueInMs: null,
      cueOutMs: null,
      stale: copy.versionId !== entry.currentVersionId,
    };
  };

  private broadcast(state: StageState): Promise<void> {
    this.echoes.sent(state);
    return this.platform.broadcastStage(state).catch(() => undefined);
  }

  // ----- slots

  private closeSlot(): void {
    const slot = this.slot;
    if (slot === null) return;
    this.slot = null;
    this.deps.telemetry.record(
      slot.itemId,
      slot.versionId,
      null,
      new Date(slot.startedAt).toISOString(),
      this.deps.now().toISOString(),
    );
  }

  /** `startedAtMs`: when a presentation taken up again began, so its clock goes on. */
  private async presentAt(
    queue: readonly string[],
    index: number,
    startedAtMs?: number,
  ): Promise<void> {
    const itemId = queue[index] ?? null;
    const askedAtMs = Date.now();
    let built: StageState;
    try {
      built = await this.buildStageState(itemId, { deckPage: 1 });
    } catch {
      built = { ...emptyStageState(), itemId };
    }
    if (itemId === null || built.url === null) {
      this.deps.dispatch({
        type: "notice",
        notice: itemId === null ? NOTHING_SELECTED : NOT_ON_DEVICE,
      });
      return;
    }
    this.closeSlot();
    const now = this.deps.now().getTime();
    const entry = catalogueItem(this.state, itemId);
    this.slot = { itemId, versionId: entry?.currentVersionId ?? null, startedAt: now };
    const wasActive = this.state.presenting.active;
    this.deps.dispatch({ type: "stage-url", stageUrl: built.url });
    if (!wasActive) {
      this.deps.dispatch({
        type: "present-start",
        queue: [...queue],
        index,
        stageUrl: built.url,
        nowMs: now,
        startedAtMs,
      });
    } else {
      this.deps.dispatch({ type: "present-goto", index, stageUrl: built.url, nowMs: now });
    }
    const before = this.extras.held;
    this.setExtras({ stagePageCount: null, held: built });
    this.clearRefusal();
    // A move made while blanked keeps the shared screen black until the representative resumes.
    const blank = this.state.presenting.blank;
    const sent = blank ? { ...emptyStageState(), deckPage: 1 } : { ...built, askedAtMs };
    const move = ++this.moves;
    this.endWait?.();
    this.awaited = drawingToAwait(sent, before);
    void this.broadcast(sent);
    if (this.platform.capabilities.multiWindow && this.isMain()) {
      // Raised before it drew the new item, a covered Stage would show the client the old one.
      if (this.stageUp && this.awaited !== null) {
        await this.stageDrawn();
        if (move !== this.moves) return;
      }
      try {
        this.stageOpenings += 1;
        const closures = this.stageClosures;
        await this.platform.openStageWindow();
        void this.stageOpened(closures);
      } catch (failure) {
        const reason = messageOf(failure);
        this.deps.dispatch({
          type: "notice",
          notice: failure instanceof Error ? reason : stageOpenFailedNotice(reason),
        });
      }
    }
  }

  /** Until the Stage tells it drew the awaited item, it is lost, a newer move comes, or time is up. */
  private stageDrawn(): Promise<void> {
    return new Promise((resolve) => {
      const end = () => {
        if (this.endWait === end) this.endWait = null;
        resolve();
      };
      this.endWait = end;
      void this.deps.sleep(RAISE_WAIT_MS).then(end);
    });
  }

  /**
   * After the host answered an opening. The window manager's close reported while the opening was
   * in flight came either before the host handled it (which then built a new window) or after (and
   * the client sees nothing): only the window report tells which.
   */
  private async stageOpened(closuresBefore: number): Promise<void> {
    if (this.stageClosures !== closuresBefore) {
      let report: StageWindowInfo[] = [];
      try {
        report = await this.platform.windowReport();
      } catch {
        // Nothing known of a new window: the close stays told.
      }
      if (!report.some((w) => w.label === "stage" && w.visible)) return;
    }
    this.stageClosedOutside = false;
    this.stageUp = true;
    this.setExtras({ stageLost: null });
    this.deps.dispatch({ type: "stage-opened" });
    void this.confirmStageLoaded("opening");
  }

  /** `after`: what put a page in the Stage window, an opening or the host's reload after a crash. */
  private async confirmStageLoaded(after: "opening" | "crash"): Promise<void> {
    const check = ++this.stageEvents;
    await this.deps.sleep(STAGE_LOAD_CHECK_MS);
    if (check !== this.stageEvents) return;
    let report: StageWindowInfo[];
    try {
      report = await this.platform.windowReport();
    } catch {
      return;
    }
    const row = report.find((w) => w.label === "stage");
    if (check !== this.stageEvents || row === undefined || row.mounted !== false) return;
    this.notLoadedPosted =
      after === "crash" ? stageNotReloadedError(row) : stageNotLoadedError(row);
    this.deps.dispatch({ type: "error", error: this.notLoadedPosted });
  }

  // ----- operations offered to the screens

  present = (itemIds: readonly string[], startIndex: number): Promise<void> =>
    this.presentAt(itemIds, startIndex);

  presentSelection = async (): Promise<void> => {
    const state = this.state;
    const current = state.selectedItemId;
    if (current === null) return;
    const slots = state.suggestion?.slots ?? [];
    if (slots.length > 0) {
      const queue = slots.map((slot) => slot.itemId);
      await this.presentAt(queue, Math.max(0, queue.indexOf(current)));
      return;
    }
    await this.presentAt([current], 0);
  };

  goto = async (index: number): Promise<void> => {
    await this.presentAt(this.state.presenting.queue, index);
  };

  next = async (): Promise<void> => {
    const { queue, index } = this.state.presenting;
    if (index + 1 < queue.length) await this.presentAt(queue, index + 1);
  };

  previous = async (): Promise<void> => {
    const { queue, index } = this.state.presenting;
    if (index > 0) await this.presentAt(queue, index - 1);
  };

  setBlank = async (blank: boolean): Promise<void> => {
    const itemId = currentItemId(this.state);
    this.deps.dispatch({ type: "present-blank", blank });
    let built: StageState;
    try {
      built = await this.buildStageState(itemId, { blank });
    } catch {
      built = { ...emptyStageState(), deckPage: this.state.presenting.deckPage };
    }
    await this.broadcast(built);
  };

  /** The deck's page count as far as this window knows it: the catalogue's, else the Stage's. */
  private knownPageCount(itemId: string | null): number | null {
    if (itemId === null) return null;
    const fromCatalogue = presentationPageCount(catalogueItem(this.state, itemId));
    if (fromCatalogue !== null && fromCatalogue > 0) return fromCatalogue;
    const reported = this.extras.stagePageCount;
    return reported !== null && reported.itemId === itemId ? reported.count : null;
  }

  setDeckPage = async (page: number): Promise<void> => {
    const state = this.state;
    const itemId = currentItemId(state);
    const count = this.knownPageCount(itemId);
    let wanted = Math.max(1, Math.trunc(page) || 1);
    if (count !== null && count > 0) wanted = Math.min(wanted, count);
    this.deps.dispatch({ type: "present-deck-page", page: wanted });
    const base = await this.buildStageState(itemId, {
      blank: state.presenting.blank,
      deckPage: wanted,
    }).catch(() => ({ ...emptyStageState(), deckPage: wanted }));
    await this.broadcast({ ...base, deckPage: wanted });
  };

  stopPresenting = async (): Promise<void> => {
    this.closeSlot();
    // A move still waiting to raise the Stage must not open it again after Stop.
    this.moves += 1;
    this.stageUp = false;
    this.awaited = null;
    this.endWait?.();
    this.deps.dispatch({ type: "present-stop" });
    this.setExtras({ stagePageCount: null, held: null, stageLost: null });
    this.clearRefusal();
    this.clearNotLoaded();
    void this.broadcast(emptyStageState());
    let message: { kind: "error" | "notice"; text: string } | null;
    const openings = this.stageOpenings;
    try {
      const outcome = await this.platform.closeStageWindow();
      await this.deps.sleep(STAGE_CLOSE_SETTLE_MS);
      const report = await this.platform.windowReport();
      // A presentation started while Stop settled has a Stage window of its own: that one is not
      // the window Stop failed to close.
      message =
        this.stageOpenings === openings
          ? stopOutcome(outcome, report, undefined, this.stageClosedOutside)
          : null;
    } catch (failure) {
      message = stopOutcome(null, null, failure);
    }
    this.stageClosedOutside = false;
    if (message !== null) {
      this.deps.dispatch(
        message.kind === "error"
          ? { type: "error", error: message.text }
          : { type: "notice", notice: message.text },
      );
    }
    void this.deps.telemetry.flush();
    void this.deps.refreshCatalogue();
  };

  /** True when a showing of the item waited to take the rating; otherwise a notice says why not. */
  rate = (itemId: string, rating: 1 | -1): boolean => {
    const waiting = this.deps.telemetry.snapshot().pending.some((event) => event.itemId === itemId);
    if (!waiting) {
      this.deps.dispatch({ type: "notice", notice: NOTHING_TO_RATE });
      return false;
    }
    this.deps.telemetry.rate(itemId, rating);
    void this.deps.telemetry.flush();
    return true;
  };

  // ----- the exchange with the other window

  // Nothing of the library may reach the shared screen while no presentation runs. A request comes
  // from a Stage page that has mounted, so the load check's error is no longer true.
  private answerRequest = (): void => {
    this.clearNotLoaded();
    const state = this.state;
    const itemId = state.presenting.active ? currentItemId(state) : null;
    void this.buildStageState(itemId, { blank: state.presenting.blank })
      .catch(() => emptyStageState())
      .then((built) => this.broadcast(built));
  };

  // A refusal shown to the client on the Stage window is told here too, for the item on stage only.
  private takePlayback = ({ itemId, refusal }: StagePlayback): void => {
    if (refusal === null) {
      this.clearRefusal();
      return;
    }
    const state = this.state;
    if (!state.presenting.active || itemId === null || itemId !== currentItemId(state)) return;
    this.refusalPosted = stageVideoRefusedError(refusal);
    this.deps.dispatch({ type: "error", error: this.refusalPosted });
  };

  private clearRefusal(): void {
    this.withdrawError(this.refusalPosted);
    this.refusalPosted = null;
  }

  private clearNotLoaded(): void {
    this.withdrawError(this.notLoadedPosted);
    this.notLoadedPosted = null;
  }

  /** Takes back an error this controller posted, unless another has taken its place since. */
  private withdrawError(posted: string | null): void {
    if (posted !== null && this.state.error === posted) {
      this.deps.dispatch({ type: "error", error: null });
    }
  }

  private takeBack = (arriving: StageState): void => {
    if (this.echoes.isEcho(arriving)) return;
    // The Stage drew the item it was sent: the raise may go ahead. Its page is the one it was sent,
    // so it turns nothing, even when the cockpit has turned on since.
    const drawn = isDrawnReport(this.awaited, arriving);
    if (drawn) {
      this.awaited = null;
      this.endWait?.();
    }
    const state = this.state;
    if (!state.presenting.active) return;
    const itemId = currentItemId(state);
    if (itemId === null || arriving.itemId !== itemId) return;
    const catalogueCount = presentationPageCount(catalogueItem(state, itemId));
    const reported = this.extras.stagePageCount;
    if (
      (catalogueCount === null || catalogueCount <= 0) &&
      arriving.pageCount !== null &&
      arriving.pageCount > 0 &&
      (reported?.itemId !== itemId || reported.count !== arriving.pageCount)
    ) {
      this.setExtras({ stagePageCount: { itemId, count: arriving.pageCount } });
    }
    if (!drawn && arriving.deckPage !== state.presenting.deckPage) {
      this.deps.dispatch({ type: "present-deck-page", page: arriving.deckPage });
    }
  };
}
