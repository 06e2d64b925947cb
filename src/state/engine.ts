// The window's store without its React wiring: it owns the state record and the objects every road
// works over, and follows the record's changes the way the screen layer's effects would. The roads
// live beside it: the session roads (`session`), catalogue apply and the automatic mirror
// (`catalogue`), the writers (`writers`), the saved document (`saved-state`) and the guided
// suggestion (`suggestion`). The record lives
// here, not in a component, so every asynchronous step reads the state as it stands now.
import { ApiClient, buildTokenStore, defaultBaseUrl, type FetchLike } from "../api/client";
import { DeckCoverPainter, deckCoverTargets } from "../lib/deckCovers";
import { DownloadCoordinator } from "../lib/downloads";
import { startFlushSchedule, TelemetryQueue, type FlushScheduleTarget } from "../lib/telemetry";
import type { Platform } from "../platform/types";
import { CatalogueRoads } from "./catalogue";
import { PresentingController } from "./presenting";
import type { StoreCore } from "./core";
import { CoverArrivals } from "./coverArrivals";
import { CoverAddresses } from "./covers";
import {
  SavedDocumentWriter,
  STORAGE_VERSION,
  type PersistedState,
  type PersistPartial,
} from "./saved-state";
import { SessionRoads } from "./session";
import { initialState, reducer, type Action, type AppState } from "./state";
import { suggestionRoad, type SuggestionRoad } from "./suggestion";
import { Writers } from "./writers";

export * from "./saved-state";
export * from "./session";
export * from "./catalogue";
export { describeWindow } from "./writers";
export type { StoreCore } from "./core";

interface FocusTarget {
  addEventListener(type: "focus", listener: () => void): void;
  removeEventListener(type: "focus", listener: () => void): void;
}

export interface EngineDeps {
  platform: Platform;
  /** Used for the server and for the covers' image bytes. */
  fetch?: FetchLike;
  baseUrl?: string;
  createObjectUrl?: (bytes: Blob) => string;
  /** Releases a cover's object address once the cover is replaced or forgotten. */
  revokeObjectUrl?: (url: string) => void;
  /** Draws a deck's first page from its local address; answers an object address. */
  renderDeckCover?: (url: string) => Promise<string>;
  /** The window: focus re-reads and the "online" flush. */
  windowTarget?: (FocusTarget & FlushScheduleTarget) | undefined;
  userAgent?: string;
  now?: () => Date;
  sleep?: (ms: number) => Promise<void>;
  /** How long a suggestion may take; the road's own bound when absent. */
  suggestTimeoutMs?: number;
}

function defaultSleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

type Listener = () => void;

export class PresenterEngine {
  readonly platform: Platform;
  readonly baseUrl: string;
  readonly api: ApiClient;
  readonly telemetry: TelemetryQueue;
  readonly coordinator: DownloadCoordinator;
  readonly presenting: PresentingController;

  private state: AppState = initialState();
  private readonly listeners = new Set<Listener>();
  private readonly windowTarget: (FocusTarget & FlushScheduleTarget) | undefined;
  /** What the road modules share of this store. */
  private readonly core: StoreCore;
  private readonly sessionRoads: SessionRoads;
  private readonly catalogue: CatalogueRoads;
  private readonly writers: Writers;

  private started = false;
  private gone = false;
  /** The first usable session looked for a crash of the page before this one. */
  private recoveryTaken = false;
  // Bumped whenever a session ends: work begun for it ends without touching the next one.
  private session = 0;
  private thumbnailsForHash: string | null = null;
  private stopFlush: (() => void) | null = null;
  private focusAttached = false;
  private mirrorCheckQueued = false;
  private readonly deckCovers: DeckCoverPainter;
  private readonly coverAddresses: CoverAddresses;
  private readonly coverArrivals: CoverArrivals;
  private readonly savedDocument: SavedDocumentWriter;

  // Session roads
  readonly signIn: SessionRoads["signIn"];
  readonly signOut: SessionRoads["signOut"];
  readonly changePassword: SessionRoads["changePassword"];
  // Catalogue apply and the mirror
  readonly applyManifest: CatalogueRoads["applyManifest"];
  readonly announceRemovals: CatalogueRoads["announceRemovals"];
  readonly refreshCatalogue: CatalogueRoads["refreshCatalogue"];
  readonly syncNow: CatalogueRoads["syncNow"];
  readonly loadFacets: CatalogueRoads["loadFacets"];
  // Writers
  readonly setPlan: Writers["setPlan"];
  readonly addToPlan: Writers["addToPlan"];
  readonly removeFromPlan: Writers["removeFromPlan"];
  readonly togglePlanItem: Writers["togglePlanItem"];
  readonly addManyToPlan: Writers["addManyToPlan"];
  readonly moveInPlan: Writers["moveInPlan"];
  readonly moveInPlanTo: Writers["moveInPlanTo"];
  readonly clearPlan: Writers["clearPlan"];
  readonly selectItem: Writers["selectItem"];
  readonly evict: Writers["evict"];
  readonly addFacetValue: Writers["addFacetValue"];
  readonly removeFacetValue: Writers["removeFacetValue"];
  readonly dismissNotice: Writers["dismissNotice"];
  readonly dismissError: Writers["dismissError"];
  // The guided suggestion
  readonly suggest: SuggestionRoad["suggest"];
  readonly clearSuggestion: SuggestionRoad["clearSuggestion"];

  constructor(deps: EngineDeps) {
    this.platform = deps.platform;
    this.savedDocument = new SavedDocumentWriter((text) => this.platform.writeLocalState(text));
    const fetchImpl: FetchLike = deps.fetch ?? ((input, init) => globalThis.fetch(input, init));
    this.baseUrl = deps.baseUrl ?? defaultBaseUrl();
    this.windowTarget =
      "windowTarget" in deps
        ? deps.windowTarget
        : typeof window === "undefined"
          ? undefined
          : window;
    const userAgent =
      deps.userAgent ?? (typeof navigator === "undefined" ? "" : navigator.userAgent);
    this.api = new ApiClient(this.baseUrl, buildTokenStore(this.platform), deps.fetch);
    this.telemetry = new TelemetryQueue(this.api, () => this.state.user?.id ?? null);
    this.coordinator = new DownloadCoordinator(this.platform, this.api, {
      onQueued: (entry) => this.dispatch({ type: "download-queued", entry }),
      onProgress: (key, phase, bytesDone, totalBytes) =>
        this.dispatch({ type: "download-progress", key, phase, bytesDone, totalBytes }),
      onDone: (files, local) => this.dispatch({ type: "downloads-done", files, local }),
      onFailed: (key, error) => this.dispatch({ type: "download-failed", key, error }),
      onStateChanged: (local) => {
        this.dispatch({ type: "local", local });
        // One write per batch of finished files would still grow with the catalogue: these are
        // paced, and the apply at the end of the pass writes the whole document at once.
        this.savedDocument.save(this.documentWith({ local }), false).catch(() => undefined);
      },
      currentLocal: () => this.state.local,
    });

    const createObjectUrl = deps.createObjectUrl ?? ((bytes) => URL.createObjectURL(bytes));
    this.coverAddresses = new CoverAddresses(
      deps.revokeObjectUrl ?? ((url) => URL.revokeObjectURL(url)),
    );
    const renderDeckCover =
      deps.renderDeckCover ??
      (async (url: string) => (await import("../lib/deckCover")).renderDeckCover(url));
    this.coverArrivals = new CoverArrivals(
      (covers) => this.dispatch({ type: "thumbnails", covers }),
      (url) => this.coverAddresses.release(url),
    );
    this.deckCovers = new DeckCoverPainter({
      resolveUrl: (blob) => this.platform.resolveUrl(blob),
      render: renderDeckCover,
      onRendered: (key, url) => this.coverArrivals.add(key, this.coverAddresses.own(url)),
      covered: (key) => Boolean(this.state.thumbnails[key]) || this.coverArrivals.has(key),
    });

    this.core = {
      platform: this.platform,
      api: this.api,
      telemetry: this.telemetry,
      coordinator: this.coordinator,
      getState: this.getState,
      dispatch: this.dispatch,
      persist: this.persist,
      session: () => this.session,
      endSession: () => this.endSession(),
      gone: () => this.gone,
      now: deps.now ?? (() => new Date()),
      sleep: deps.sleep ?? defaultSleep,
      userAgent,
    };
    this.catalogue = new CatalogueRoads(this.core, {
      fetch: fetchImpl,
      createObjectUrl: (bytes) => this.coverAddresses.own(createObjectUrl(bytes)),
      setCover: (key, url) => this.coverArrivals.add(key, url),
    });
    this.sessionRoads = new SessionRoads(this.core, this.catalogue);
    this.writers = new Writers(this.core, this.catalogue.loadFacets);

    ({
      signIn: this.signIn,
      signOut: this.signOut,
      changePassword: this.changePassword,
    } = this.sessionRoads);
    ({
      applyManifest: this.applyManifest,
      announceRemovals: this.announceRemovals,
      refreshCatalogue: this.refreshCatalogue,
      syncNow: this.syncNow,
      loadFacets: this.loadFacets,
    } = this.catalogue);
    ({
      setPlan: this.setPlan,
      addToPlan: this.addToPlan,
      removeFromPlan: this.removeFromPlan,
      togglePlanItem: this.togglePlanItem,
      addManyToPlan: this.addManyToPlan,
      moveInPlan: this.moveInPlan,
      moveInPlanTo: this.moveInPlanTo,
      clearPlan: this.clearPlan,
      selectItem: this.selectItem,
      evict: this.evict,
      addFacetValue: this.addFacetValue,
      removeFacetValue: this.removeFacetValue,
      dismissNotice: this.dismissNotice,
      dismissError: this.dismissError,
    } = this.writers);
    this.presenting = new PresentingController({
      ...this.core,
      subscribe: this.subscribe,
      refreshCatalogue: () => this.refreshCatalogue(),
    });
    ({ suggest: this.suggest, clearSuggestion: this.clearSuggestion } = suggestionRoad({
      ...this.core,
      ...(deps.suggestTimeoutMs !== undefined ? { timeoutMs: deps.suggestTimeoutMs } : {}),
    }));
  }

  // ----- the record

  getState = (): AppState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  dispatch = (action: Action): void => {
    const previous = this.state;
    const next = reducer(previous, action);
    if (next === previous) return;
    this.state = next;
    this.coverAddresses.afterChange(action, previous.thumbnails, next.thumbnails);
    for (const listener of [...this.listeners]) listener();
    this.react(previous, next);
  };

  // ----- saved state

  persist = (partial: PersistPartial): Promise<void> => {
    // A write waited for carries every file finished so far.
    this.coordinator.commitFinished();
    return this.savedDocument.save(this.documentWith(partial));
  };

  /** The whole document: the partial's members, the rest from the record as it stands now. */
  private documentWith(partial: PersistPartial): PersistedState {
    const s = this.state;
    return {
      version: STORAGE_VERSION,
      local: partial.local ?? s.local,
      blobs: partial.blobs ?? s.blobs,
      planned: partial.planned ?? s.planned,
      telemetry: partial.telemetry ?? this.telemetry.snapshot(),
    };
  }

  // ----- life

  /** Boots once; a start after a stop (a remount) only revives the store. */
  start(): void {
    this.gone = false;
    this.presenting.start();
    if (this.started) {
      this.react(initialState(), this.state);
      return;
    }
    this.started = true;
    void this.sessionRoads.boot();
  }

  stop(): void {
    this.gone = true;
    this.presenting.stop();
    this.detachFocus();
    this.stopFlush?.();
    this.stopFlush = null;
  }

  /** Work begun for the session that is ending stops, and none of it lands on the next one. */
  private endSession(): void {
    this.session += 1;
    this.coordinator.cancelAll();
  }

  private onFocus = (): void => {
    if (this.state.presenting.active) return;
    void this.refreshCatalogue();
  };

  private detachFocus(): void {
    if (!this.focusAttached) return;
    this.focusAttached = false;
    this.windowTarget?.removeEventListener("focus", this.onFocus);
  }

  // What the screen layer's effects would do: follow the record's changes.
  private react(previous: AppState, next: AppState): void {
    if (this.gone) return;
    if (next.manifest !== previous.manifest && next.manifest !== null) {
      const hash = next.manifest.contentHash;
      if (hash !== this.thumbnailsForHash) {
        this.thumbnailsForHash = hash;
        void this.catalogue.loadCovers(next.manifest);
      }
    }
    // A cover that arrives can only take a deck off the list (the painter looks before it draws),
    // so covers alone do not walk the catalogue again.
    if (
      next.manifest !== previous.manifest ||
      next.local !== previous.local ||
      next.blobs !== previous.blobs
    ) {
      this.deckCovers.start(
        deckCoverTargets(next.manifest, next.local, next.blobs, next.thumbnails),
      );
    }
    const isReady = next.status === "ready";
    if (isReady && !this.focusAttached) {
      this.focusAttached = true;
      this.windowTarget?.addEventListener("focus", this.onFocus);
    } else if (!isReady) {
      this.detachFocus();
    }
    if (isReady && this.stopFlush === null) {
      this.stopFlush = startFlushSchedule(this.telemetry, this.windowTarget);
    } else if (!isReady && this.stopFlush !== null) {
      this.stopFlush();
      this.stopFlush = null;
    }
    // The workspace's values are read once the session can read anything: an account that must
    // still change its password is refused every route but that one.
    const usable = (s: AppState) => s.status === "ready" && s.user?.mustChangePassword !== true;
    if (usable(next) && !usable(previous)) void this.loadFacets();
    // A page loaded after this window's page crashed says so, and takes up its presentation.
    if (usable(next) && next.manifest !== null && !this.recoveryTaken) {
      this.recoveryTaken = true;
      if (this.platform.pageRecovered?.() === true && !this.platform.isStageWindow()) {
        void this.presenting.resume();
      }
    }
    if (
      next.manifest !== previous.manifest ||
      next.status !== previous.status ||
      next.mirroredKey !== previous.mirroredKey ||
      next.sync.running !== previous.sync.running ||
      next.user !== previous.user ||
      next.device !== previous.device
    ) {
      this.queueMirrorCheck();
    }
  }

  private queueMirrorCheck(): void {
    if (this.mirrorCheckQueued) return;
    this.mirrorCheckQueued = true;
    queueMicrotask(() => {
      this.mirrorCheckQueued = false;
      this.catalogue.autoMirror();
    });
  }
}
